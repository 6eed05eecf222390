#include <cmath>
#include <cstdlib>
#include <memory>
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

// The magnitude of the filtered rates over rows first..last, row by row: no
// full-length squares of a day-long signal.
arma::vec VelocityAmplitude(const arma::mat& omegaFiltered, arma::uword first, arma::uword last) {
  arma::vec amplitude(last - first + 1);
  for (arma::uword r = first; r <= last; ++r) {
    const double x = omegaFiltered(r, 0), y = omegaFiltered(r, 1), z = omegaFiltered(r, 2);
    amplitude(r - first) = std::sqrt(x * x + y * y + z * z);
  }
  return amplitude;
}

// The forearm's tilt from the vertical `g` (rows in the sensor frame), signed
// by the side it leans to; mirrored for the left arm so both swing forwards
// with the same sign.
arma::vec GravityAngle(const arma::mat& g, bool mirrored) {
  arma::vec angle = arma::sign(g.col(1)) %
                    arma::atan(arma::sqrt(arma::square(g.col(1)) + arma::square(g.col(2))) / arma::abs(g.col(0)));
  if (mirrored) {
    angle = -angle;
  }
  return angle;
}

// One stride's arm swing.
struct StrideSwing {
  arma::vec phi;  // rad, the swing angle, its maximum aligned with that of the tilt
  double maximumRate = 0.0;
  double meanRate = 0.0;
  double planarity = 0.0;  // %, the principal swing axis's share of the rates' variance
  double range = 0.0;      // rad
};

// The swing of the stride over rows s..e: the integral of the rates about
// the principal swing axis, signed and offset to follow the tilt `gamma`.
// Maxima further apart than `peakMismatchSamples` are logged with the
// setting's `peakMismatch` in seconds.
StrideSwing MeasureStrideSwing(const arma::mat& omegaFiltered, const arma::vec& gamma, arma::uword s, arma::uword e,
                               double fs, double peakMismatch, double peakMismatchSamples,
                               const std::string& functionName, const std::shared_ptr<H5::H5File>& outputFile,
                               const std::shared_ptr<H5::H5File>& detailsFile) {
  const arma::mat derotated = DerotatedSwingRates(omegaFiltered, s, e, fs);
  arma::mat coefficients, scores;
  arma::vec variances;
  AssertCondition(
      arma::princomp(coefficients, scores, variances, derotated) && coefficients.n_cols == 2 && variances.n_elem == 2,
      functionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::vec principalRate = derotated * coefficients.col(0);
  StrideSwing swing;
  swing.phi = arma::cumsum(principalRate) / fs;
  const arma::mat correlation = arma::cor(swing.phi, gamma);
  AssertCondition(correlation.n_elem == 1, functionName, outputFile, detailsFile, INVALID_OBJECT);
  if (correlation(0) < 0.0) {
    swing.phi = -swing.phi;
  }
  const arma::uword iPhi = swing.phi.index_max();
  const arma::uword iGamma = gamma.index_max();
  const double apart = std::abs(double(iPhi) - double(iGamma));
  if (apart > peakMismatchSamples) {
    QUMO_LOG_INFO << "Arm swing maximum from orientation and gyros differ by more than " << peakMismatch << " s";
  }
  swing.phi += gamma(iGamma) - swing.phi(iGamma);
  const arma::vec amplitude = VelocityAmplitude(omegaFiltered, s, e);
  swing.maximumRate = amplitude.max();
  swing.meanRate = arma::mean(amplitude);
  swing.planarity = 100.0 * variances(0) / (variances(0) + variances(1));
  swing.range = swing.phi.max() - swing.phi.min();
  return swing;
}

// n samples of NaN, or none when nothing is written.
arma::vec NaNSeries(arma::uword n, bool written) {
  arma::vec series;
  if (written) {
    series.set_size(n);
    series.fill(arma::datum::nan);
  }
  return series;
}

void WriteWristDetails(const DetailsGroup& details, const arma::vec& principalAngle, const arma::vec& gravityAngle,
                       const arma::subview<double>& omega, const arma::mat& omegaFiltered, arma::uword n) {
  details.Write("principalAngle", principalAngle);
  details.Write("gravityAngle", gravityAngle);
  details.Write("velocityAmplitude", VelocityAmplitude(omegaFiltered, 0, n - 1));
  details.Write("velocityAmplitudeRaw", arma::vec(arma::sqrt(arma::sum(arma::square(omega), 1))));
  details.Write("gyroscopesRaw", arma::mat(omega));
  details.Write("gyroscopesFiltered", omegaFiltered);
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
    // The per-stride angles for the details file, NaN outside the strides.
    arma::vec gravityAngleSeries = NaNSeries(n, static_cast<bool>(detailsFile));
    arma::vec principalAngleSeries = NaNSeries(n, static_cast<bool>(detailsFile));
    for (arma::uword i = 0; i < k; ++i) {
      const arma::uword s = starts(i), e = ends(i);
      // Only the strides' rows are ever used, so only they are computed.
      const arma::vec gamma = GravityAngle(VerticalInSensorFrame(q.rows(s, e)), side.wrist == monitors::LeftWrist);
      const StrideSwing swing = MeasureStrideSwing(omegaFiltered, gamma, s, e, fs, settings.peakMismatch,
                                                   samples_.peakMismatch, kFunctionName, outputFile, detailsFile);
      if (detailsFile) {
        gravityAngleSeries.subvec(s, e) = gamma;
        principalAngleSeries.subvec(s, e) = swing.phi;
      }
      maximumRate(i, side.column) = swing.maximumRate;
      meanRate(i, side.column) = swing.meanRate;
      planarity(i, side.column) = swing.planarity;
      range(i, side.column) = swing.range;
    }
    const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(side.wrist));
    if (details.IsOpen()) {
      WriteWristDetails(details, principalAngleSeries, gravityAngleSeries, omega, omegaFiltered, n);
    }
  }
  AppendMetric(shape, 261, maximumRate * kDegreesPerRadian);
  AppendMetric(shape, 262, meanRate * kDegreesPerRadian);
  AppendMetric(shape, 263, range * kDegreesPerRadian);
  AppendMetric(shape, 264, planarity);
}

}  // namespace qumo
