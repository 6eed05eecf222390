/*
 * Simulates a long walk, runs one of two gait pipelines on the recording and measures the result
 * against the simulation's ground truth. The pipeline functions turn their own results into common
 * stride pairs, stride lengths and flagged steps, with times in seconds from the start of the
 * recording. MeasureAgainstTruth compares these with the truth for straight walking and fills the
 * figures, which LongWalkShortfalls turns into text that is empty when nothing fell short. A
 * Message thrown by a pipeline becomes a failure text in the figures.
 */
#include "support/long_walk_check.h"

#include <H5Cpp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "ankle_gait/ankle_track.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

// A swing whose stride (before or after) reaches a turn is turning walking.
constexpr double kLongWalkTurnMargin = 1.3;  // s, about a stride
// A step belongs to a swing from shortly before its toe-off to its contact.
constexpr double kLongWalkStepBeforeToeOff = 0.1;  // s
// A row of a stride metric lies halfway between its stride's contacts.
constexpr double kLongWalkRowTolerance = 0.25;  // s
constexpr double kLongWalkWindow = 600.0;       // s, each of the three stretches compared
constexpr double kLongWalkOffset = 0.1;         // deg/s on each gyroscope axis
constexpr double kLongWalkLengthTolerance = 0.03;

// True when the interval, widened by the margin at both ends, overlaps a turn. For a turn starting
// at 10 s, a swing ending at 8.8 s is near it (8.8 + 1.3 = 10.1), while one ending at 8.6 s is not
// (9.9).
bool LongWalkNearATurn(const GroundTruth& truth, double start, double end) {
  return std::any_of(truth.turns.begin(), truth.turns.end(), [&](const TurnTruth& turn) {
    return start - kLongWalkTurnMargin < turn.end && turn.start < end + kLongWalkTurnMargin;
  });
}

// Counts the turns that have ended by `time`, so passes are numbered from 0 and a moment within a
// turn still belongs to the pass before it.
int LongWalkPassOf(const GroundTruth& truth, double time) {
  return static_cast<int>(
      std::count_if(truth.turns.begin(), truth.turns.end(), [&](const TurnTruth& turn) { return turn.end <= time; }));
}

// The swings of the truth by toe-off, and which of them are straight walking.
struct LongWalkSwings {
  // Both vectors have the same length, and straight[i] describes swings[i].
  std::vector<StepTruth> swings;
  std::vector<bool> straight;
};

// Keeps every swing in the list, including those near turns, so that neighbours in the list are
// neighbours in time. Only the flags tell which may be used.
LongWalkSwings LongWalkStraightSwings(const GroundTruth& truth) {
  LongWalkSwings sorted;
  sorted.swings = truth.steps;
  std::sort(sorted.swings.begin(), sorted.swings.end(),
            [](const StepTruth& a, const StepTruth& b) { return a.toeOff < b.toeOff; });
  const std::size_t n = sorted.swings.size();
  sorted.straight.assign(n, false);
  // The first and last swing of each foot in each pass start or end the pass.
  std::set<std::pair<int, int>> seen;
  std::map<std::pair<int, int>, std::size_t> last;
  for (std::size_t i = 0; i < n; ++i) {
    const StepTruth& s = sorted.swings[i];
    if (LongWalkNearATurn(truth, s.toeOff, s.initialContact)) continue;
    const std::pair<int, int> key{static_cast<int>(s.foot), LongWalkPassOf(truth, s.toeOff)};
    // The first insertion of a foot and pass succeeds and leaves its swing not straight; later
    // ones fail and mark theirs straight. With five swings of a foot away from turns in one pass,
    // the loop after this one also clears the last, leaving the middle three.
    sorted.straight[i] = !seen.insert(key).second;
    last[key] = i;
  }
  for (const auto& [key, i] : last) sorted.straight[i] = false;
  return sorted;
}

// With toe-off at 5.0 s and contact at 5.4 s, step times from 4.9 to 5.4 s are accepted.
bool LongWalkInSwing(double time, double toeOff, double contact) {
  return time >= toeOff - kLongWalkStepBeforeToeOff && time <= contact;
}

