// Still-pose calibration of one joint: both sensors are calibrated from a
// still posture held near the start of a recording. The still periods of
// each sensor are found and intersected, the longest common one is chosen,
// the orientations must have settled at its end, and each sensor's mean
// orientation over it goes to the one-pose sensor-to-segment calibration.
#pragma once

#include <armadillo>
#include <memory>
#include <vector>

#include "orientation/joint_model.h"
#include "recording/still_periods.h"

namespace H5 {
class H5File;
}

namespace qumo::Kinovar {

// Calibrates both sensors of the joint from the records' accelerometer,
// gyroscope and orientation at `sampleRate` Hz. With a details file the
// still-period signals go below "/Processed/Joint Angles/<joint>/Proximal/"
// and ".../Distal/", and the chosen period's first and last sample to the
// attributes "Calibration Start" and "Calibration End" of the joint's group.
// `outputFile` is not used. Throws MISSING_STILL_PERIOD, with a text telling
// that the joint's angles will be unavailable, when no usable common still
// period is found.
void IPoseCalibration(const JointInfo& info, const SensorData& dataProximal, const SensorData& dataDistal,
                      bool alternativeSensorLocations, double sampleRate, std::shared_ptr<H5::H5File> outputFile,
                      arma::vec& qEarthLabProximal, arma::vec& qSegmentSensorProximal, arma::vec& qEarthLabDistal,
                      arma::vec& qSegmentSensorDistal, std::shared_ptr<H5::H5File> detailsFile);

// The intersections of two time-ordered lists of still periods, in time order.
std::vector<StillPeriod> CommonStillPeriods(const std::vector<StillPeriod>& proximal,
                                            const std::vector<StillPeriod>& distal);

// Index of the longest period (last - first); the earliest of equally long
// ones. The list must not be empty.
std::size_t LongestStillPeriod(const std::vector<StillPeriod>& periods);

// Component-wise mean of orientation rows first to last (inclusive), each
// row first turned into the hemisphere of row `first` (q and -q are one
// rotation). Not normalised.
arma::vec MeanOrientation(const arma::mat& orientation, arma::uword first, arma::uword last);

}  // namespace qumo::Kinovar
