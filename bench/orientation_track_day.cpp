// The orientation tracker over a day-long lumbar recording at 128 Hz
// (11.06 M samples): time and peak memory growth of Estimate, without and
// with a details file. The recording's accelerometer and gyroscope are loaded
// inside Estimate, so the growth includes the recording model's cache.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <filesystem>

#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"

namespace {

// Accelerometer and gyroscope of the day: two N x 3 double matrices.
constexpr double kInputMiB = 2.0 * 3.0 * sizeof(double) * qumo::bench::kDaySamples / (1024.0 * 1024.0);

void EstimateOverADay(benchmark::State& state, bool withDetails) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, 1);
  const std::string detailsPath = folder.File("details.h5");
  std::shared_ptr<H5::H5File> details;
  if (withDetails) {
    details = qumo::hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
  }
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, details);
  qumo::OrientationTrack tracker(set);
  tracker.location = qumo::monitors::LumbarSpine;
  set.ClearSensorData();
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    tracker.Estimate();
    benchmark::DoNotOptimize(tracker.orientation.n_rows);
  }
  const double growth = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["samples"] = static_cast<double>(tracker.orientation.n_rows);
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_input"] = growth / kInputMiB;
  if (withDetails) {
    details->flush(H5F_SCOPE_GLOBAL);
    state.counters["details_MiB"] = static_cast<double>(std::filesystem::file_size(detailsPath)) / (1024.0 * 1024.0);
  }
}

void EstimateWithoutDetails(benchmark::State& state) { EstimateOverADay(state, false); }
void EstimateWithDetails(benchmark::State& state) { EstimateOverADay(state, true); }

BENCHMARK(EstimateWithoutDetails)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(EstimateWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