// Without values the result is NaN, which carries through the length ratio and is reported as a
// shortfall.
double LongWalkMedian(std::vector<double> values) {
  if (values.empty()) return arma::datum::nan;
  return arma::median(arma::vec(values));
}

std::vector<StepQuadruple> LongWalkAnkleStridePairs(const AnkleTrack& track, double fs) {
  const auto& left = track.steps.at(AnkleTrack::Left);
  const auto& right = track.steps.at(AnkleTrack::Right);
  std::vector<StepQuadruple> pairs;
  // Each entry is the index of a left step. The chain follows iNextStep from foot to foot, where
  // each index refers to the other foot's list, and gives left, right, left, right. The checked
  // at() throws when an index lies outside its list.
  for (const int g : track.stridePairs) {
    const auto& l1 = left.at(static_cast<std::size_t>(g));
    const auto& r1 = right.at(static_cast<std::size_t>(l1.iNextStep));
    const auto& l2 = left.at(static_cast<std::size_t>(r1.iNextStep));
    const auto& r2 = right.at(static_cast<std::size_t>(l2.iNextStep));
    // Dividing the sample index by the sample rate gives seconds from the first sample.
    pairs.push_back({l1.iStep / fs, r1.iStep / fs, l2.iStep / fs, r2.iStep / fs});
  }
  return pairs;
}

std::vector<FoundStride> LongWalkStrideLengths(const std::vector<Metric>& metrics) {
  std::vector<FoundStride> strides;
  for (const Metric& metric : metrics) {
    if (metric.name != "Stride Length") continue;
    for (arma::uword r = 0; r < metric.values.n_rows; ++r) {
      for (arma::uword f = 0; f < 2; ++f) {
        // Keeps only values that the pipeline itself flagged as valid (0) and that are finite.
        // Column 0 is the left foot and column 1 the right.
        if (metric.validityFlags(r, f) == 0 && std::isfinite(metric.values(r, f))) {
          strides.push_back({f == 0 ? Foot::Left : Foot::Right, metric.times(r, f), metric.values(r, f)});
        }
      }
    }
  }
  return strides;
}

// Writes the simulation to a file and analyses it from there, so that reading the recording is
// part of the check.
LongWalkFigures LongWalkAnkleGait(const SimulatedRecording& simulation, const TempDirectory& folder) {
  const std::string input = folder.File("walk.h5");
  WriteSimulation(simulation, input, TruthPathFor(input));
  monitors::MonitorSet set(hdf::H5OpenFile(input, H5F_ACC_RDONLY),
                           hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC), nullptr);
  AnkleTrack track(set);
  track.Analyze();
  const double fs = set.sampleRate;
  std::vector<FlaggedStep> flagged;
  for (const auto& [side, steps] : track.steps) {
    for (const auto& step : steps) {
      std::string problems;
      for (const AnkleTrack::Problem problem : step.problems) {
        // A step's problem numbers are joined by spaces, such as "2 5"; a step without problems is
        // not listed.
        problems += (problems.empty() ? "" : " ") + std::to_string(static_cast<int>(problem));
      }
      if (!problems.empty()) {
        flagged.push_back({side == AnkleTrack::Left ? Foot::Left : Foot::Right, step.iStep / fs, problems});
      }
    }
  }
  return MeasureAgainstTruth(simulation.truth, simulation.sensors.front().gyroscope.n_rows / fs,
                             LongWalkAnkleStridePairs(track, fs), LongWalkStrideLengths(track.metrics), flagged);
}

