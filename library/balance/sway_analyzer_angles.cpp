// The sway angles: per trunk sensor, the coronal and sagittal tilt of the
// measured vertical about the trial's mean vertical, once from the low-passed
// accelerometer (inclinometer angles) and once from the estimated
// orientation, each with its slow trend removed.
#include <cmath>
#include <string>

#include "balance/sway_analyzer.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/fir_filter.h"
#include "numeric/kernel_filter.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr char kAnglesFunction[] = "qumo::SwayAnalyzer::CalculateSwayAngles()";
// Below this angle between the sensor's z axis and the mean vertical the
// horizontal frame is undefined.
constexpr double kSmallestFrameAngle = 0.5;  // degrees

// Coronal and sagittal angles (degrees) of rows pointing roughly up, about
// the frame of their mean vertical g: column 0 the tilt toward w = g x v,
// column 1 toward v, the part of the sensor's z axis across g.
arma::mat VerticalAngles(const arma::mat& up, const std::string& locationName, const std::string& source) {
  const arma::vec m = arma::mean(up, 0).t();
  const double length = arma::norm(m);
  if (!(length > 0.0)) {
    Raise(kAnglesFunction, INVALID_OBJECT,
          "The mean vertical of the " + source + " at " + locationName + " has no length.");
  }
  const arma::vec g = m / length;
  const arma::vec z{0.0, 0.0, 1.0};
  arma::vec v = z - arma::dot(z, g) * g;
  if (!(arma::norm(v) > std::sin(kSmallestFrameAngle * kRadiansPerDegree))) {
    Raise(kAnglesFunction, INVALID_OBJECT,
          "The z axis of the sensor at " + locationName + " lies within " +
              NumberToString("%.1f", kSmallestFrameAngle) + " degrees of the mean vertical of the " + source +
              "; the sway directions are undefined.");
  }
  v /= arma::norm(v);
  const arma::vec w = arma::normalise(arma::cross(g, v));
  const arma::vec rowNorms = arma::sqrt(arma::sum(arma::square(up), 1));
  const arma::vec vertical = (up * g) / rowNorms;
  const arma::vec towardV = (up * v) / rowNorms;
  const arma::vec towardW = (up * w) / rowNorms;
  arma::mat angles(up.n_rows, 2);
  for (arma::uword i = 0; i < up.n_rows; ++i) {
    angles(i, 0) = std::atan2(vertical(i), towardW(i)) * kDegreesPerRadian;
    angles(i, 1) = -std::atan2(vertical(i), towardV(i)) * kDegreesPerRadian;
  }
  return angles;
}

}  // namespace

void SwayAnalyzer::CalculateSwayAngles() {
  const arma::uword n = monitorSet.GetNoSamples();
  if (n == 0) {
    Raise(kAnglesFunction, outputFile, detailsFile, INSUFFICIENT_RECORDING_DURATION,
          "The analysis segment holds no samples.");
  }
  // The effective rate rounded, not truncated: 127.9999 Hz is 128 Hz.
  const double fs = std::round(monitorSet.effectiveSampleRate);
  const double trendDuration = GetKernelFilterDuration(fs, settings.trendCutoff);
  for (const monitors::Location sensor : swayLocations) {
    const std::string locationName = monitors::GetLocationString(sensor);
    const arma::mat acc =
        FilterLowpass(monitorSet.GetSensorData(sensor, monitors::Accelerometer), fs, settings.inclinometerCutoff);
    const arma::mat inclinometer = VerticalAngles(acc, locationName, "accelerometer");

    arma::mat q;
    {
      OrientationTrack track(monitorSet);
      track.location = sensor;
      track.Estimate();
      q = track.orientation;
    }
    // The tracker stored its own requirements; the next reads need ours.
    CheckRequirements();
    const DetailsGroup group(detailsFile, detailsPrefix + "/Locations/" + locationName);
    group.Write("orientationSmoothed", q);
    arma::mat orientationAngles(n, 2);
    if (q.has_nan()) {
      // NaN angles, not zeros: zeros would pass as a perfectly still subject.
      orientationAngles.fill(arma::datum::nan);
    } else {
      q.col(0) *= -1.0;  // earth to sensor
      const arma::mat up = RotateVectors(arma::repmat(arma::rowvec{0.0, 0.0, 1.0}, n, 1), q);
      orientationAngles = VerticalAngles(up, locationName, "orientation");
    }

    arma::mat trendInclinometer(n, 2, arma::fill::zeros);
    arma::mat trendOrientation(n, 2, arma::fill::zeros);
    if (monitorSet.GetDuration() > trendDuration) {
      trendInclinometer = FilterKernel(inclinometer, fs, settings.trendCutoff);
      trendOrientation = FilterKernel(orientationAngles, fs, settings.trendCutoff);
    }
    const arma::mat filteredInclinometer = inclinometer - trendInclinometer;
    const arma::mat filteredOrientation = orientationAngles - trendOrientation;
    swayAngles[sensor] = filteredOrientation;
    inclinometerAngles[sensor] = filteredInclinometer;
    trendAngles[sensor] = trendOrientation;

    if (group.IsOpen()) {
      group.Attribute("percentUndisturbed", 100.0 * static_cast<double>(iUndisturbed.n_elem) / static_cast<double>(n));
      group.Write("swayAngles", arma::mat(filteredOrientation.rows(iUndisturbed)));
      group.Write("inclinometerAngles", arma::mat(filteredInclinometer.rows(iUndisturbed)));
      group.Write("trendAngles", arma::mat(trendOrientation.rows(iUndisturbed)));
      group.Write("swayAnglesInclinometer", inclinometer);
      group.Write("swayAnglesOrientationSmoothed", orientationAngles);
      group.Write("swayAnglesInclinometerFiltered", filteredInclinometer);
      group.Write("swayAnglesOrientationSmoothedFiltered", filteredOrientation);
      group.Write("swayAnglesInclinometerTrend", trendInclinometer);
      group.Write("swayAnglesOrientationSmoothedTrend", trendOrientation);
      group.Write("swayAnglesAcceleration", arma::mat(inclinometer - orientationAngles));
    }
  }
}

}  // namespace qumo
