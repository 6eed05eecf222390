// Both turn detectors on the lumbar sensor of the simulated daily-life day
// (128 Hz, walks with 180-degree turns, orientation included) of 1, 4 and 24
// hours, without output or details file, the sensor reads included: the
// lumbar detector (DetectTurns, with its moving variance, IIR and 1281-tap
// band-pass) and the heading-rate detector. "peak_MiB" is the growth of the
// peak resident memory over the run; "signals_MiB" the size of the signals
// the detector read.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"

namespace {

// Runs `detect` (returning its turn count) on a fresh recording model of the
// day of state.range(0) hours, with the reads included, and reports the
// counters.
template <typename Detect>
void RunOnADay(benchmark::State& state, Detect detect) {
  qumo::Logging::InitError();
  const double hours = static_cast<double>(state.range(0));
  const std::string path = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  std::size_t turns = 0;
  for (auto _ : state) {
    set.ClearSensorData();
    turns = detect(set);
  }
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, qumo::bench::CachedSignalsMiB(set));
  state.counters["turns"] = static_cast<double>(turns);
}

void LumbarTurnsOfADay(benchmark::State& state) {
  RunOnADay(state, [](qumo::monitors::MonitorSet& set) { return qumo::DetectTurns(set).size(); });
}
BENCHMARK(LumbarTurnsOfADay)->Apply(qumo::bench::OverDayHours);

void HeadingRateTurnsOfADay(benchmark::State& state) {
  RunOnADay(state, [](qumo::monitors::MonitorSet& set) {
    qumo::TurnDetector detector(set);
    detector.DetectTurns();
    return detector.turns.size();
  });
}
BENCHMARK(HeadingRateTurnsOfADay)->Apply(qumo::bench::OverDayHours);

}  // namespace
