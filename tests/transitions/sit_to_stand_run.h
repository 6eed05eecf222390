// Simulated sit-to-stand recordings opened for the transition analyser, with
// their truth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "support/temp_directory.h"

namespace qumo::testing {

struct SitToStandRun {
  TempDirectory folder;
  std::unique_ptr<monitors::MonitorSet> set;
  std::vector<TransitionTruth> truth;
  std::string OutputPath() const { return folder.File("output.h5"); }
  std::string DetailsPath() const { return folder.File("details.h5"); }
  // Closes the recording and its files.
  void Close() { set.reset(); }
};

// The usual sensor noise of the figures: 0.05 m/s2 and 0.01 rad/s.
SimulationSettings NoisySensors(std::uint64_t seed);

// The simulation of the scenario with `sensors`' errors and the scenario's seed.
SimulatedRecording SimulateSitToStand(const SitToStandSettings& settings, bool noisy);

// Writes `simulation` in `format` and opens it with a new output file and,
// with `details`, a new details file.
std::unique_ptr<SitToStandRun> OpenSimulation(const SimulatedRecording& simulation, bool details, int format = 5);

// SimulateSitToStand, opened, with the truth of `settings`.
std::unique_ptr<SitToStandRun> OpenSitToStand(const SitToStandSettings& settings, bool noisy, bool details = true);

// The specific texts of every occurrence of the message `codeName` recorded
// in the file at `filePath` (none when it has no such record).
std::vector<std::string> RecordedTexts(const std::string& filePath, const std::string& codeName);

}  // namespace qumo::testing
