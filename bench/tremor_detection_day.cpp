// The tremor detector on the left wrist of the simulated daily-life day
// (128 Hz; one window every 10 s, 8,640 windows a day) of 1, 4 and 24 hours,
// the sensor reads included, and the 24 hours with a details file.
// "peak_MiB" is the growth of the peak resident memory over the run;
// "signals_MiB" the size of the signals the recording model loaded for it.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "upper_limb/tremor_detector.h"

namespace {

// Arguments: hours, and 1 with a details file.
void TremorOfADay(benchmark::State& state) {
  const double hours = static_cast<double>(state.range(0));
  const bool details = state.range(1) != 0;
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr,
                                 details ? qumo::hdf::H5OpenFile(folder.File("details.h5"), H5F_ACC_TRUNC) : nullptr);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  std::size_t windows = 0;
  for (auto _ : state) {
    set.ClearSensorData();
    qumo::TremorDetector detector(set);
    detector.SetLocation(qumo::monitors::LeftWrist);
    detector.DetectTremor();
    windows = detector.times.n_elem;
  }
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, qumo::bench::CachedSignalsMiB(set));
  state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(TremorOfADay)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace
