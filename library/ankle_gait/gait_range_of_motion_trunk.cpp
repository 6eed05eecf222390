#include <algorithm>
#include <cmath>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "numeric/kernel_filter.h"
#include "numeric/quaternion.h"
#include "recording/hdf_datasets.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kSecondsPerDay = 24.0 * 3600.0;
// A trunk sensor is worn with its x axis down the body, so the earth's
// vertical has an x component near -1; above this the mounting is doubtful.
constexpr double kGravityXWarningLimit = -0.5;
constexpr double kHeadingTrendCutoff = 0.5;  // Hz, for the details file only

}  // namespace

void GaitRangeOfMotion::CalculateTrunkMetrics(monitors::Location location, monitors::LocationSide side) {
  static const std::string kFunctionName =
      "qumo::GaitRangeOfMotion::CalculateTrunkMetrics(monitors::Location location)";
  if (monitorSet.GetValidLocations().count(location) == 0) {
    return;
  }
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(side <= monitors::Right, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword k = stridePairIndices.n_rows;
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.effectiveSampleRate;
  const arma::uword startColumn = side == monitors::Left ? 0 : 1;

  Metric shape(Metric::Code(0), Metric::Location(0));
  shape.values.zeros(k, 1);
  shape.validityFlags.zeros(k, 1);
  shape.SetLocation(location);
  const arma::vec ed = monitorSet.GetEpochDays();
  AssertCondition(!ed.is_empty(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertStridesWithin(ed.n_elem, kFunctionName);
  const arma::uvec starts = stridePairIndices.col(startColumn);
  const arma::uvec ends = stridePairIndices.col(startColumn + 2);
  shape.epochDays = arma::mat(ed.elem(starts));
  shape.times = (shape.epochDays - ed(0)) * kSecondsPerDay;

  const arma::mat q = ReadSegmentSignal(location, monitors::Orientation, 4, kFunctionName);
  const arma::mat omega = ReadSegmentSignal(location, monitors::Gyroscope, 3, kFunctionName);
  const std::string name = monitors::GetLocationString(location);
  const std::string detailsFolder = detailsPrefix + "/" + name;

  const arma::mat g = VerticalInSensorFrame(q);
  const arma::rowvec meanG = arma::mean(g, 0);
  if (meanG(0) > kGravityXWarningLimit) {
    QUMO_LOG_WARNING << "Mean gravity vector of " << name << " monitor [" << meanG(0) << ", " << meanG(1) << ", "
                     << meanG(2)
                     << "] is far from expected value of [-1,0,0]. Sensor might be placed in wrong orientation or "
                        "the wrong location.";
  }
  if (detailsFile) {
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/gravity", g);
  }

  // Statistics over each stride without its last sample, the next step.
  const auto appendStatistics = [&](const arma::vec& angle, int firstCode, bool withMean) {
    arma::mat minimum(k, 1), maximum(k, 1), mean(k, 1);
    for (arma::uword i = 0; i < k; ++i) {
      const arma::vec stride = angle.subvec(starts(i), ends(i) - 1) * kDegreesPerRadian;
      minimum(i) = stride.min();
      maximum(i) = stride.max();
      mean(i) = arma::mean(stride);
    }
    int code = firstCode;
    AppendMetric(shape, code++, minimum);
    AppendMetric(shape, code++, maximum);
    if (withMean) {
      AppendMetric(shape, code++, mean);
    }
    AppendMetric(shape, code, maximum - minimum);
  };

  // Views, not copies, of the vertical's components.
  const arma::subview_col<double> gx = g.col(0), gy = g.col(1), gz = g.col(2);
  const arma::vec coronal = arma::atan(gy / arma::sqrt(gx % gx + gz % gz));
  appendStatistics(coronal, 250, true);
  if (detailsFile) {
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/coronalAngles", coronal);
  }
  const arma::vec sagittal = arma::atan(gz / arma::sqrt(gx % gx + gy % gy));
  appendStatistics(sagittal, 254, true);
  if (detailsFile) {
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/sagittalAngles", sagittal);
  }

  // The earth-frame rate block by block, keeping only its vertical axis.
  constexpr arma::uword kBlockRows = 4096;
  arma::vec headingRate(n);
  for (arma::uword first = 0; first < n; first += kBlockRows) {
    const arma::uword last = std::min(first + kBlockRows, n) - 1;
    const arma::mat earthRate = RotateVectors(omega.rows(first, last), q.rows(first, last));
    AssertCondition(earthRate.n_cols == 3, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    headingRate.subvec(first, last) = earthRate.col(2);
  }
  const arma::vec heading = arma::cumsum(headingRate) / fs;
  // The heading drifts with the gyroscope's bias and turns over a walk; the
  // mean of two points a half stride apart removes both within the stride.
  arma::vec trend(n);
  trend.fill(arma::datum::nan);
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword count = ends(i) - starts(i) + 1;
    const double v = (heading(starts(i) + count / 4) + heading(starts(i) + 3 * count / 4)) * 0.5;
    trend.subvec(starts(i), ends(i)).fill(v);
  }
  const arma::vec transverse = heading - trend;
  appendStatistics(transverse, 258, false);
  if (detailsFile) {
    arma::vec rateTrend(n);
    if (GetKernelFilterDuration(fs, kHeadingTrendCutoff) < monitorSet.GetDuration()) {
      rateTrend = FilterKernel(headingRate, fs, kHeadingTrendCutoff);
    } else {
      rateTrend.fill(arma::mean(headingRate));
    }
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/headingRotationRate", headingRate);
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/headingRotationRateTrend", rateTrend);
    hdf::WriteH5DataSet(detailsFile, detailsFolder + "/transverseAngles", transverse);
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo
