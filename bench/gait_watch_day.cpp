// The gait bout detector of the feet and of the ankles (wear time, then the
// bouts) on the simulated daily-life day of 1, 4 and 24 hours at 128 Hz; and
// its passes over a day of both feet, still but for a minute of 2 Hz swing
// every hour: time and peak memory growth of the potential steps and bouts,
// of stillness plus wear time, and of the gait spectrograms, without a
// details file. The signals are loaded inside each pass, so the growth
// includes the recording model's cache of them.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "ankle_gait/gait_watch.h"
#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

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

// Wear time and bouts of `Watch` on the daily-life day of state.range(0) hours.
template <typename Watch>
void BoutsOfADay(benchmark::State& state) {
  qumo::Logging::InitError();
  const double hours = static_cast<double>(state.range(0));
  const std::string path = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::testing::TempDirectory folder;
  const auto output = qumo::hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), output, nullptr);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  std::size_t strides = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set.ClearSensorData();
    state.ResumeTiming();
    Watch watch(set);
    watch.EstimateWeartime();
    watch.DetectGait();
    strides = watch.validStridePairEpochDays.n_rows;
  }
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, qumo::bench::CachedSignalsMiB(set));
  state.counters["stride_pairs"] = static_cast<double>(strides);
}
BENCHMARK_TEMPLATE(BoutsOfADay, qumo::GaitWatchFeet)->Apply(qumo::bench::OverDayHours);
BENCHMARK_TEMPLATE(BoutsOfADay, qumo::GaitWatchAnkles)->Apply(qumo::bench::OverDayHours);

BENCHMARK(PotentialBouts)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(StillnessAndWeartime)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(GaitSpectrograms)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
