// Files of the motion simulator: a simulated recording written as an input
// recording (through the test recording writer) with its ground truth beside
// it, and the named scenarios that the command-line generator offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"
#include "support/recording_writer.h"

namespace qumo::testing {

// One unit per simulated sensor, labelled by its site, all synchronised.
Recording ToRecording(const SimulatedRecording& simulation, int format = 5);

// "walk.h5" -> "walk_truth.h5" (any other name gets "_truth.h5" appended).
std::string TruthPathFor(const std::string& recordingPath);

// A hole in every sensor of the recording, `atSecond` after its first sample
// and `seconds` long. With `samplesLost` the samples of the hole are removed
// and the later ones keep their stamps (a lost connection); otherwise every
// sample from `atSecond` on is stamped `seconds` later (a sensor switched
// off and on: the motion goes on where it stopped).
void OpenTimeGap(SimulatedRecording& recording, double atSecond, double seconds, bool samplesLost);

// Writes the recording and its ground truth (both files are replaced).
void WriteSimulation(const SimulatedRecording& simulation, const std::string& recordingPath,
                     const std::string& truthPath, int format = 5);

// As WriteSimulation(Simulate(scenario, settings), ...), with the same files,
// but each sensor simulated and written `pieceSeconds` at a time, or less
// where the oversampling would make a piece's motion large (format 5; other
// formats are simulated whole), so that a recording of a day is never held
// whole in memory, nor an oversampled hour of it.
void SimulateAndWrite(const Scenario& scenario, const SimulationSettings& settings, const std::string& recordingPath,
                      const std::string& truthPath, int format = 5, double pieceSeconds = 3600.0);

// "standing", "rotation", "walking", "walking-turns", "ankle-walking",
// "ankle-walk", "sway" and "tremor" (whose truth files also hold their own
// truth), the turning scenarios ("turns", "turn-360") and the walk-start
// scenarios ("walk-start", ..., whose truth file also holds the walk-start truth)
// and the head-movement scenarios ("head-movement" nodding, "head-turn").
std::vector<std::string> ScenarioNames();

// A named scenario (of ScenarioNames or DayScenarioNames) with its
// variability drawn from `seed`; an unknown name throws
// std::invalid_argument.
Scenario NamedScenario(const std::string& name, std::uint64_t seed);

// Simulates the named scenario with `seed` for both its variability and the
// signal errors (settings.seed is replaced) and writes recording and truth;
// the daily-life scenarios without oversampling, as SimulateDailyLife does.
// The same arguments always give the same files.
void GenerateRecording(const std::string& scenarioName, std::uint64_t seed, SimulationSettings settings,
                       const std::string& recordingPath, const std::string& truthPath, int format = 5);

}  // namespace qumo::testing
