// Reading a day-long gyroscope at 128 Hz through the recording model with bias
// removal on: the read, the still-period search and the bias estimate.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace {

void DebiasedGyroscopeOfADay(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, 1);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
  qumo::monitors::Requirement requirement;
  requirement.location = qumo::monitors::LumbarSpine;
  requirement.gyroscope = true;
  set.CheckRequirements({requirement});
  set.SetBiasRemoval(true);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    set.ClearSensorData();
    benchmark::DoNotOptimize(set.GetSensorData(qumo::monitors::LumbarSpine, qumo::monitors::Gyroscope).n_rows);
  }
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
}
BENCHMARK(DebiasedGyroscopeOfADay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
