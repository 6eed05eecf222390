/*
 * Builds filter taps from closed formulas, or in LeastSquaresFIR from one linear solve, and keeps
 * no state between calls apart from the constant name strings used in error reports. HammingWindow
 * has the signature that WindowFIR takes as its function pointer; KaiserWindow has a second
 * parameter, so it needs a wrapper that fixes beta. DesignLowpass applies its own window and
 * shares no steps with WindowFIR. The size checks come before the indexing and divisions that rely
 * on them.
 */
#include "numeric/fir_design.h"

#include <boost/math/special_functions/bessel.hpp>
#include <climits>
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/calculus.h"

namespace qumo {

arma::vec HammingWindow(int N) {
  static const std::string kFunctionName = "arma::vec qumo::HammingWindow(int N)";
  AssertCondition(N >= 1, kFunctionName, INVALID_ARGUMENT, "The window length must be positive.");
  arma::vec w(N, arma::fill::ones);
  // For one value the denominator N - 1 below would be zero.
  if (N == 1) return w;
  for (int k = 0; k < N; ++k) {
    w[k] = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (N - 1));
  }
  return w;
}

arma::vec KaiserWindow(int N, double beta) {
  static const std::string kFunctionName = "arma::vec qumo::KaiserWindow(int N, double beta)";
  AssertCondition(N >= 1, kFunctionName, INVALID_ARGUMENT, "The window length must be positive.");
  arma::vec w(N, arma::fill::ones);
  if (N == 1) return w;
  const double c = (N - 1) * 0.5;
  // Boost evaluates I0 of a double in extended precision and reports a
  // value beyond the double range (beta above about 714) as overflow_error.
  for (int k = 0; k < N; ++k) {
    const double g = (k - c) / c;
    // At both ends g is exactly -1 or 1, because c is half of N - 1, so the root never gets a
    // negative argument.
    const double r = std::sqrt(1.0 - g * g);
    w[k] = boost::math::cyl_bessel_i(0, beta * r) / boost::math::cyl_bessel_i(0, beta);
  }
  return w;
}

arma::vec DesignLowpass(double sampleRate, double cutoffFrequency, double duration) {
  static const std::string kFunctionName =
      "arma::vec qumo::DesignLowpass(double sampleRate, double cutoffFrequency, double duration)";
  const double product = duration * sampleRate;
  // A NaN product fails both comparisons and is rejected too; the upper bound keeps the cast and d
  // + 1 within int.
  AssertCondition(product >= 0.0 && product < static_cast<double>(INT_MAX), kFunctionName, INVALID_ARGUMENT,
                  "The filter duration times the sample rate must be a non-negative length.");
  const int d = static_cast<int>(product);
  // An odd count puts one tap exactly on the centre: 0.5 s at 100 Hz gives d = 50 and N = 51, and
  // a zero duration gives one tap.
  const int N = (d % 2 == 1) ? d : d + 1;
  arma::vec h(N);
  const double centre = (N - 1) / 2.0;
  for (int k = 0; k < N; ++k) {
    const double t = (k - centre) / sampleRate;
    // The centre tap takes the limit of the sinc, since t = 0 would give 0/0.
    const double ideal =
        (k == (N - 1) / 2) ? 2.0 * cutoffFrequency : std::sin(2.0 * kPi * cutoffFrequency * t) / (kPi * t);
    // Exact Blackman window (7938, 9240, 1430) / 18608; a single tap has no
    // window to speak of.
    const double window = (N == 1) ? 1.0
                                   : 0.4265907136715391 - 0.4965606190885641 * std::cos(2.0 * kPi * k / (N - 1)) +
                                         0.07684866723989682 * std::cos(4.0 * kPi * k / (N - 1));
    h[k] = ideal * window;
  }
  return h / arma::accu(h);
}

