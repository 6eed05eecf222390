// The gait bout detector's passes over a day at 128 Hz (11.06 M samples) of
// both feet, still but for a minute of 2 Hz swing every hour: time and peak
// memory growth of the potential steps and bouts, of stillness plus wear
// time, and of the gait spectrograms, without a details file. The signals are loaded inside each pass, so
// the growth includes the recording model's cache of them.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "ankle_gait/gait_watch.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"

namespace {

using qumo::bench::kDaySamples;

// Accelerometer and gyroscope of both feet.
constexpr double kFeetSignalsMiB = 2.0 * 6.0 * sizeof(double) * kDaySamples / (1024.0 * 1024.0);

template <typename Pass>
void OverADay(benchmark::State& state, Pass pass) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, {"Left Foot", "Right Foot"});
  const auto output = qumo::hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), output, nullptr);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    state.PauseTiming();
    set.ClearSensorData();
    state.ResumeTiming();
    qumo::GaitWatchFeet watch(set);
    pass(watch);
  }
  const double growth = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_feet_signals"] = growth / kFeetSignalsMiB;
}

void PotentialBouts(benchmark::State& state) {
  OverADay(state, [](qumo::GaitWatchFeet& watch) { watch.FindPotentialBouts(); });
}
void StillnessAndWeartime(benchmark::State& state) {
  OverADay(state, [](qumo::GaitWatchFeet& watch) {
    watch.EstimateStillness();
    watch.EstimateWeartime();
  });
}

void GaitSpectrograms(benchmark::State& state) {
  OverADay(state, [](qumo::GaitWatchFeet& watch) {
    watch.WriteGaitSpectrograms({qumo::monitors::LeftFoot, qumo::monitors::RightFoot}, "/Algorithms/Spectrograms/Gait");
  });
}

BENCHMARK(PotentialBouts)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(StillnessAndWeartime)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(GaitSpectrograms)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
