// Step detection of the foot gait analyser (data check, upsampling, initial
// and template step detection) on a simulated 10-minute walk with both feet
// at 128 Hz, and separately the right foot's alignment: its templates
// estimated once for each of the 2c + 1 shifts. Peak memory is reported
// beside the size of the upsampled foot signals.
#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "day_measures.h"
#include "foundation/logging.h"
#include "gait/gait_track.h"
#include "gait/smoothed_magnitude.h"
#include "gait/step_templates.h"
#include "support/gait_recording.h"
#include "ten_minute_walk.h"

namespace {

using qumo::bench::TenMinuteWalk;

// Opens the recording once, but builds a new GaitTrack in each iteration, so the four stages start
// again from an unprocessed track. The counters for size, duration and steps are overwritten each
// time and so describe the last run.
void StepDetection(benchmark::State& state) {
  qumo::Logging::InitError();
  auto run = qumo::testing::OpenSimulatedWalk(TenMinuteWalk(), false);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double upsampledMiB = 0.0;
  double seconds = 0.0;
  std::size_t steps = 0;
  // Processor seconds of each stage, summed over the iterations.
  double stageSeconds[4] = {0.0, 0.0, 0.0, 0.0};
  for (auto _ : state) {
    qumo::gt::GaitTrack track(*run->monitorSet);
    const std::function<void()> stages[4] = {[&] { track.ValidateData(); },
                                             [&] {
                                               track.Upsample();
                                               // The derived values depend on the track's sample
                                               // rate, so they are computed after Upsample and
                                               // before the detection stages; their cost counts
                                               // towards upsample_s.
                                               track.derived =
                                                   qumo::gt::GaitTrackDerived::Of(track.settings, track.sampleRate);
                                             },
                                             [&] { track.DetectInitialSteps(); }, [&] { track.DetectTemplateSteps(); }};
    for (int k = 0; k < 4; ++k) {
      // std::clock measures processor time rather than elapsed time, so these sums can differ from
      // the wall time the benchmark reports.
      const std::clock_t begin = std::clock();
      stages[k]();
      stageSeconds[k] += static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    }
    // The factor 4 stands for two feet with two sensors each, taking every signal to be as large
    // as the first foot's accelerometer: 384,000 samples of three axes give about 35.2 MiB.
    upsampledMiB = 4.0 * track.feet[0].accelerometers.n_elem * sizeof(double) / (1024.0 * 1024.0);
    seconds = track.epochDays.n_elem / track.sampleRate;
    steps = track.feet[0].iSteps.size() + track.feet[1].iSteps.size();
  }
  const char* names[4] = {"validate_s", "upsample_s", "initial_s", "template_s"};
  for (int k = 0; k < 4; ++k) {
    state.counters[names[k]] = stageSeconds[k] / static_cast<double>(state.iterations());
  }
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["upsampled_feet_MiB"] = upsampledMiB;
  state.counters["walk_s"] = seconds;
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(StepDetection)->Unit(benchmark::kMillisecond)->Iterations(3);

// Detection and the left templates are prepared outside the timed loop, which leaves only the
// search over shifts of the right foot's steps to be measured.
void RightFootAlignment(benchmark::State& state) {
  qumo::Logging::InitError();
  auto run = qumo::testing::OpenSimulatedWalk(TenMinuteWalk(), false);
  qumo::gt::GaitTrack track(*run->monitorSet);
  track.Upsample();
  track.derived = qumo::gt::GaitTrackDerived::Of(track.settings, track.sampleRate);
  track.DetectInitialSteps();
  track.DetectTemplateSteps();
  const double fs = track.sampleRate;
  arma::mat magnitudes(track.epochDays.n_elem, 4);
  for (int f = 0; f < 2; ++f) {
    // Columns 0 and 1 hold the first foot's accelerometer and gyroscope magnitudes, columns 2 and
    // 3 the second foot's.
    magnitudes.col(2 * f) = qumo::gt::SmoothedMagnitude(track.feet[f].accelerometers, fs, 10.0);
    magnitudes.col(2 * f + 1) = qumo::gt::SmoothedMagnitude(track.feet[f].gyroscopes, fs, 10.0);
  }
  // The offsets and the usable right steps of a 1.1 s step period.
  const int c = static_cast<int>(std::ceil(0.25 * fs));
  // Floor and ceil both round the window outwards: at 640 Hz, 211.2 samples become -212 and 212,
  // while c is 160.
  const int start = static_cast<int>(std::floor(-0.3 * fs * 1.1));
  const int end = static_cast<int>(std::ceil(0.3 * fs * 1.1));
  std::vector<int> usable;
  for (const int s : track.feet[1].iSteps) {
    // Keeps a step only if its window stays inside the rows at both extreme shifts, so every shift
    // uses the same steps. With the numbers above, s must be at least 372 and at most n_rows -
    // 373.
    if (s + start >= c && s + end + c < static_cast<int>(magnitudes.n_rows)) usable.push_back(s);
  }
  std::vector<Template> left = EstimateTemplates(track.feet[0].iSteps, start, end, magnitudes);
  std::vector<int> shifted(usable.size());
  for (auto _ : state) {
    double best = std::numeric_limits<double>::max();
    for (int shift = -c; shift <= c; ++shift) {
      // Shifts from the unshifted positions each time, so offsets do not accumulate, and reuses
      // one buffer.
      for (std::size_t k = 0; k < usable.size(); ++k) shifted[k] = usable[k] + shift;
      best = std::min(best, CalculateTemplateSymmetryError(left, EstimateTemplates(shifted, start, end, magnitudes)));
    }
    benchmark::DoNotOptimize(best);
  }
  // Both ends and zero shift are included: c = 160 gives 321.
  state.counters["shifts"] = 2 * c + 1;
  state.counters["right_steps"] = static_cast<double>(usable.size());
}
BENCHMARK(RightFootAlignment)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