arma::vec WindowFIR(int N, const arma::vec& passBands, arma::vec (*windowFunction)(int)) {
  static const std::string kFunctionName =
      "arma::vec qumo::WindowFIR(int N, const arma::vec &passBands, arma::vec (*windowFunction)(int))";
  AssertCondition(passBands.n_elem % 2 == 0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(!passBands.is_empty(), kFunctionName, INVALID_ARGUMENT, "No pass band is given.");
  AssertCondition(N >= 1, kFunctionName, INVALID_ARGUMENT, "The number of taps must be positive.");
  const arma::vec m = arma::regspace(0.0, N - 1.0) - (N - 1) / 2.0;
  arma::vec h(N, arma::fill::zeros);
  for (arma::uword j = 0; j < passBands.n_elem; j += 2) {
    const double f1 = passBands[j];
    const double f2 = passBands[j + 1];
    // Each band is the ideal low-pass up to f2 less the one up to f1, so several bands simply add
    // up.
    h -= f1 * Sinc(f1 * m);
    h += f2 * Sinc(f2 * m);
  }
  const arma::vec w = windowFunction(N);
  // The element-wise product below needs equal lengths, and the callback may return any.
  AssertCondition(w.n_elem == static_cast<arma::uword>(N), kFunctionName, INVALID_ARGUMENT,
                  "The window has " + std::to_string(w.n_elem) + " values for " + std::to_string(N) + " taps.");
  h %= w;
  double s = 0.0;
  if (passBands[0] != 0.0) {
    s = (passBands[1] == 1.0) ? 1.0 : (passBands[0] + passBands[1]) / 2.0;
  }
  // The taps are symmetric about m = 0, so this cosine sum is their amplitude at s; a first band
  // of 0.2 to 0.4 is scaled at s = 0.3.
  const double gain = arma::accu(h % arma::cos(kPi * s * m));
  return h / gain;
}

arma::vec LeastSquaresFIR(int N, const arma::vec& frequencyRanges, const arma::vec& desired, const arma::vec& weight) {
  static const std::string kFunctionName =
      "arma::vec qumo::LeastSquaresFIR(int N, const arma::vec &frequencyRanges, const arma::vec &desired, const "
      "arma::vec &weight)";
  const arma::vec& F = frequencyRanges;
  const arma::vec& D = desired;
  AssertCondition(F.n_elem > 1, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(D.n_elem == F.n_elem, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(F[0] == 0.0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(F[F.n_elem - 1] == 1.0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(arma::all(arma::diff(F) >= 0.0), "", UNKNOWN_ERROR);
  AssertCondition(N % 2 == 1, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(N > 0, kFunctionName, INVALID_ARGUMENT);
  // Sizes the design would otherwise read past, and bands whose slope is 0/0.
  AssertCondition(F.n_elem % 2 == 0, kFunctionName, INVALID_ARGUMENT, "The band edges must come in pairs.");
  const arma::uword bands = F.n_elem / 2;
  AssertCondition(weight.is_empty() || weight.n_elem >= bands, kFunctionName, INVALID_ARGUMENT,
                  "There must be one weight per band.");
  AssertCondition(N >= 3, kFunctionName, INVALID_ARGUMENT, "The design needs at least 3 taps.");
  for (arma::uword j = 0; j < bands; ++j) {
    AssertCondition(F[2 * j + 1] > F[2 * j], kFunctionName, INVALID_ARGUMENT,
                    "Band " + std::to_string(j) + " has zero width.");
  }
  const arma::vec W = weight.is_empty() ? arma::vec(bands, arma::fill::ones) : arma::vec(weight.head(bands));

  const arma::uword M = (N - 1) / 2;
  const arma::vec n = arma::regspace(0.0, N - 1.0);
  arma::vec q(N, arma::fill::zeros);
  for (arma::uword j = 0; j < bands; ++j) {
    // q[k] is the weighted integral of cos(pi k f) over the bands.
    q += W[j] * (F[2 * j + 1] * Sinc(n * F[2 * j + 1]) - F[2 * j] * Sinc(n * F[2 * j]));
  }
  arma::mat Q(M + 1, M + 1);
  for (arma::uword a = 0; a <= M; ++a) {
    for (arma::uword b = 0; b <= M; ++b) {
      // By the product-to-sum rule this is twice the integral of cos(pi a f) cos(pi b f). The
      // largest index, 2M, is the last element of q, and the ternary keeps the unsigned difference
      // from wrapping.
      Q(a, b) = q[a > b ? a - b : b - a] + q[a + b];
    }
  }

  const arma::vec nm = n.head(M + 1);
  arma::vec rhs(M + 1, arma::fill::zeros);
  for (arma::uword j = 0; j < bands; ++j) {
    const double slope = (D[2 * j + 1] - D[2 * j]) / (F[2 * j + 1] - F[2 * j]);
    for (int side = 0; side < 2; ++side) {
      const arma::uword e = 2 * j + side;
      const double f = F[e];
      const double intercept = D[e] - f * slope;
      // Antiderivative of the desired line times cos(pi k f), taken at one band edge; the upper
      // edge is added and the lower one subtracted.
      arma::vec v = f * (slope * f + intercept) * Sinc(nm * f);
      // For k = 0 the integral of the line is slope f^2 / 2 + intercept f, so half the quadratic
      // term is removed.
      v[0] -= slope * f * f / 2.0;
      for (arma::uword k = 1; k <= M; ++k) {
        const double pk = kPi * k;
        v[k] += slope * std::cos(pk * f) / (pk * pk);
      }
      rhs += (side == 1 ? W[j] : -W[j]) * v;
    }
  }

  const arma::vec a = arma::solve(Q, rhs);
  arma::vec h(N);
  // Q holds doubled integrals, so a is half the cosine amplitudes: the centre tap needs the factor
  // 2, while each mirrored pair shares its amplitude equally. With one band from 0 to 1 and
  // desired 1, a[0] = 0.5 and the centre tap is 1.
  h[M] = 2.0 * a[0];
  for (arma::uword k = 1; k <= M; ++k) {
    h[M - k] = a[k];
    h[M + k] = a[k];
  }
  return h;
}

}  // namespace qumo
