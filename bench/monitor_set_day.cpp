// Opening a day-long recording of three units at 128 Hz as a MonitorSet.
// Construction reads time stamps and metadata only, so its peak memory stays
// far below the size of the signals (reported beside it).
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace {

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

}  // namespace
