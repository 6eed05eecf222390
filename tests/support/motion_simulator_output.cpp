/*
 * Turns a scenario, given or looked up by name, into a recording file and a truth file. Format 5
 * is simulated and written piece by piece so that long recordings never sit in memory whole; other
 * formats are simulated at once and converted. Generating by name first writes the recording and
 * the general truth, then hands the same truth path to the writers of scenario-specific truth.
 * Those writers rebuild the scenario's settings from the name and seed, so the settings used for
 * motion and for truth must stay the same.
 */
#include "support/motion_simulator_output.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_heel_tapping.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/motion_simulator_rotation.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "support/motion_simulator_sway.h"
#include "support/motion_simulator_tremor.h"
#include "support/motion_simulator_tug.h"
#include "support/motion_simulator_turning.h"
#include "support/motion_simulator_walk_start.h"

namespace qumo::testing {

namespace {

// Internal samples of one sensor simulated at once when writing by pieces: an
// hour at 128 Hz without oversampling.
constexpr std::size_t kInternalSamplesPerPiece = 3600u * 128u;

// The unit of the sensor at `index` of the simulation, without its samples.
RecordingUnit SimulatedUnit(std::size_t index, const std::string& label, double sampleRate) {
  // Both writing routes build their units here, so a sensor gets the same identifiers either way:
  // index 2 becomes SI-000103 with hardware number 2003. The rate is rounded to whole hertz.
  RecordingUnit unit;
  char caseId[16];
  std::snprintf(caseId, sizeof caseId, "SI-%06zu", 101 + index);
  unit.caseId = caseId;
  unit.label = label;
  unit.hardwareId = static_cast<std::int32_t>(2001 + index);
  unit.sampleRate = static_cast<std::int32_t>(std::lround(sampleRate));
  return unit;
}

// Also accepts the names from DayScenarioNames, which ScenarioNames does not add to its list, so
// such a name can be generated without being listed there.
bool IsDailyLifeScenario(const std::string& name) {
  std::vector<std::string> names = DailyLifeScenarioNames();
  for (const std::string& day : DayScenarioNames()) names.push_back(day);
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Units keep the order of the sensors, since their identifiers come from the index. A sensor
// without time stamps yields a unit of zero samples whose start time stays at its default.
Recording ToRecording(const SimulatedRecording& simulation, int format) {
  Recording recording;
  recording.format = format;
  for (std::size_t i = 0; i < simulation.sensors.size(); ++i) {
    const SimulatedSensor& sensor = simulation.sensors[i];
    RecordingUnit unit = SimulatedUnit(i, sensor.label, sensor.sampleRate);
    if (!sensor.timeStamps.empty()) {
      unit.startTime = sensor.timeStamps.front();
    }
    // Counted from the time stamps, so the signal matrices must have as many rows; OpenTimeGap
    // shortens both together for that reason.
    unit.samples = sensor.timeStamps.size();
    unit.timeStamps = sensor.timeStamps;
    unit.accelerometer = sensor.accelerometer;
    unit.gyroscope = sensor.gyroscope;
    unit.magnetometer = sensor.magnetometer;
    unit.orientation = sensor.orientation;
    recording.units.push_back(unit);
  }
  return recording;
}

// Opens the gap in every sensor in one of two ways. With samples kept, all stamps from the gap on
// move later and the signals stay as they are; with samples lost, the rows inside the gap are
// removed and later stamps keep their values. The recording's truth is not adjusted in either
// case.
void OpenTimeGap(SimulatedRecording& recording, double atSecond, double seconds, bool samplesLost) {
  for (SimulatedSensor& sensor : recording.sensors) {
    if (sensor.timeStamps.empty()) continue;
    // Gap positions count from each sensor's own first stamp. The unsigned differences below need
    // stamps that never fall before it.
    const std::uint64_t first = sensor.timeStamps.front();
    const auto from = static_cast<std::uint64_t>(std::llround(atSecond * 1e6));
    const auto length = static_cast<std::uint64_t>(std::llround(seconds * 1e6));
    std::size_t start = 0;
    while (start < sensor.timeStamps.size() && sensor.timeStamps[start] - first < from) ++start;
    if (!samplesLost) {
      // The step across the gap becomes its length plus one sample period. A gap at second 0 moves
      // every stamp and so leaves no step inside the recording.
      for (std::size_t k = start; k < sensor.timeStamps.size(); ++k) sensor.timeStamps[k] += length;
      continue;
    }
    std::size_t stop = start;
    while (stop < sensor.timeStamps.size() && sensor.timeStamps[stop] - first < from + length) ++stop;
    // Nothing falls in the gap, as when it starts after the last sample. Leaving here also
    // protects stop - 1 below, which would wrap around at stop = 0.
    if (stop == start) continue;
    // At 128 Hz, a gap of 2 s at second 10 has start 1280 and stop 1536, so 256 samples go.
    sensor.timeStamps.erase(sensor.timeStamps.begin() + static_cast<std::ptrdiff_t>(start),
                            sensor.timeStamps.begin() + static_cast<std::ptrdiff_t>(stop));
    for (arma::mat* signal : {&sensor.accelerometer, &sensor.gyroscope, &sensor.magnetometer, &sensor.orientation}) {
      // A signal with too few rows, such as an empty orientation, is left alone. shed_rows
      // includes its last index, hence stop - 1.
      if (signal->n_rows >= stop) signal->shed_rows(start, stop - 1);
    }
  }
}

// walk.h5 gives walk_truth.h5, while walk.dat gives walk.dat_truth.h5. The ending is matched by
// case, and a path that is nothing but .h5 counts as having no ending.
std::string TruthPathFor(const std::string& recordingPath) {
  const std::string ending = ".h5";
  if (recordingPath.size() > ending.size() &&
      recordingPath.compare(recordingPath.size() - ending.size(), ending.size(), ending) == 0) {
    return recordingPath.substr(0, recordingPath.size() - ending.size()) + "_truth.h5";
  }
  return recordingPath + "_truth.h5";
}

void WriteSimulation(const SimulatedRecording& simulation, const std::string& recordingPath,
                     const std::string& truthPath, int format) {
  WriteRecording(recordingPath, ToRecording(simulation, format));
  WriteGroundTruth(truthPath, simulation.truth);
}

// Only format 5 goes through the piecewise writer, and pieceSeconds has no effect on the others.
void SimulateAndWrite(const Scenario& scenario, const SimulationSettings& settings, const std::string& recordingPath,
                      const std::string& truthPath, int format, double pieceSeconds) {
  if (format != 5) {
    WriteSimulation(Simulate(scenario, settings), recordingPath, truthPath, format);
    return;
  }
  const std::size_t samples = ScenarioSamples(scenario, settings);
  // Oversampled, a piece holds its motion at the internal rate: the pieces
  // are shortened to keep that bounded (the file is the same for any piece).
  const std::size_t internalBound = std::max<std::size_t>(
      1, kInternalSamplesPerPiece / static_cast<std::size_t>(OversamplingFactor(settings.sampling)));
  // At least one sample, so that each call can advance. An hour at 128 Hz is 460800 samples; with
  // an oversampling factor of 8 the bound is 57600, and the pieces shrink to 450 s.
  const auto pieceSamples = std::min(
      static_cast<std::size_t>(std::max(1.0, std::ceil(pieceSeconds * settings.sampling.sampleRate))), internalBound);
  // One sampler per sensor, in the order of the units below, because the writer's unit number
  // indexes this vector. Each sampler remembers where its last piece ended.
  std::vector<SensorSampler> samplers = ScenarioSamplers(scenario, settings);
  Recording recording;
  for (std::size_t i = 0; i < scenario.sensors.size(); ++i) {
    RecordingUnit unit = SimulatedUnit(i, SensorSiteLabel(scenario.sensors[i].site), settings.sampling.sampleRate);
    unit.startTime = settings.sampling.startTime;
    // The full count is set before any row exists, as the rows arrive only through the callback.
    unit.samples = samples;
    recording.units.push_back(unit);
  }
  // Every call moves that unit's sampler forward, so a piece cannot be asked for twice and must be
  // stored in the order received. The samplers are captured by reference and have to outlive this
  // call.
  WriteRecordingByPieces(recordingPath, recording, [&samplers, pieceSamples](std::size_t unit) {
    SimulatedSensor piece = samplers[unit].Next(pieceSamples);
    UnitRows rows;
    rows.accelerometer = std::move(piece.accelerometer);
    rows.gyroscope = std::move(piece.gyroscope);
    rows.magnetometer = std::move(piece.magnetometer);
    rows.orientation = std::move(piece.orientation);
    rows.timeStamps = std::move(piece.timeStamps);
    return rows;
  });
  // No SimulatedRecording exists on this route to take the truth from, so it is derived from the
  // scenario and settings directly.
  WriteGroundTruth(truthPath, SimulatedTruth(scenario, settings));
}

// Each name listed here has a branch in NamedScenario; a new one needs both, or generating it ends
// in the exception there.
std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names{"standing",   "rotation", "walking", "walking-turns", "ankle-walking",
                                 "ankle-walk", "sway",     "tremor",  "sit-to-stand",  "rotation-test"};
  for (const std::string& name : HeadMovementScenarioNames()) names.push_back(name);
  names.push_back("timed-up-and-go");
  names.push_back("limb-movement");
  for (const std::string& name : TurningScenarioNames()) names.push_back(name);
  for (const std::string& name : WalkStartScenarioNames()) names.push_back(name);
  names.push_back("heel-tapping");
  for (const std::string& name : DailyLifeScenarioNames()) names.push_back(name);
  return names;
}

// The seed reaches the walking, ankle, sit-to-stand, timed-up-and-go, heel-tapping, daily-life and
// walk-start scenarios. The others are built without it and ignore its value. An unknown name
// throws std::invalid_argument.
Scenario NamedScenario(const std::string& name, std::uint64_t seed) {
  if (name == "standing") {
    return StandingStillScenario(30.0, {SensorSite::LeftFoot, SensorSite::RightFoot, SensorSite::LeftAnkle,
                                        SensorSite::RightAnkle, SensorSite::LumbarSpine, SensorSite::Sternum});
  }
  if (name == "rotation") {
    // One turn about each of the sensor's axes.
    return RotationScenario(SensorSite::LumbarSpine, {{arma::vec{1.0, 0.0, 0.0}, 1.0, 3.0},
                                                      {arma::vec{0.0, 1.0, 0.0}, -2.0, 2.0},
                                                      {arma::vec{0.0, 0.0, 1.0}, 3.0, 1.0}});
  }
  if (name == "walking" || name == "walking-turns") {
    WalkingSettings walking;
    walking.seed = seed;
    if (name == "walking-turns") {
      walking.passes = 3;
      walking.sternum = true;
    }
    Scenario scenario = WalkingScenario(walking);
    // Two names share one builder, so the requested name is set on both the scenario and its truth
    // to keep them in agreement.
    scenario.name = name;
    scenario.truth.scenario = name;
    return scenario;
  }
  if (name == "ankle-walking") {
    // Long enough straight passes for the subject templates of ankle gait.
    WalkingSettings walking;
    walking.seed = seed;
    walking.passes = 3;
    walking.stridesPerPass = 12;
    return AnkleWalkingScenario(walking);
  }
  if (name == "ankle-walk") {
    // The bundled example: the ankle-walking passes with the sensors low on
    // the shank, just above the ankle joint.
    WalkingSettings walking;
    walking.seed = seed;
    walking.passes = 3;
    walking.stridesPerPass = 12;
    walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
    Scenario scenario = AnkleWalkingScenario(walking);
    scenario.name = name;
    scenario.truth.scenario = name;
    return scenario;
  }
  if (name == "sway") {
    return SwayScenario(NamedSwaySettings());
  }
  if (name == "tremor") return TremorScenario(NamedTremorSettings());
  if (name == "limb-movement") return LimbMovementScenario(NamedLimbMovementSettings());
  if (name == "sit-to-stand") {
    SitToStandSettings sitToStand;
    sitToStand.seed = seed;
    return SitToStandScenario(sitToStand);
  }
  if (name == "rotation-test") return RotationTestScenario(NamedRotationTestSettings());
  for (const std::string& head : HeadMovementScenarioNames()) {
    if (name == head) return NamedHeadMovementScenario(name);
  }
  // The settings are filled by position with the seed last, so inserting or reordering members
  // would silently change what these numbers set.
  if (name == "timed-up-and-go") return TimedUpAndGoScenario(TimedUpAndGoSettings{3.0, 3.0, 4, 2.0, false, seed});
  if (name == "heel-tapping") return HeelTappingScenario(NamedHeelTappingSettings(seed));
  if (IsDailyLifeScenario(name)) return NamedDailyLifeScenario(name, seed);
  for (const std::string& turning : TurningScenarioNames()) {
    if (name == turning) return NamedTurningScenario(name);
  }
  for (const std::string& walkStart : WalkStartScenarioNames()) {
    if (name == walkStart) return NamedWalkStartScenario(name, seed);
  }
  throw std::invalid_argument("unknown scenario '" + name + "'");
}

void GenerateRecording(const std::string& scenarioName, std::uint64_t seed, SimulationSettings settings,
                       const std::string& recordingPath, const std::string& truthPath, int format) {
  // The seed argument replaces the one in the caller's settings, so one number drives both the
  // scenario and its sampling. The settings are a copy, and the caller's stay unchanged.
  settings.seed = seed;
  // Daily life is sampled as the tests sample it, without oversampling, so
  // that hours stay cheap.
  if (IsDailyLifeScenario(scenarioName)) settings.sampling.minimumInternalRate = settings.sampling.sampleRate;
  const Scenario scenario = NamedScenario(scenarioName, seed);
  SimulateAndWrite(scenario, settings, recordingPath, truthPath, format);
  // The specific truth writers run after SimulateAndWrite because that call writes the general
  // truth to the same path.
  if (scenarioName == "sway") {
    WriteSwayTruth(truthPath, SwayTruthOf(NamedSwaySettings(), settings.sampling.sampleRate));
  }
  const std::vector<std::string> walkStarts = WalkStartScenarioNames();
  if (std::find(walkStarts.begin(), walkStarts.end(), scenarioName) != walkStarts.end()) {
    // Takes the scenario already simulated, together with settings looked up again by the same
    // name and seed.
    WriteWalkStartTruth(truthPath, WalkStartTruthOf(scenario, NamedWalkStartSettings(scenarioName, seed),
                                                    settings.sampling.sampleRate));
  }
  if (IsDailyLifeScenario(scenarioName)) WriteDailyLifeTruth(truthPath, NamedDailyLifeSettings(scenarioName, seed));
  if (scenarioName == "tremor") WriteTremorTruth(truthPath, TremorTruthOf(NamedTremorSettings()));
  if (scenarioName == "heel-tapping") WriteHeelTapTruth(truthPath, HeelTapTruthOf(NamedHeelTappingSettings(seed)));
  if (scenarioName == "limb-movement") WriteLimbMovementTruth(truthPath, NamedLimbMovementSettings());
  if (scenarioName == "sit-to-stand") {
    // Repeats the settings built in NamedScenario; a change to the scenario there has to be made
    // here too, or the truth would describe another motion.
    SitToStandSettings sitToStand;
    sitToStand.seed = seed;
    WriteSitToStandTruth(truthPath, SitToStandTruthOf(sitToStand));
  }
}

}  // namespace qumo::testing
