#include "numeric/fir_design.h"

#include <boost/math/special_functions/bessel.hpp>
#include <climits>
#include <cmath>
#include <string>

#include "foundation/message.h"

namespace qumo {

arma::vec HammingWindow(int N) {
  static const std::string kFunctionName = "arma::vec qumo::HammingWindow(int N)";
  AssertCondition(N >= 1, kFunctionName, nullptr, nullptr, INVALID_ARGUMENT, "The window length must be positive.");
  arma::vec w(N, arma::fill::ones);
  if (N == 1) return w;
  for (int k = 0; k < N; ++k) {
    w[k] = 0.54 - 0.46 * std::cos(2.0 * M_PI * k / (N - 1));
  }
  return w;
}

arma::vec KaiserWindow(int N, double beta) {
  static const std::string kFunctionName = "arma::vec qumo::KaiserWindow(int N, double beta)";
  AssertCondition(N >= 1, kFunctionName, nullptr, nullptr, INVALID_ARGUMENT, "The window length must be positive.");
  arma::vec w(N, arma::fill::ones);
  if (N == 1) return w;
  const double c = (N - 1) * 0.5;
  const long double denominator = boost::math::cyl_bessel_i(0, static_cast<long double>(beta));
  for (int k = 0; k < N; ++k) {
    const double g = (k - c) / c;
    const double r = std::sqrt(1.0 - g * g);
    w[k] = static_cast<double>(boost::math::cyl_bessel_i(0, static_cast<long double>(beta * r)) / denominator);
  }
  return w;
}

arma::vec DesignLowpass(double sampleRate, double cutoffFrequency, double duration) {
  static const std::string kFunctionName =
      "arma::vec qumo::DesignLowpass(double sampleRate, double cutoffFrequency, double duration)";
  const double product = duration * sampleRate;
  AssertCondition(product >= 0.0 && product < static_cast<double>(INT_MAX), kFunctionName, nullptr, nullptr,
                  INVALID_ARGUMENT, "The filter duration times the sample rate must be a non-negative length.");
  const int d = static_cast<int>(product);
  const int N = (d % 2 == 1) ? d : d + 1;
  arma::vec h(N);
  const double centre = (N - 1) / 2.0;
  for (int k = 0; k < N; ++k) {
    const double t = (k - centre) / sampleRate;
    const double ideal =
        (k == (N - 1) / 2) ? 2.0 * cutoffFrequency : std::sin(2.0 * M_PI * cutoffFrequency * t) / (M_PI * t);
    // Exact Blackman window (7938, 9240, 1430) / 18608; a single tap has no
    // window to speak of.
    const double window = (N == 1) ? 1.0
                                   : 0.4265907136715391 - 0.4965606190885641 * std::cos(2.0 * M_PI * k / (N - 1)) +
                                         0.07684866723989682 * std::cos(4.0 * M_PI * k / (N - 1));
    h[k] = ideal * window;
  }
  return h / arma::accu(h);
}

}  // namespace qumo
