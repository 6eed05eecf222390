// Spectrogram of a day-long recording at 128 Hz (5 s segments, one per
// second, 2 s of lags, 513 frequencies): run time and the process's peak
// resident memory, which the density matrix of about 86 400 columns dominates.
#include "numeric/spectrogram.h"

#include <benchmark/benchmark.h>

#include <armadillo>

#include "day_measures.h"

namespace {

void BM_SpectrogramOfOneDay(benchmark::State& state) {
  constexpr double kSampleRate = 128.0;
  const arma::uword n = static_cast<arma::uword>(24 * 3600 * kSampleRate);
  arma::arma_rng::set_seed(7);
  const arma::vec t = arma::regspace(0.0, static_cast<double>(n) - 1.0) / kSampleRate;
  const arma::vec signal = arma::sin(2.0 * arma::datum::pi * 1.8 * t) + 0.5 * arma::randn<arma::vec>(n);
  for (auto _ : state) {
    qumo::Spectrogram spectrogram;
    const arma::mat& density = spectrogram.Estimate(signal, kSampleRate, 5.0, 2.0, 1.0, 513);
    benchmark::DoNotOptimize(density.memptr());
    state.counters["segments"] = static_cast<double>(density.n_cols);
    state.counters["frequencies"] = static_cast<double>(density.n_rows);
  }
  state.counters["peak_rss_MB"] = qumo::bench::PeakResidentMiB();
}
BENCHMARK(BM_SpectrogramOfOneDay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
