// The orientation tracker on the lumbar sensor of the simulated daily-life
// day (128 Hz, walks with turns, sitting, the night in bed and non-wear) of
// 1, 4 and 24 hours: time and peak memory growth of Estimate, against the
// signals it reads; and the 24 hours with a details file. The recording's
// accelerometer and gyroscope are loaded inside Estimate, so the growth
// includes the recording model's cache of them.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <filesystem>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"

namespace {

void EstimateOverADay(benchmark::State& state, bool withDetails) {
  qumo::Logging::InitError();
  const double hours = static_cast<double>(state.range(0));
  const std::string path = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::testing::TempDirectory folder;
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
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, qumo::bench::CachedSignalsMiB(set));
  state.counters["samples"] = static_cast<double>(tracker.orientation.n_rows);
  if (withDetails) {
    details->flush(H5F_SCOPE_GLOBAL);
    state.counters["details_MiB"] = static_cast<double>(std::filesystem::file_size(detailsPath)) / (1024.0 * 1024.0);
  }
}

void EstimateWithoutDetails(benchmark::State& state) { EstimateOverADay(state, false); }
void EstimateWithDetails(benchmark::State& state) { EstimateOverADay(state, true); }

BENCHMARK(EstimateWithoutDetails)->Apply(qumo::bench::OverDayHours);
BENCHMARK(EstimateWithDetails)->Arg(24)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace
