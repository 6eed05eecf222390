// The tremor detector on one wrist of a day-long recording at 128 Hz (one
// window every 10 s, 8,640 windows), the sensor reads included, without and
// with a details file. "peak_MiB" is the growth of the peak resident memory
// over the run; "signals_MiB" the size of the signals the recording model
// loads for it (gyroscope, accelerometer, orientation and earth
// acceleration).
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"
#include "upper_limb/tremor_detector.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kSignalColumns = 13.0;

void TremorOfADay(benchmark::State& state) {
  const bool details = state.range(0) != 0;
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, std::vector<std::string>{"Left Wrist"});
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
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["signals_MiB"] =
      static_cast<double>(qumo::bench::kDaySamples) * kSignalColumns * sizeof(double) / kMiB;
  state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(TremorOfADay)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
