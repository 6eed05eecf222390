#include <algorithm>
#include <cmath>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// The transverse angle of every sample of the strides from the heading rate
// (rad/s, integrated in place into the heading), NaN outside the strides.
// The heading drifts with the gyroscope's bias and turns over a walk; the
// mean of two points a half stride apart removes both within the stride.
arma::vec TransverseAngles(arma::vec& heading, const arma::uvec& starts, const arma::uvec& ends, double fs) {
  double sum = 0.0;
  for (double& value : heading) {
    sum += value;
    value = sum / fs;
  }
  const arma::uword n = heading.n_elem;
  arma::vec transverse(n);
  transverse.fill(arma::datum::nan);
  for (arma::uword i = 0; i < starts.n_elem; ++i) {
    const arma::uword count = ends(i) - starts(i) + 1;
    const double v = (heading(starts(i) + count / 4) + heading(starts(i) + 3 * count / 4)) * 0.5;
    transverse.subvec(starts(i), ends(i)).fill(v);
  }
  // The trend taken off in place.
  for (arma::uword r = 0; r < n; ++r) {
    transverse(r) = heading(r) - transverse(r);
  }
  return transverse;
}

}  // namespace

void GaitRangeOfMotion::CalculateTrunkMetrics(monitors::Location location, monitors::LocationSide side) {
  static const std::string kFunctionName =
      "qumo::GaitRangeOfMotion::CalculateTrunkMetrics(monitors::Location location)";
  if (monitorSet.GetValidLocations().count(location) == 0) {
    return;
  }
  const ScopedLog log(kFunctionName);
  AssertCondition(side <= monitors::Right, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword k = stridePairIndices.n_rows;
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.effectiveSampleRate;
  const arma::uword startColumn = side == monitors::Left ? 0 : 1;

  Metric shape(Metric::Code(0), Metric::Location(0));
  shape.values.zeros(k, 1);
  shape.validityFlags.zeros(k, 1);
  shape.SetLocation(location);
  const arma::subview_col<double> ed = ReadSegmentEpochDays(kFunctionName);
  const arma::uvec starts = stridePairIndices.col(startColumn);
  const arma::uvec ends = stridePairIndices.col(startColumn + 2);
  shape.epochDays = EpochDaysAt(ed, starts);
  shape.times = (shape.epochDays - ed(0)) * kSecondsPerDay;

  const arma::subview<double> q = ReadSegmentSignal(location, monitors::Orientation, 4, kFunctionName);
  const arma::subview<double> omega = ReadSegmentSignal(location, monitors::Gyroscope, 3, kFunctionName);
  const std::string name = monitors::GetLocationString(location);
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + name);

  // The vertical's column means for the mounting check, block by block: the
  // metrics need the vertical on the strides' rows only.
  constexpr arma::uword kBlockRows = 4096;
  arma::rowvec meanG(3, arma::fill::zeros);
  for (arma::uword first = 0; first < n; first += kBlockRows) {
    const arma::uword last = std::min(first + kBlockRows, n) - 1;
    meanG += arma::sum(VerticalInSensorFrame(q.rows(first, last)), 0);
  }
  meanG /= double(n);
  if (meanG(0) > settings.gravityXWarningLimit) {
    QUMO_LOG_WARNING << "Mean gravity vector of " << name << " monitor [" << meanG(0) << ", " << meanG(1) << ", "
                     << meanG(2)
                     << "] is far from expected value of [-1,0,0]. Sensor might be placed in wrong orientation or "
                        "the wrong location.";
  }

  // The tilt angles from views, not copies, of the vertical's components.
  const auto coronalOf = [](const arma::mat& g) -> arma::vec {
    const arma::subview_col<double> gx = g.col(0), gy = g.col(1), gz = g.col(2);
    return arma::atan(gy / arma::sqrt(gx % gx + gz % gz));
  };
  const auto sagittalOf = [](const arma::mat& g) -> arma::vec {
    const arma::subview_col<double> gx = g.col(0), gy = g.col(1), gz = g.col(2);
    return arma::atan(gz / arma::sqrt(gx % gx + gy % gy));
  };
  if (details.IsOpen()) {
    const arma::mat g = VerticalInSensorFrame(q);
    details.Write("gravity", g);
    details.Write("coronalAngles", coronalOf(g));
    details.Write("sagittalAngles", sagittalOf(g));
  }

  // Statistics over each stride without its last sample, the next step.
  // `angle(first, last)` gives the angle over those rows.
  const auto appendStatistics = [&](const auto& angle, int firstCode, bool withMean) {
    arma::mat minimum(k, 1), maximum(k, 1), mean(k, 1);
    for (arma::uword i = 0; i < k; ++i) {
      const arma::vec stride = angle(starts(i), ends(i) - 1) * kDegreesPerRadian;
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
  const auto onStrideRows = [&q](const auto& angleOf) {
    return [&q, &angleOf](arma::uword first, arma::uword last) {
      return angleOf(VerticalInSensorFrame(q.rows(first, last)));
    };
  };
  appendStatistics(onStrideRows(coronalOf), 250, true);
  appendStatistics(onStrideRows(sagittalOf), 254, true);

  // The earth-frame rate block by block, keeping only its vertical axis.
  arma::vec heading(n);
  for (arma::uword first = 0; first < n; first += kBlockRows) {
    const arma::uword last = std::min(first + kBlockRows, n) - 1;
    const arma::mat earthRate = RotateVectors(omega.rows(first, last), q.rows(first, last));
    AssertCondition(earthRate.n_cols == 3, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    heading.subvec(first, last) = earthRate.col(2);
  }
  if (details.IsOpen()) {
    arma::vec rateTrend(n);
    if (GetKernelFilterDuration(fs, settings.headingTrendCutoff) < monitorSet.GetDuration()) {
      rateTrend = FilterKernel(heading, fs, settings.headingTrendCutoff);
    } else {
      rateTrend.fill(arma::mean(heading));
    }
    details.Write("headingRotationRate", heading);
    details.Write("headingRotationRateTrend", rateTrend);
  }
  const arma::vec transverse = TransverseAngles(heading, starts, ends, fs);
  appendStatistics([&transverse](arma::uword first, arma::uword last) { return transverse.subvec(first, last); }, 258,
                   false);
  details.Write("transverseAngles", transverse);
}

}  // namespace qumo
