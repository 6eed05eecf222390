#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/fir_filter.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr int kWristsMetricLocation = 4;

// The rates of rows `first` to `last` of the wrist's gyroscope (N x 3,
// rad/s) about the two axes across the forearm, turned back by the
// forearm's own roll so that a swing keeps one direction: (last - first + 1)
// x 2.
arma::mat DerotatedSwingRates(const arma::mat& omega, arma::uword first, arma::uword last, double fs) {
  const arma::vec wx = omega(arma::span(first, last), 0);
  const arma::vec wy = omega(arma::span(first, last), 1);
  const arma::vec wz = omega(arma::span(first, last), 2);
  const arma::vec theta = arma::cumsum(wx) / fs;
  arma::mat derotated(wx.n_elem, 2);
  derotated.col(0) = arma::cos(theta) % wy - arma::sin(theta) % wz;
  derotated.col(1) = arma::sin(theta) % wy + arma::cos(theta) % wz;
  return derotated;
}

}  // namespace

void GaitRangeOfMotion::CalculateArmMetrics() {
  static const std::string kFunctionName =
      "qumo::GaitRangeOfMotion::CalculateArmMetrics(monitors::Location location, monitors::LocationSide footSide)";
  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  if (valid.count(monitors::LeftWrist) == 0 || valid.count(monitors::RightWrist) == 0) {
    return;
  }
  const ScopedLog log(kFunctionName);
  const arma::uword k = stridePairIndices.n_rows;
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.effectiveSampleRate;

  Metric shape(Metric::Code(0), Metric::Location(0));
  shape.SetLocation(Metric::Location(kWristsMetricLocation));
  shape.values.zeros(k, 2);
  shape.validityFlags.zeros(k, 2);
  shape.epochDays.zeros(k, 2);
  shape.times.zeros(k, 2);
  arma::mat maximumRate(k, 2, arma::fill::zeros), meanRate(k, 2, arma::fill::zeros), range(k, 2, arma::fill::zeros),
      planarity(k, 2, arma::fill::zeros);

  // An arm swings with the opposite leg.
  const struct {
    monitors::Location wrist;
    arma::uword column;
    arma::uword startColumn;
  } wrists[] = {{monitors::LeftWrist, 0, 1}, {monitors::RightWrist, 1, 0}};
  for (const auto& side : wrists) {
    const arma::subview_col<double> ed = ReadSegmentEpochDays(kFunctionName);
    const arma::uvec starts = stridePairIndices.col(side.startColumn);
    const arma::uvec ends = stridePairIndices.col(side.startColumn + 2);
    const arma::vec startEpochDays = EpochDaysAt(ed, starts);
    shape.epochDays.col(side.column) = startEpochDays;
    shape.times.col(side.column) = (startEpochDays - ed(0)) * kSecondsPerDay;

    const arma::subview<double> q = ReadSegmentSignal(side.wrist, monitors::Orientation, 4, kFunctionName);
    const arma::subview<double> omega = ReadSegmentSignal(side.wrist, monitors::Gyroscope, 3, kFunctionName);
    const arma::mat omegaFiltered = FilterLowpass(omega, fs, settings.armGyroscopeCutoff);
    // Row by row: no full-length squares of a day-long signal.
    const auto velocityAmplitude = [&omegaFiltered](arma::uword first, arma::uword last) {
      arma::vec amplitude(last - first + 1);
      for (arma::uword r = first; r <= last; ++r) {
        const double x = omegaFiltered(r, 0), y = omegaFiltered(r, 1), z = omegaFiltered(r, 2);
        amplitude(r - first) = std::sqrt(x * x + y * y + z * z);
      }
      return amplitude;
    };
    // The forearm's tilt from the vertical, signed by the side it leans to;
    // mirrored for the left arm so both swing forwards with the same sign.
    // Only the strides' rows are ever used, so only they are computed.
    const auto gravityAngle = [&q, &side](arma::uword first, arma::uword last) {
      const arma::mat g = VerticalInSensorFrame(q.rows(first, last));
      arma::vec angle = arma::sign(g.col(1)) %
                        arma::atan(arma::sqrt(arma::square(g.col(1)) + arma::square(g.col(2))) / arma::abs(g.col(0)));
      if (side.wrist == monitors::LeftWrist) {
        angle = -angle;
      }
      return angle;
    };

    // The per-stride angles for the details file, NaN outside the strides.
    arma::vec gravityAngleSeries, principalAngleSeries;
    if (detailsFile) {
      gravityAngleSeries.set_size(n);
      principalAngleSeries.set_size(n);
      gravityAngleSeries.fill(arma::datum::nan);
      principalAngleSeries.fill(arma::datum::nan);
    }
    for (arma::uword i = 0; i < k; ++i) {
      const arma::uword s = starts(i), e = ends(i);
      const arma::mat derotated = DerotatedSwingRates(omegaFiltered, s, e, fs);
      arma::mat coefficients, scores;
      arma::vec variances;
      AssertCondition(arma::princomp(coefficients, scores, variances, derotated) && coefficients.n_cols == 2 &&
                          variances.n_elem == 2,
                      kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      const arma::vec principalRate = derotated * coefficients.col(0);
      arma::vec phi = arma::cumsum(principalRate) / fs;
      const arma::vec gamma = gravityAngle(s, e);

      const arma::mat correlation = arma::cor(phi, gamma);
      AssertCondition(correlation.n_elem == 1, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      if (correlation(0) < 0.0) {
        phi = -phi;
      }
      const arma::uword iPhi = phi.index_max();
      const arma::uword iGamma = gamma.index_max();
      const double apart = std::abs(double(iPhi) - double(iGamma));
      if (apart > fs * settings.peakMismatch) {
        QUMO_LOG_INFO << "Arm swing maximum from orientation and gyros differ by more than " << settings.peakMismatch
                      << " s";
      }
      phi += gamma(iGamma) - phi(iGamma);
      if (detailsFile) {
        gravityAngleSeries.subvec(s, e) = gamma;
        principalAngleSeries.subvec(s, e) = phi;
      }

      const arma::vec amplitude = velocityAmplitude(s, e);
      maximumRate(i, side.column) = amplitude.max();
      meanRate(i, side.column) = arma::mean(amplitude);
      planarity(i, side.column) = 100.0 * variances(0) / (variances(0) + variances(1));
      range(i, side.column) = phi.max() - phi.min();
    }
    const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(side.wrist));
    if (details.IsOpen()) {
      details.Write("principalAngle", principalAngleSeries);
      details.Write("gravityAngle", gravityAngleSeries);
      details.Write("velocityAmplitude", velocityAmplitude(0, n - 1));
      details.Write("velocityAmplitudeRaw", arma::vec(arma::sqrt(arma::sum(arma::square(omega), 1))));
      details.Write("gyroscopesRaw", arma::mat(omega));
      details.Write("gyroscopesFiltered", omegaFiltered);
    }
  }
  AppendMetric(shape, 261, maximumRate * kDegreesPerRadian);
  AppendMetric(shape, 262, meanRate * kDegreesPerRadian);
  AppendMetric(shape, 263, range * kDegreesPerRadian);
  AppendMetric(shape, 264, planarity);
}

}  // namespace qumo
