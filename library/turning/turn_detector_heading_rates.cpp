// The heading-rate stages of the turn detector, and the heading rates of
// every sensor for the details file.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "numeric/quaternion.h"
#include "numeric/statistics.h"
#include "recording/monitor_set.h"
#include "turning/turn_detector.h"

namespace qumo {

namespace {

// The largest standard deviation of the columns, one column at a time so
// that no copy of the whole signal is made.
double LargestColumnDeviation(const arma::subview<double>& signal) {
  double largest = -arma::datum::inf;
  for (arma::uword c = 0; c < signal.n_cols; ++c) largest = std::max(largest, arma::stddev(signal.col(c)));
  return largest;
}

}  // namespace

void TurnDetector::CalculateHeadingRotationRates() {
  const std::string name = "qumo::TurnDetector::CalculateHeadingRotationRates()";
  AssertCondition(!locations.empty(), name, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword n = monitorSet.GetNoSamples();
  arma::mat rates(n, locations.size(), arma::fill::zeros);
  std::string locationText;
  arma::uword used = 0;
  for (std::size_t k = 0; k < locations.size(); ++k) {
    const monitors::Location location = locations[k];
    AssertCondition(monitorSet.IncludesMonitorLocation(location), name, outputFile, detailsFile, INVALID_OBJECT);
    locationText += (locationText.empty() ? "" : ",") + monitors::GetLocationString(location);
    // Read in place: only the heading rate of each sensor is made day-long.
    const arma::subview<double> gyroscope = monitorSet.ViewSensorData(location, monitors::Gyroscope);
    if (!gyroscope.is_finite()) {
      QUMO_LOG_WARNING << name
                       << " - Some of the gyroscope data in the sensor file were not finite. Cannot perform turn "
                          "analysis.";
      continue;
    }
    // A sensor lying still tells nothing of the trunk's heading.
    if (gyroscope.n_rows < 2 || LargestColumnDeviation(gyroscope) < settings_.stillSensorDeviation) {
      continue;
    }
    const arma::subview<double> orientation = monitorSet.ViewSensorData(location, monitors::Orientation);
    if (!orientation.is_finite()) {
      QUMO_LOG_WARNING << name
                       << " - Some of the orientation estimates in the sensor file were not finite. Cannot perform "
                          "turn analysis.";
      continue;
    }
    const arma::vec vertical = RotatedComponent(gyroscope, arma::rowvec(), orientation, 2);
    if (std::abs(arma::median(vertical)) > settings_.biasLimit) {
      QUMO_LOG_WARNING << "Sensor had a very large median heading rotation rate. The gyroscope probably had a large "
                          "bias on it.";
      continue;
    }
    rates.col(k) = vertical;
    ++used;
  }
  if (used > 0) {
    // Divided in place: the same quotients without a second day-long array.
    headingRotationRate = arma::sum(rates, 1);
    headingRotationRate /= static_cast<double>(used);
  } else {
    QUMO_LOG_WARNING << "None of the sensor data was usable for calculating the vertical rotational rate.";
    headingRotationRate.zeros(n);
  }
  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Attribute("locations", locationText, true);
  root.Write("headingRotationRates", rates);
  root.Write("headingRotationRate", headingRotationRate);
  if (root.IsOpen()) {
    root.Write("epochDays", monitorSet.GetEpochDays());
  }
}

void TurnDetector::LowpassFilterRotationalRate() {
  const std::string name = "qumo::TurnDetector::LowpassFilterRotationalRate()";
  AssertCondition(!locations.empty() && !headingRotationRate.is_empty(), name, outputFile, detailsFile, INVALID_OBJECT);
  // Emptied first: copies of an earlier, longer run must not reach the search.
  headingRotationRateSmoothed.reset();
  headingRotationRateForEdges.reset();
  const double fs = monitorSet.sampleRate;
  const double duration = static_cast<double>(monitorSet.GetNoSamples()) / fs;
  if (duration < settings_.minimumDuration) {
    QUMO_LOG_DEBUG << "Signal duration (" << duration << ") was less than 3.0 s. Cannot detect turns.";
    return;
  }
  headingRotationRateSmoothed = FilterKernel(headingRotationRate, fs, settings_.smoothingCutoff);
  headingRotationRateForEdges = FilterKernel(headingRotationRate, fs, settings_.edgeCutoff);
  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Attribute("cutoffFrequency", settings_.smoothingCutoff);
  root.Write("headingRotationRateSmoothed", headingRotationRateSmoothed);
  root.Write("headingRotationRateForEdges", headingRotationRateForEdges);
}

void TurnDetector::EstimateYawUnwrapped() {
  AssertCondition(!locations.empty() && !headingRotationRate.is_empty(), "qumo::TurnDetector::EstimateYawUnwrapped()",
                  outputFile, detailsFile, INVALID_OBJECT);
  // Rectangles: the first heading is the first rate over the rate, not zero.
  // Divided in place: the same quotients without a second day-long array.
  yawUnwrapped = arma::cumsum(headingRotationRate);
  yawUnwrapped /= monitorSet.sampleRate;
  DetailsGroup(detailsFile, detailsPrefix).Write("yawUnwrapped", yawUnwrapped);
}

void WriteMonitorHeadingRates(monitors::MonitorSet& ms, std::shared_ptr<H5::H5File> detailsFile) {
  const ScopedLog log("qumo::WriteMonitorHeadingRates()");
  if (!detailsFile) {
    return;
  }
  // Every entry is optional: the rates are a diagnostic, and one sensor
  // without orientation must not stop the analysis that asked for them.
  std::vector<monitors::Requirement> requirements;
  const std::set<monitors::Location> locations = ms.GetLocations();
  for (const monitors::Location location : locations) {
    monitors::Requirement requirement;
    requirement.optional = true;
    requirement.location = location;
    requirement.gyroscope = true;
    requirement.orientation = true;
    requirements.push_back(requirement);
  }
  ms.CheckRequirements(requirements);
  const std::set<monitors::Location> valid = ms.GetValidLocations();
  for (const monitors::Location location : locations) {
    const std::string locationName = monitors::GetLocationString(location);
    if (valid.count(location) == 0) {
      QUMO_LOG_WARNING << "No heading rate for the sensor at " << locationName
                       << ": its gyroscope or orientation is not usable.";
      continue;
    }
    try {
      const arma::subview<double> gyroscope = ms.ViewSensorData(location, monitors::Gyroscope);
      const arma::vec vertical =
          RotatedComponent(gyroscope, arma::rowvec(), ms.ViewSensorData(location, monitors::Orientation), 2);
      const arma::vec smoothed = FilterKernel(vertical, ms.sampleRate, 1.0);
      const DetailsGroup group(detailsFile, "/Algorithms/Heading Rates/" + locationName);
      group.Write("rotationalRateVertical", vertical);
      group.Write("rotationalRateVerticalSmoothed", smoothed);
    } catch (const Message& message) {
      QUMO_LOG_WARNING << "No heading rate for the sensor at " << locationName << ": " << message.specificMessage;
    }
  }
}

}  // namespace qumo