LongWalkFigures LongWalkFootGait(const SimulatedRecording& simulation, const TempDirectory& folder,
                                 bool gyroscopeOffset) {
  const std::string input = folder.File("walk.h5");
  WriteSimulation(simulation, input, TruthPathFor(input));
  monitors::MonitorSet set(hdf::H5OpenFile(input, H5F_ACC_RDONLY),
                           hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC), nullptr);
  // As the walk test sets the recording; an offset standing for what
  // de-biasing leaves is analysed as it stands.
  set.SetBiasRemoval(!gyroscopeOffset);
  set.SetStillAtStart(true);
  gt::GaitTrack track(set);
  // Feet only: the walk test's lumbar turn detection finds no turns.
  track.SetTurnEpochDays(arma::mat(0, 2));
  track.ProcessData();
  const double start = track.epochDays(0);
  // The pipeline gives times as epoch days. Subtracting the first sample's time before scaling
  // puts them on the truth's scale, which starts at 0 s.
  const auto seconds = [&](double epochDay) { return (epochDay - start) * kSecondsPerDay; };
  std::vector<StepQuadruple> pairs;
  const arma::mat days = track.GetValidStridePairEpochDays();
  for (arma::uword r = 0; r < days.n_rows; ++r) {
    // The four columns keep their order, since MeasureAgainstTruth compares column k with the k-th
    // swing of a true pair, beginning with a left one.
    pairs.push_back({seconds(days(r, 0)), seconds(days(r, 1)), seconds(days(r, 2)), seconds(days(r, 3))});
  }
  std::vector<FlaggedStep> flagged;
  for (const gt::Stride& stride : track.strides) {
    for (std::size_t f = 0; f < stride.size(); ++f) {
      if (stride[f].valid != 0) {
        char bits[16];
        // The validity value is shown in hexadecimal because it is a set of bits: 5 prints as 0x5.
        std::snprintf(bits, sizeof bits, "0x%x", static_cast<unsigned>(stride[f].valid));
        flagged.push_back({f == 0 ? Foot::Left : Foot::Right,
                           seconds(track.epochDays(static_cast<arma::uword>(stride[f].iStep))), bits});
      }
    }
  }
  return MeasureAgainstTruth(simulation.truth, seconds(track.epochDays(track.epochDays.n_elem - 1)), pairs,
                             LongWalkStrideLengths(track.metrics), flagged);
}

}  // namespace

std::string LongWalkPipelineName(LongWalkPipeline pipeline) {
  return pipeline == LongWalkPipeline::AnkleGait ? "AnkleGait" : "FootGait";
}

// Seed 3 with 1800 s and no offset gives "seed 3, 30 min, no offset".
std::string LongWalkCaseName(const LongWalkCase& walk) {
  return "seed " + std::to_string(walk.seed) + ", " + std::to_string(std::lround(walk.duration / 60.0)) + " min, " +
         (walk.gyroscopeOffset ? "offset 0.1 deg/s" : "no offset");
}

WalkingSettings LongWalkSettings(const LongWalkCase& walk) {
  WalkingSettings settings;
  settings.stridesPerPass = 20;
  settings.pauseBetweenPasses = 10.0;
  // Ankle sensors on the ankle joints, whose stride lengths are the feet's.
  settings.ankleSensorOffset = arma::vec{0.0, 0.0, 0.0};
  settings.seed = walk.seed;
  // The settings above must be complete before this call, which derives the walk for the wanted
  // duration from them.
  return WalkingSettingsForDuration(settings, walk.duration);
}

// A pair is four consecutive swings, left, right, left, right, all of them straight. Pairs
// overlap: six alternating straight swings beginning with a left one give pairs starting at swings
// 0 and 2, as the one at 1 begins with a right swing.
std::vector<TrueStridePair> StraightStridePairs(const GroundTruth& truth) {
  const LongWalkSwings sorted = LongWalkStraightSwings(truth);
  std::vector<TrueStridePair> pairs;
  // Written as i + 3 < size, since subtracting 3 from an unsigned size below 3 would wrap around.
  for (std::size_t i = 0; i + 3 < sorted.swings.size(); ++i) {
    bool straight = sorted.swings[i].foot == Foot::Left;
    TrueStridePair pair;
    for (std::size_t k = 0; k < 4; ++k) {
      const StepTruth& s = sorted.swings[i + k];
      straight = straight && sorted.straight[i + k] && s.foot == (k % 2 == 0 ? Foot::Left : Foot::Right);
      pair.swings[k] = {s.toeOff, s.initialContact};
    }
    if (straight) {
      pair.pass = LongWalkPassOf(truth, sorted.swings[i].toeOff);
      pairs.push_back(pair);
    }
  }
  return pairs;
}

