// Day-long filtering at 128 Hz (11,059,200 samples per axis): the kernel
// low-pass with a short and a long kernel, forward-backward IIR filtering and
// polyphase resampling to the activity analysers' rates. Compare with
// bench/filters_scipy.py, which times scipy on the same operations.
#include <benchmark/benchmark.h>

#include <armadillo>

#include "numeric/iir_filter.h"
#include "numeric/kernel_filter.h"
#include "numeric/resample.h"

namespace {

constexpr double kRate = 128.0;
constexpr arma::uword kDaySamples = 128 * 86400;

const arma::vec& DaySignal() {
  static const arma::vec x = [] {
    arma::arma_rng::set_seed(2026);
    return arma::vec(arma::randn(kDaySamples));
  }();
  return x;
}

// Cutoff in hundredths of a hertz: 100 gives a 149-tap kernel, 10 one of 1495 taps.
void BM_FilterKernel(benchmark::State& state) {
  const double cutoff = state.range(0) / 100.0;
  const arma::vec& x = DaySignal();
  state.counters["taps"] = static_cast<double>(qumo::DesignLowpassKernelFilter(kRate, cutoff).n_elem);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qumo::FilterKernel(x, kRate, cutoff));
  }
}
BENCHMARK(BM_FilterKernel)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

// Fourth-order Butterworth low-pass at 0.1 of Nyquist (scipy.signal.butter(4, 0.1)).
void BM_Filtfilt(benchmark::State& state) {
  const arma::vec b{0.00041659920440659937, 0.0016663968176263975, 0.002499595226439596, 0.0016663968176263975,
                    0.00041659920440659937};
  const arma::vec a{1.0, -3.180638548874719, 3.8611943489942133, -2.112155355110969, 0.43826514226197977};
  const arma::vec& x = DaySignal();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qumo::filtfilt(b, a, x));
  }
}
BENCHMARK(BM_Filtfilt)->Unit(benchmark::kMillisecond);

// Up and down factors: 128 Hz to 30 Hz and to 100 Hz.
void BM_ResamplePolyphase(benchmark::State& state) {
  const arma::mat x(DaySignal());
  const int up = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(qumo::ResamplePolyphase(x, up, 128, nullptr, "/resample"));
  }
}
BENCHMARK(BM_ResamplePolyphase)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
