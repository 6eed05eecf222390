// The gait range-of-motion analyser over a day at 128 Hz (11.06 M samples)
// with lumbar, sternum and both wrist sensors and 5,000 stride pairs: time and
// peak memory growth of Analyze, without and with a details file. The
// sensors' orientation and gyroscope are loaded inside Analyze, so the growth
// includes the recording model's cache of them (the signals read).
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "ankle_gait/gait_range_of_motion.h"
#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace {

using qumo::bench::kDayRate;
using qumo::bench::kDaySamples;

// Orientation (4 columns) and gyroscope (3) of four sensors.
constexpr double kSignalsMiB = 4.0 * 7.0 * sizeof(double) * kDaySamples / (1024.0 * 1024.0);
// 50 walking bouts of 100 strides of 141 samples (1.1 s), spread over the day.
constexpr arma::uword kBouts = 50;
constexpr arma::uword kStridesPerBout = 100;
constexpr arma::uword kStride = 141;

// Each sensor hangs with x down and swings about its z axis by 0.3 rad at
// the stride frequency: orientation and gyroscope agree.
std::string WriteDay(const qumo::testing::TempDirectory& folder) {
  const char* labels[] = {"Lumbar", "Sternum", "Left Wrist", "Right Wrist"};
  const double w = 2.0 * M_PI * kDayRate / double(kStride), amplitude = 0.3;
  // x down, z along earth x: a quarter turn about y.
  const arma::rowvec hanging{M_SQRT1_2, 0.0, M_SQRT1_2, 0.0};
  qumo::testing::Recording recording;
  for (int u = 0; u < 4; ++u) {
    qumo::testing::RecordingUnit unit;
    unit.caseId = "SI-00000" + std::to_string(u + 1);
    unit.label = labels[u];
    unit.samples = kDaySamples;
    unit.sampleRate = kDayRate;
    unit.hardwareId = 4096;
    unit.orientation.set_size(kDaySamples, 4);
    unit.gyroscope.zeros(kDaySamples, 3);
    for (std::size_t i = 0; i < kDaySamples; ++i) {
      const double t = static_cast<double>(i) / kDayRate;
      const double half = 0.5 * amplitude * std::sin(w * t);
      // hanging (x) rotation about z by 2 * half.
      unit.orientation.row(i) = arma::rowvec{hanging(0) * std::cos(half) - hanging(3) * std::sin(half),
                                             hanging(1) * std::cos(half) + hanging(2) * std::sin(half),
                                             hanging(2) * std::cos(half) - hanging(1) * std::sin(half),
                                             hanging(3) * std::cos(half) + hanging(0) * std::sin(half)};
      unit.gyroscope(i, 2) = amplitude * w * std::cos(w * t);
    }
    recording.units.push_back(std::move(unit));
  }
  const std::string path = folder.File("day.h5");
  qumo::testing::WriteRecording(path, recording);
  return path;
}

arma::mat StridePairs(const arma::vec& epochDays) {
  arma::mat pairs(kBouts * kStridesPerBout, 4);
  const arma::uword boutSpacing = kDaySamples / kBouts;
  for (arma::uword b = 0; b < kBouts; ++b) {
    for (arma::uword s = 0; s < kStridesPerBout; ++s) {
      const arma::uword left = b * boutSpacing + kDayRate + s * kStride;
      const arma::uword samples[] = {left, left + kStride / 2, left + kStride, left + kStride + kStride / 2};
      for (arma::uword c = 0; c < 4; ++c) {
        pairs(b * kStridesPerBout + s, c) = epochDays(samples[c]);
      }
    }
  }
  return pairs;
}

void AnalyzeOverADay(benchmark::State& state, bool withDetails) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string path = WriteDay(folder);
  const std::string detailsPath = folder.File("details.h5");
  std::shared_ptr<H5::H5File> details;
  if (withDetails) {
    details = qumo::hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
  }
  const auto output = qumo::hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), output, details);
  const arma::mat pairs = StridePairs(set.GetEpochDays());
  std::size_t metrics = 0;
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    state.PauseTiming();
    set.ClearSensorData();
    state.ResumeTiming();
    qumo::GaitRangeOfMotion analyser(set);
    analyser.validStridePairEpochDays = pairs;
    analyser.Analyze();
    metrics = analyser.metrics.size();
  }
  const double growth = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["stride_pairs"] = static_cast<double>(pairs.n_rows);
  state.counters["metrics"] = static_cast<double>(metrics);
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_signals_read"] = growth / kSignalsMiB;
  if (withDetails) {
    details->flush(H5F_SCOPE_GLOBAL);
    state.counters["details_MiB"] = static_cast<double>(std::filesystem::file_size(detailsPath)) / (1024.0 * 1024.0);
  }
}

void AnalyzeWithoutDetails(benchmark::State& state) { AnalyzeOverADay(state, false); }
void AnalyzeWithDetails(benchmark::State& state) { AnalyzeOverADay(state, true); }

BENCHMARK(AnalyzeWithoutDetails)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AnalyzeWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