LongWalkFigures MeasureAgainstTruth(const GroundTruth& truth, double duration,
                                    const std::vector<StepQuadruple>& stridePairs,
                                    const std::vector<FoundStride>& strides, const std::vector<FlaggedStep>& flagged) {
  LongWalkFigures figures;
  figures.passes = static_cast<int>(truth.turns.size()) + 1;
  const std::vector<TrueStridePair> pairs = StraightStridePairs(truth);
  figures.straightStridePairs = static_cast<int>(pairs.size());
  std::set<int> passesMissing;
  for (const TrueStridePair& pair : pairs) {
    // A true pair counts as found when a single reported quadruple has all four of its steps in
    // the matching swings. Three matching steps are not enough, nor are steps spread over several
    // quadruples.
    const bool found = std::any_of(stridePairs.begin(), stridePairs.end(), [&](const StepQuadruple& q) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (!LongWalkInSwing(q[k], pair.swings[k][0], pair.swings[k][1])) return false;
      }
      return true;
    });
    if (!found) {
      ++figures.missingStridePairs;
      passesMissing.insert(pair.pass);
    }
  }
  // The set leaves each pass once, in rising order, however many pairs it lacks.
  figures.passesMissingPairs.assign(passesMissing.begin(), passesMissing.end());

  // For 1800 s the stretches are 0 to 600, 600 to 1200 and 1200 to 1800 s. A shorter walk makes
  // them overlap.
  const double windows[3][2] = {{0.0, kLongWalkWindow},
                                {duration / 2.0 - kLongWalkWindow / 2.0, duration / 2.0 + kLongWalkWindow / 2.0},
                                {duration - kLongWalkWindow, duration}};
  for (std::size_t w = 0; w < 3; ++w) {
    std::vector<double> trueLengths;
    std::vector<double> foundLengths;
    for (const StrideTruth& stride : truth.strides) {
      const double middle = (stride.start + stride.end) / 2.0;
      // Strides near a turn are left out of the true lengths, and rows matching only such strides
      // are left out of the found ones, so both medians describe straight walking.
      if (middle < windows[w][0] || middle > windows[w][1] || LongWalkNearATurn(truth, stride.start, stride.end))
        continue;
      trueLengths.push_back(stride.length);
      for (const FoundStride& found : strides) {
        // A found stride carries one time, near the middle of its stride, so it is matched by foot
        // and by distance from the true middle: for a stride from 10.0 to 11.1 s, rows within 0.25
        // s of 10.55 s count.
        if (found.foot == stride.foot && std::abs(found.time - middle) < kLongWalkRowTolerance) {
          foundLengths.push_back(found.length);
        }
      }
    }
    // Relative error of the medians: 1.26 m found against 1.20 m true gives 0.05. It is positive
    // when the pipeline finds strides too long.
    figures.strideLengthError[w] = LongWalkMedian(foundLengths) / LongWalkMedian(trueLengths) - 1.0;
  }

  const LongWalkSwings sorted = LongWalkStraightSwings(truth);
  for (const FlaggedStep& step : flagged) {
    for (std::size_t i = 0; i < sorted.swings.size(); ++i) {
      const StepTruth& s = sorted.swings[i];
      // Flags outside straight swings are ignored, so a pipeline may flag steps at turns and at
      // the ends of a pass.
      if (sorted.straight[i] && s.foot == step.foot && LongWalkInSwing(step.time, s.toeOff, s.initialContact)) {
        figures.flaggedStraightSteps.push_back(step);
        // One matching swing is enough, so a flagged step is listed at most once.
        break;
      }
    }
  }
  return figures;
}

