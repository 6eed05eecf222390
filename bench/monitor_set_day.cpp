// Opening a day-long recording as a MonitorSet. Construction reads time
// stamps and metadata only, so its peak memory stays far below the size of
// the signals (reported beside it).
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor_set.h"

namespace {

// A day of three units at 128 Hz, written by the benchmark itself.
void MonitorSetConstruction(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, 3);
  const double signalMiB = 3.0 * qumo::bench::kDaySamples * (3 * 3 + 4) * sizeof(double) / (1024.0 * 1024.0);
  const double before = qumo::bench::PeakResidentMiB();
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
    benchmark::DoNotOptimize(set.epochDays.n_elem);
  }
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["signals_MiB"] = signalMiB;
  state.counters["writer_peak_MiB"] = before;
}
BENCHMARK(MonitorSetConstruction)->Unit(benchmark::kMillisecond)->Iterations(3);

// The simulated daily-life day of 1, 4 and 24 hours (seven units), opened in
// a fresh process: what every day-long analysis pays before it starts. The
// signals it reads are the units' time stamps ("signals_MiB").
void MonitorSetOfADay(benchmark::State& state) {
  qumo::Logging::InitError();
  const double hours = static_cast<double>(state.range(0));
  const std::string path = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double stamps = 0.0;
  for (auto _ : state) {
    qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
    benchmark::DoNotOptimize(set.epochDays.n_elem);
    stamps = 0.0;
    for (const auto& [location, monitor] : set.monitors) {
      stamps += qumo::hdf::GetNoSamples(monitor.timeDataSet);
    }
  }
  const double stampsMiB = stamps * sizeof(std::uint64_t) / (1024.0 * 1024.0);
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, stampsMiB);
}
BENCHMARK(MonitorSetOfADay)->Apply(qumo::bench::OverDayHours);

}  // namespace
