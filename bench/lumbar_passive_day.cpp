// The passive lumbar analyser on the simulated lower-back day at 128 Hz
// (walking bouts of 10 s to 10 min with turns, standing, sitting, bending,
// then lying; sensor noise), written hour by hour, the sensor read included:
// each gait sequence detector followed by the initial contacts on days of 1,
// 4 and 24 hours, and on the 24 hours with a details file; then, on the
// sequences and contacts of detector B (found before the clock starts), the
// cadence with each contact algorithm, stride length with left and right
// steps, and the turns.
// "peak_MiB" is the growth of the peak resident memory over the timed work,
// "signals_MiB" the size of the signals the analyser read and "sensors_MiB"
// that of the accelerometer and gyroscope.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <functional>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"
#include "support/temp_directory.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The day's recording.
std::string DayPath(double hours = 24.0) { return qumo::bench::LowerBackDayRecording(hours); }

void DetectAndFindContacts(benchmark::State& state, qumo::LumbarPassive::GaitSequenceAlgorithm algorithm,
                           bool details) {
  qumo::Logging::InitError();
  const double hours = static_cast<double>(state.range(0));
  const std::string path = DayPath(hours);
  qumo::testing::TempDirectory scratch;
  std::size_t sequences = 0;
  std::size_t contacts = 0;
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double signals = 0.0;
  for (auto _ : state) {
    qumo::monitors::MonitorSet set(
        qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr,
        details ? qumo::hdf::H5OpenFile(scratch.File("details.h5"), H5F_ACC_TRUNC) : nullptr);
    qumo::LumbarPassive lumbar(set);
    lumbar.DetectGaitSequences(algorithm);
    lumbar.DetectInitialContacts();
    sequences = lumbar.gaitSequences.size();
    contacts = 0;
    for (const auto& sequence : lumbar.gaitSequences) contacts += sequence.initialContacts.n_elem;
    signals = qumo::bench::CachedSignalsMiB(set);
  }
  qumo::bench::CountDay(state, hours, qumo::bench::PeakResidentMiB() - baseline, signals);
  state.counters["sequences"] = static_cast<double>(sequences);
  state.counters["contacts"] = static_cast<double>(contacts);
}

void DetectorAAndContacts(benchmark::State& state) { DetectAndFindContacts(state, qumo::LumbarPassive::GSDA, false); }
BENCHMARK(DetectorAAndContacts)->Apply(qumo::bench::OverDayHours);

void DetectorBAndContacts(benchmark::State& state) { DetectAndFindContacts(state, qumo::LumbarPassive::GSDB, false); }
BENCHMARK(DetectorBAndContacts)->Apply(qumo::bench::OverDayHours);

void DetectorAAndContactsWithDetails(benchmark::State& state) {
  DetectAndFindContacts(state, qumo::LumbarPassive::GSDA, true);
}
BENCHMARK(DetectorAAndContactsWithDetails)->Arg(24)->Unit(benchmark::kSecond)->Iterations(1);

void DetectorBAndContactsWithDetails(benchmark::State& state) {
  DetectAndFindContacts(state, qumo::LumbarPassive::GSDB, true);
}
BENCHMARK(DetectorBAndContactsWithDetails)->Arg(24)->Unit(benchmark::kSecond)->Iterations(1);

// One gait stage after detector B and the initial contacts; only `stage` is
// timed and measured.
void GaitStage(benchmark::State& state, const std::function<void(qumo::LumbarPassive&)>& stage, bool details) {
  qumo::Logging::InitError();
  const std::string path = DayPath();
  qumo::testing::TempDirectory scratch;
  double peak = 0.0;
  double rows = 0.0;
  std::size_t sequences = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(
        qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr,
        details ? qumo::hdf::H5OpenFile(scratch.File("details.h5"), H5F_ACC_TRUNC) : nullptr);
    qumo::LumbarPassive lumbar(set);
    lumbar.DetectGaitSequences(qumo::LumbarPassive::GSDB);
    lumbar.DetectInitialContacts();
    sequences = lumbar.gaitSequences.size();
    rows = set.GetNoSamples();
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    stage(lumbar);
    state.PauseTiming();
    peak = qumo::bench::PeakResidentMiB() - baseline;
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
  state.counters["sensors_MiB"] = rows * 6.0 * sizeof(double) / kMiB;
  state.counters["sequences"] = static_cast<double>(sequences);
}

void CadenceByResidue(qumo::LumbarPassive& lumbar) { lumbar.EstimateCadence(qumo::LumbarPassive::HKLeeImproved); }
void CadenceByCrossings(qumo::LumbarPassive& lumbar) { lumbar.EstimateCadence(qumo::LumbarPassive::ShinImproved); }
void StrideLengthAndSides(qumo::LumbarPassive& lumbar) {
  lumbar.EstimateStrideLength(qumo::LumbarPassive::KFactor4587);
  lumbar.ClassifyLR(qumo::LumbarPassive::GyroscopeZ);
}
void Turns(qumo::LumbarPassive& lumbar) { lumbar.DetectTurns(qumo::LumbarPassive::MobiliseD); }

void TurnDetection(benchmark::State& state) { GaitStage(state, Turns, false); }
BENCHMARK(TurnDetection)->Unit(benchmark::kSecond)->Iterations(1);

void TurnDetectionWithDetails(benchmark::State& state) { GaitStage(state, Turns, true); }
BENCHMARK(TurnDetectionWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

void CadenceResidue(benchmark::State& state) { GaitStage(state, CadenceByResidue, false); }
BENCHMARK(CadenceResidue)->Unit(benchmark::kSecond)->Iterations(1);

void CadenceCrossings(benchmark::State& state) { GaitStage(state, CadenceByCrossings, false); }
BENCHMARK(CadenceCrossings)->Unit(benchmark::kSecond)->Iterations(1);

void StrideLengthAndLeftRight(benchmark::State& state) { GaitStage(state, StrideLengthAndSides, false); }
BENCHMARK(StrideLengthAndLeftRight)->Unit(benchmark::kSecond)->Iterations(1);

void CadenceResidueWithDetails(benchmark::State& state) { GaitStage(state, CadenceByResidue, true); }
BENCHMARK(CadenceResidueWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

void CadenceCrossingsWithDetails(benchmark::State& state) { GaitStage(state, CadenceByCrossings, true); }
BENCHMARK(CadenceCrossingsWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

void StrideLengthAndLeftRightWithDetails(benchmark::State& state) { GaitStage(state, StrideLengthAndSides, true); }
BENCHMARK(StrideLengthAndLeftRightWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