std::string LongWalkShortfalls(const LongWalkFigures& figures) {
  std::string shortfalls;
  const auto add = [&](const std::string& clause) { shortfalls += (shortfalls.empty() ? "" : "; ") + clause; };
  // After a failure the other figures were never measured, so only the failure is reported.
  if (!figures.failure.empty()) {
    add("failed: " + figures.failure);
    return shortfalls;
  }
  if (figures.straightStridePairs == 0) add("no straight stride pair in the truth");
  if (figures.missingStridePairs > 0) {
    std::string passes;
    // Passes are counted from 0 inside and from 1 in the text, so pass 0 appears as 1.
    for (const int p : figures.passesMissingPairs) passes += (passes.empty() ? "" : ",") + std::to_string(p + 1);
    add(std::to_string(figures.missingStridePairs) + " straight stride pairs missing (passes " + passes + ")");
  }
  const char* const stretches[3] = {"first", "middle", "last"};
  for (std::size_t w = 0; w < 3; ++w) {
    const double error = figures.strideLengthError[w];
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // reported too. A plain test for a larger error would let a stretch without strides pass.
    if (!(std::abs(error) <= kLongWalkLengthTolerance)) {
      char clause[96];
      std::snprintf(clause, sizeof clause, "stride length %.1f %% off in the %s ten minutes", 100.0 * error,
                    stretches[w]);
      add(clause);
    }
  }
  for (const FlaggedStep& step : figures.flaggedStraightSteps) {
    char clause[128];
    std::snprintf(clause, sizeof clause, "%s straight step at %.2f s flagged (%s)",
                  step.foot == Foot::Left ? "left" : "right", step.time, step.problems.c_str());
    add(clause);
  }
  return shortfalls;
}

LongWalkFigures CheckLongWalk(LongWalkPipeline pipeline, const LongWalkCase& walk) {
  return CheckWalkAgainstTruth(pipeline, LongWalkSettings(walk), walk.gyroscopeOffset);
}

// The seed in `settings` also drives the simulated sensor errors, so the same settings give the
// walk and its noise the same seed.
LongWalkFigures CheckWalkAgainstTruth(LongWalkPipeline pipeline, const WalkingSettings& settings,
                                      bool gyroscopeOffset) {
  Scenario scenario =
      pipeline == LongWalkPipeline::AnkleGait ? AnkleWalkingScenario(settings) : WalkingScenario(settings);
  // The foot pipeline is given only the two foot sensors; for it, all other tracks are removed
  // before simulating.
  if (pipeline == LongWalkPipeline::FootGait) {
    auto& sensors = scenario.sensors;
    sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                                 [](const SensorTrack& track) {
                                   return track.site != SensorSite::LeftFoot && track.site != SensorSite::RightFoot;
                                 }),
                  sensors.end());
  }
  SimulationSettings simulation;
  simulation.seed = settings.seed;
  simulation.errors = WalkNoise();
  if (gyroscopeOffset) {
    // The setting is in radians per second, so 0.1 deg/s becomes about 0.00175 on each axis.
    simulation.errors.gyroscopeBias = arma::vec(3, arma::fill::value(kLongWalkOffset * kRadiansPerDegree));
  }
  const SimulatedRecording recording = Simulate(scenario, simulation);
  const TempDirectory folder;
  // Timing begins after the simulation, so analysisSeconds covers writing the recording, analysing
  // it and comparing it with the truth.
  const auto began = std::chrono::steady_clock::now();
  LongWalkFigures figures;
  try {
    figures = pipeline == LongWalkPipeline::AnkleGait ? LongWalkAnkleGait(recording, folder)
                                                      : LongWalkFootGait(recording, folder, gyroscopeOffset);
  } catch (const Message& message) {
    // Only a Message is turned into a failure; other exceptions reach the caller. The time is
    // still filled in below.
    figures.failure = message.name + ": " + message.specificMessage;
  }
  figures.analysisSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return figures;
}

}  // namespace qumo::testing
