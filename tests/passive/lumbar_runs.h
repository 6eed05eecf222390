// Simulated lumbar days opened as the library opens recordings, with fresh
// output and details files, for the passive lumbar analyser's tests; and the
// comparisons of detected bouts and contacts with the generator's truth.
#pragma once

#include <H5Cpp.h>

#include <memory>
#include <string>
#include <vector>

#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/temp_directory.h"

namespace qumo::testing {

struct LumbarRun {
  TempDirectory folder;
  LumbarDay day;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;  // empty without a details file
  std::unique_ptr<monitors::MonitorSet> set;

  std::string OutputPath() const { return folder.File("output.h5"); }
  std::string DetailsPath() const { return folder.File("details.h5"); }
  // Closes the recording and both files so that they can be read back.
  void Close();
};

// Simulates the day, writes it as a recording and opens it.
std::unique_ptr<LumbarRun> OpenLumbarDay(const LumbarDaySettings& settings, bool details = true);
// Opens a recording written as given (for recordings the generator does not make).
std::unique_ptr<LumbarRun> OpenLumbarRecording(const Recording& recording, bool details = true);

// "seed2_noisy": a name for parameterised tests.
struct LumbarDayCase {
  std::uint64_t seed = 1;
  bool noisy = false;
};
std::string LumbarDayCaseName(const LumbarDayCase& c);
// Seeds 1 to 3, noise-free and noisy.
std::vector<LumbarDayCase> LumbarDayCases();

// The bouts a caller injects: [start, end] in seconds.
std::vector<LumbarPassive::GaitSequence> Sequences(const std::vector<std::pair<double, double>>& spans);

// Sets the flags of the stages whose outcomes CalculateDMOs computes, as if
// they had run on injected records.
void SetOutcomeStageFlags(LumbarPassive& lumbar);

// The median of the values (the mean of the middle two for an even count);
// NaN for none.
double MedianOf(std::vector<double> values);

// The detected sequence that overlaps a true bout, or -1 when none does.
int OverlappingSequence(const std::vector<LumbarPassive::GaitSequence>& sequences, const LumbarBoutTruth& bout);

}  // namespace qumo::testing
