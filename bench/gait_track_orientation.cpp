// Stage 7 of the foot gait analyser (orientation tracking of both feet,
// forward and backward pass with smoothing) on the simulated 10-minute walk:
// 384,000 upsampled samples per foot. Stance periods come from the
// simulator's truth (its foot flat phases), as the stance stage would find them.
// Reports processor seconds and the peak memory growth during the stage.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "day_measures.h"
#include "foundation/logging.h"
#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "support/gait_truth_feed.h"
#include "ten_minute_walk.h"

namespace {

void TrackOrientation(benchmark::State& state) {
  qumo::Logging::InitError();
  auto run = qumo::testing::OpenSimulatedWalk(qumo::bench::TenMinuteWalk(), false);
  const std::unique_ptr<qumo::gt::GaitTrack> fed =
      qumo::testing::TruthFedGaitTrack(*run, qumo::bench::TenMinuteWalk().truth);
  qumo::gt::GaitTrack& track = *fed;
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double processorSeconds = 0.0;
  for (auto _ : state) {
    const std::clock_t begin = std::clock();
    track.TrackOrientation();
    processorSeconds += static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    benchmark::DoNotOptimize(track.feet[1].orientation.memptr());
  }
  state.counters["processor_s"] = processorSeconds / static_cast<double>(state.iterations());
  state.counters["samples_per_foot"] = static_cast<double>(track.epochDays.n_elem);
  state.counters["peak_growth_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
}
BENCHMARK(TrackOrientation)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
