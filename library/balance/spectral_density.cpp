/*
 * Estimates how the energy of unevenly sampled signals is spread over frequency or over smoothing
 * width. One estimator projects the signals on a cosine and a sine at each frequency and rescales
 * each spectrum to its signal's variance; the other slides a kernel window along the times and
 * sums the squared smoothed values. Both check their arguments through a shared helper before
 * computing, and they keep no state between calls.
 */
#include "balance/spectral_density.h"

#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"

namespace {

constexpr char kLombFunction[] = "EstimateLombPowerSpectralDensity()";
constexpr char kKernelFunction[] = "qumo::SwayAnalyzer::EstimateKernelPowerSpectralDensity()";

void RequireSameRows(const arma::vec& times, const arma::mat& signals, const std::string& functionName) {
  if (times.n_elem != signals.n_rows) {
    qumo::Raise(
        functionName, qumo::INVALID_ARGUMENT,
        "The signals have " + std::to_string(signals.n_rows) + " rows for " + std::to_string(times.n_elem) + " times.");
  }
}

}  // namespace

arma::mat EstimateLombPowerSpectralDensity(arma::vec times, arma::mat signals, arma::vec frequencies) {
  RequireSameRows(times, signals, kLombFunction);
  if (times.n_elem < 2 || frequencies.n_elem < 2) {
    qumo::Raise(kLombFunction, qumo::INVALID_ARGUMENT, "The estimate needs at least two samples and two frequencies.");
  }
  // The count check above must come first, because min() needs at least one element. A positive
  // frequency also keeps the later division by a away from zero.
  if (!frequencies.is_finite() || frequencies.min() <= 0.0) {
    qumo::Raise(kLombFunction, qumo::INVALID_ARGUMENT, "Every frequency must be positive and finite.");
  }
  const arma::mat centred = signals.each_row() - arma::mean(signals, 0);
  arma::mat result(frequencies.n_elem, signals.n_cols, arma::fill::zeros);
  arma::vec phase(times.n_elem);
  arma::vec cosines(times.n_elem);
  arma::vec sines(times.n_elem);
  for (arma::uword k = 0; k < frequencies.n_elem; ++k) {
    const double omega = 2.0 * qumo::kPi * frequencies(k);
    const double a = 2.0 * omega;
    double sumSin = 0.0;
    double sumCos = 0.0;
    for (arma::uword j = 0; j < times.n_elem; ++j) {
      sumSin += std::sin(a * times(j));
      sumCos += std::cos(a * times(j));
    }
    // One time offset per frequency, shared by every column.
    const double tau = std::atan2(sumSin, sumCos) / a;
    // Shifting the times by tau makes the cosine and sine orthogonal over these samples, so their
    // two projections can be squared and added without a cross term.
    phase = omega * (times - tau);
    cosines = arma::cos(phase);
    sines = arma::sin(phase);
    const double cc = arma::dot(cosines, cosines);
    const double ss = arma::dot(sines, sines);
    const arma::rowvec c = cosines.t() * centred;
    const arma::rowvec s = sines.t() * centred;
    result.row(k) = arma::square(c) / cc + arma::square(s) / ss;
  }
  const double step = arma::mean(arma::diff(frequencies));
  const arma::rowvec variance = arma::mean(arma::square(centred), 0);
  const arma::rowvec sums = arma::sum(result, 0);
  // Example: powers 1 and 3 with a step of 0.5 and a variance of 4 get the factor 4 / (4 * 0.5) =
  // 2, giving 2 and 6, and (2 + 6) * 0.5 is 4 again.
  result.each_row() %= variance / (sums * step);
  return result;
}

arma::mat EstimateKernelPowerSpectralDensity(arma::vec times, arma::mat signals, arma::vec widths) {
  RequireSameRows(times, signals, kKernelFunction);
  // An empty list of widths is accepted and gives a result without rows, so the count is tested
  // before min() is called.
  if (!widths.is_finite() || (widths.n_elem > 0 && widths.min() <= 0.0)) {
    qumo::Raise(kKernelFunction, qumo::INVALID_ARGUMENT, "Every window width must be positive and finite.");
  }
  if (times.n_elem > 1 && arma::any(arma::diff(times) < 0.0)) {
    qumo::Raise(kKernelFunction, qumo::INVALID_ARGUMENT, "The times must not decrease.");
  }
  const arma::uword n = times.n_elem;
  arma::mat result(widths.n_elem, signals.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < widths.n_elem; ++i) {
    const double half = 0.5 * widths(i);
    for (arma::uword c = 0; c < signals.n_cols; ++c) {
      const double mu = arma::mean(signals.col(c));
      // Both window edges restart for each column and then only move forward, which relies on the
      // times not decreasing.
      arma::uword lo = 0;
      arma::uword hi = 0;
      double energy = 0.0;
      for (arma::uword k = 0; k < n; ++k) {
        const double centre = times(k);
        while (lo + 1 < n && times(lo) <= centre - half) {
          ++lo;
        }
        while (hi + 1 < n && times(hi + 1) < centre + half) {
          ++hi;
        }
        // Kernel coordinates fall from the window's first sample to its last.
        qumo::AssertCondition((centre - times(hi)) / half > -1.0 && (centre - times(lo)) / half < 1.0, kKernelFunction,
                              nullptr, nullptr, qumo::INVALID_OBJECT);
        double weighted = 0.0;
        double weights = 0.0;
        // Example: times 0 to 4 in steps of 1 with width 4 give, at centre 2, the window 1 to 3,
        // since samples exactly half a width away are left out. There u is 0.5, 0 and -0.5, and
        // the weights are 0.5625, 1 and 0.5625.
        for (arma::uword j = lo; j <= hi; ++j) {
          const double u = (centre - times(j)) / half;
          const double w = (1.0 - u * u) * (1.0 - u * u);
          weighted += w * (signals(j, c) - mu);
          weights += w;
        }
        // Dividing by the sum of the weights keeps the average right where the window is cut off
        // at the ends or thinned by a gap.
        const double y = weighted / weights;
        energy += y * y;
      }
      result(i, c) = energy;
    }
  }
  return result;
}
