/*
 * Turns a walk description into a recording on disk and runs the walk test on it. The description
 * becomes simulator settings, then a scenario, then a simulated recording that is thinned out or
 * relabelled before it is written. WriteWalk has to come before RunWalk, which reads the file it
 * leaves behind.
 */
#include "analyze_walk_fixture.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "application/analyze_walk.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "support/shank_sensors.h"

namespace qumo::testing {

std::string Specific(const std::string& file, const std::string& name, int occurrence) {
  char group[32];
  // The number is padded to five digits to match the group names: occurrence 1 is read from
  // "/Occurrence00001".
  std::snprintf(group, sizeof group, "/Occurrence%05d", occurrence);
  return AttributeString(OpenForReading(file), "/Messages/" + name + group, "specificMessage");
}

WalkInput FullWalk() {
  WalkInput input;
  input.passes = 3;
  input.stridesPerPass = 5;
  input.wrists = true;
  input.apaShift = 0.03;
  return input;
}

WalkingSettings WalkingOf(const WalkInput& input) {
  WalkingSettings walking;
  walking.passes = input.passes;
  walking.stridesPerPass = input.stridesPerPass;
  walking.sternum = input.sternum;
  walking.seed = input.seed;
  walking.wrists = input.wrists;
  walking.apaShift = input.apaShift;
  if (input.anklesOnTheJoint) {
    walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.0};
  }
  return walking;
}

SimulatedRecording WalkTestRun::WriteWalk(const WalkInput& input) const {
  const WalkingSettings walking = WalkingOf(input);
  Scenario scenario = WalkingScenario(walking);
  // The walking scenario is built first even for standing, because it supplies the duration and
  // the sensor sites.
  if (input.standing) {
    std::vector<SensorSite> sites;
    for (const SensorTrack& track : scenario.sensors) {
      sites.push_back(track.site);
    }
    scenario = StandingStillScenario(scenario.duration, sites);
  }
  // Applied after the standing case, so it sets the length of either scenario: 1280 samples at 128
  // Hz give 10 s.
  if (input.samples > 0) {
    scenario.duration = static_cast<double>(input.samples) / kRate;
  }
  SimulationSettings settings;
  settings.sampling.sampleRate = kRate;
  settings.seed = input.seed;
  settings.errors = input.noisy ? WalkNoise() : SensorNoise();
  SimulatedRecording walk = Simulate(scenario, settings);
  auto& sensors = walk.sensors;
  // Sites are dropped after the simulation, so the signals of the remaining sensors do not depend
  // on which ones are left out.
  sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                               [&](const SimulatedSensor& sensor) {
                                 return std::find(input.without.begin(), input.without.end(), sensor.site) !=
                                        input.without.end();
                               }),
                sensors.end());
  // Relabelling follows the removal, so the sites to leave out are matched against the original
  // labels.
  if (input.shanksAsLowerLegs) {
    LabelShanksAsLowerLegs(walk);
  }
  WriteSimulation(walk, File("walk.h5"), File("walk_truth.h5"));
  return walk;
}

RunResult WalkTestRun::RunWalk(std::vector<std::string> extraWords, bool details) const {
  // A new log file per run: the logger may keep writing to the file of an
  // earlier run of this process.
  ++runs_;
  std::vector<std::string> words = {"-i", File("walk.h5"), "-o", File("out.h5"), "-l", LogPath(), "-L", "info"};
  if (details) {
    words.insert(words.end(), {"-d", File("details.h5")});
  }
  words.insert(words.end(), extraWords.begin(), extraWords.end());
  return Run(std::make_unique<AnalyzeWalk>(), words);
}

// Reads the log of the latest run only, as the path follows the run counter.
std::string WalkTestRun::Log() const { return ReadWholeFile(LogPath()); }

}  // namespace qumo::testing
