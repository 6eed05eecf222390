/*
 * Turns a simulated or hand-made recording into an HDF5 input file in the run's own folder and
 * opens it with its output files as a monitor set. Tests build an analyser on that set, may inject
 * bouts, and compare results with the truth kept in the run. Close must come before the written
 * files are read back.
 */
#include "passive/lumbar_runs.h"

#include <algorithm>

#include "hdf/hdf_file.h"
#include "support/recording_writer.h"

namespace qumo::testing {

void LumbarRun::Close() {
  // The set goes first because it was handed both files.
  set.reset();
  output.reset();
  details.reset();
}

std::unique_ptr<LumbarRun> OpenLumbarRecording(const Recording& recording, bool details) {
  auto run = std::make_unique<LumbarRun>();
  const std::string input = run->folder.File("input.h5");
  WriteRecording(input, recording);
  run->output = hdf::H5OpenFile(run->OutputPath(), H5F_ACC_TRUNC);
  // Without details the pointer stays null, and the set receives it as such.
  if (details) run->details = hdf::H5OpenFile(run->DetailsPath(), H5F_ACC_TRUNC);
  run->set = std::make_unique<monitors::MonitorSet>(hdf::H5OpenFile(input, H5F_ACC_RDONLY), run->output, run->details);
  return run;
}

std::unique_ptr<LumbarRun> OpenLumbarDay(const LumbarDaySettings& settings, bool details) {
  LumbarDay day = SimulateLumbarDay(settings);
  auto run = OpenLumbarRecording(LumbarDayRecording(day, settings), details);
  // Moved only after the recording has been built from it; runs opened directly from a recording
  // keep a default day.
  run->day = std::move(day);
  return run;
}

std::string LumbarDayCaseName(const LumbarDayCase& c) {
  return "seed" + std::to_string(c.seed) + (c.noisy ? "_noisy" : "_clean");
}

std::vector<LumbarDayCase> LumbarDayCases() {
  std::vector<LumbarDayCase> cases;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    for (const bool noisy : {false, true}) cases.push_back({seed, noisy});
  }
  return cases;
}

std::vector<LumbarPassive::GaitSequence> Sequences(const std::vector<std::pair<double, double>>& spans) {
  std::vector<LumbarPassive::GaitSequence> sequences;
  for (const auto& span : spans) {
    LumbarPassive::GaitSequence sequence;
    sequence.start = span.first;
    sequence.end = span.second;
    sequences.push_back(sequence);
  }
  return sequences;
}

void SetOutcomeStageFlags(LumbarPassive& lumbar) {
  lumbar.gaitSequencesDetected = true;
  lumbar.initialContactsDetected = true;
  lumbar.turnsDetected = true;
  lumbar.cadenceEstimated = true;
  lumbar.strideLengthEstimated = true;
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return arma::datum::nan;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Four sorted values average indices 1 and 2; five take index 2.
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

int OverlappingSequence(const std::vector<LumbarPassive::GaitSequence>& sequences, const LumbarBoutTruth& bout) {
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    // Both bounds are inclusive, so a sequence ending at 10 s matches a bout starting at 10 s; the
    // earliest index wins.
    if (sequences[i].start <= bout.end && sequences[i].end >= bout.start) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace qumo::testing
