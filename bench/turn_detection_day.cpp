// Both turn detectors on a day-long lumbar recording at 128 Hz without output
// or details file, the sensor reads included: the lumbar detector
// (DetectTurns, with its moving variance, IIR and 1281-tap band-pass) and
// the heading-rate detector. "peak_MiB" is the growth of the peak resident
// memory over the run; "signals_MiB" the size of the signals the detector
// reads (accelerometer, gyroscope and orientation for the lumbar detector,
// gyroscope and orientation for the heading-rate one).
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Runs `detect` (returning its turn count) on a fresh day recording with the
// reads included, and reports the counters; `columns` is the number of
// signal columns the detector reads.
template <typename Detect>
void RunOnADay(benchmark::State& state, double columns, Detect detect) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = qumo::bench::WriteDayRecording(folder, 1);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  std::size_t turns = 0;
  for (auto _ : state) {
    set.ClearSensorData();
    turns = detect(set);
  }
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["signals_MiB"] = static_cast<double>(qumo::bench::kDaySamples) * columns * sizeof(double) / kMiB;
  state.counters["turns"] = static_cast<double>(turns);
}

void LumbarTurnsOfADay(benchmark::State& state) {
  RunOnADay(state, 10.0, [](qumo::monitors::MonitorSet& set) { return qumo::DetectTurns(set).size(); });
}
BENCHMARK(LumbarTurnsOfADay)->Unit(benchmark::kSecond)->Iterations(1);

void HeadingRateTurnsOfADay(benchmark::State& state) {
  RunOnADay(state, 7.0, [](qumo::monitors::MonitorSet& set) {
    qumo::TurnDetector detector(set);
    detector.DetectTurns();
    return detector.turns.size();
  });
}
BENCHMARK(HeadingRateTurnsOfADay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
