// The filtered vertical velocity of the lumbar sensor, from its vertical
// acceleration and still periods.
#include <string>
#include <vector>

#include "numeric/calculus.h"
#include "numeric/iir_filter.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo::transitions {
namespace {

// Second-order sections [b0 b1 b2 a0 a1 a2] for 128 Hz, each made at its
// first use: a matrix takes memory, and nothing that can throw runs while the
// library loads. A: low-pass, 2 Hz pass band, 40 dB from 5 Hz.
const arma::mat& Lowpass() {
  static const arma::mat sections = {{0.003293699963212, 0.003293699963212, 0.0, 1.0, -0.9498332009584953, 0.0},
                                     {1.0, -1.927873970598443, 1.0, 1.0, -1.9469497354948437, 0.9564206008849194}};
  return sections;
}
// B: the trend of a timed-up-and-go recording, 0.2 Hz pass band, 40 dB from 0.3 Hz.
const arma::mat& TrendLowpass() {
  static const arma::mat sections = {
      {0.0002295518647076, 0.0002295518647076, 0.0, 1.0, -0.9962240029619958, 0.0},
      {1.0, -1.999700005446507, 1.0, 1.0, -1.9956496805150234, 0.9957071110454865},
      {1.0, -1.9998484862354167, 1.0000000000000002, 1.0, -1.9989240769517644, 0.9990203050287655}};
  return sections;
}
// C: high-pass, -1 dB at 0.1 Hz, flat from 0.2 Hz; what it removes from the
// low-passed velocity is the five-times test's trend.
const arma::mat& TrendHighpass() {
  static const arma::mat sections = {{0.99308535664895, -0.99308535664895, 0.0, 1.0, -0.995720844819872, 0.0},
                                     {1.0, -2.0, 1.0, 1.0, -1.993067030535042, 0.993085356648995},
                                     {1.0, -2.0, 1.0, 1.0, -1.997334820343923, 0.99735318569991}};
  return sections;
}

// The vertical acceleration with its drift between still periods removed: the
// offset is each period's mean, carried as a straight line to the next
// period's, and the samples after the last period lose their own mean.
arma::vec RemoveDrift(const arma::vec& aVertical, const std::vector<StillPeriod>& periods) {
  arma::vec a = aVertical;
  const arma::uword n = a.n_elem;
  const auto meanBefore = [&](const StillPeriod& p) {
    const arma::uword last = p.last > p.first ? p.last - 1 : p.first;
    return arma::mean(a.subvec(p.first, last));
  };
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const StillPeriod& p = periods[k];
    const double m = meanBefore(p);
    const arma::uword last = p.last > p.first ? p.last - 1 : p.first;
    a.subvec(p.first, last) -= m;
    if (k + 1 < periods.size()) {
      const StillPeriod& next = periods[k + 1];
      const double mNext = meanBefore(next);
      const double span = next.first - p.last;
      for (std::int32_t i = p.last; i < next.first; ++i) {
        const double w = (i - p.last) / span;
        a(i) -= w * mNext + (1.0 - w) * m;
      }
    } else if (static_cast<arma::uword>(p.last) < n) {
      a.subvec(p.last, n - 1) -= arma::mean(a.subvec(p.last, n - 1));
    }
  }
  return a;
}

}  // namespace

VerticalVelocity EstimateVerticalVelocity(const arma::vec& aVertical, const std::vector<StillPeriod>& stillPeriods,
                                          double sampleRate, std::int32_t testType) {
  const arma::uword n = aVertical.n_elem;
  VerticalVelocity velocity;
  velocity.aVerticalFiltered = RemoveDrift(aVertical, stillPeriods);
  velocity.vVertical = arma::zeros<arma::vec>(n);
  velocity.vVertical.tail(n - 1) = CumTrapz(velocity.aVerticalFiltered) / sampleRate;
  velocity.vVerticalLp = sosfiltfilt(Lowpass(), velocity.vVertical);
  velocity.vVerticalTrend = testType == 1
                                ? sosfiltfilt(TrendLowpass(), velocity.vVertical)
                                : arma::vec(velocity.vVerticalLp - sosfiltfilt(TrendHighpass(), velocity.vVerticalLp));
  velocity.vVerticalFiltered = velocity.vVerticalLp - velocity.vVerticalTrend;
  return velocity;
}

}  // namespace qumo::transitions
