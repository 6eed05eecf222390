// The classic sway analysis of one trunk sensor (lumbar spine or sternum) in
// quiet standing: the accelerometer is turned to gravity, trimmed by the
// trial's delays, low-passed at 3.5 Hz, checked for a loss of balance and
// detrended, and reduced to the classic sway measures of sway_measures.h,
// collected in one record. Reorient also serves the postural-adjustment and
// head-movement analyses.
//
// Axis convention of the accelerometer matrix (N x 3, m/s2, sensor axes):
// column 1 is the medial-lateral channel, column 2 the anterior-posterior
// channel and column 0 the vertical channel.
#pragma once

#include <armadillo>
#include <memory>
#include <vector>

#include "recording/location.h"
#include "recording/still_periods.h"

namespace H5 {
class H5File;
}

namespace qumo::sway {

// The results of AnalyzeSwayData. Triples are (combined, medial-lateral,
// anterior-posterior); values from the accelerations are in m/s2 units,
// stabilogram values in degrees, ellipse rotations in radians.
struct analysisResults {
  double duration = 0.0;       // s, (N' - 1) / sampleRate of the trimmed signal
  arma::mat stabilogramAngle;  // N' x 2 inclination angles (coronal, sagittal), mean removed
  double angleEllipseA = 0.0;
  double angleEllipseB = 0.0;
  double angleEllipseBeta = 0.0;
  double angleEllipseArea = 0.0;
  double angleRms = 0.0;
  double angleRmsML = 0.0;
  double angleRmsAP = 0.0;
  arma::mat stabilogramAcceleration;  // N' x 2 processed accelerations (ML, AP)
  double accEllipseA = 0.0;
  double accEllipseB = 0.0;
  double accEllipseBeta = 0.0;
  double accEllipseArea = 0.0;
  double accRms = 0.0;
  double accRmsML = 0.0;
  double accRmsAP = 0.0;
  double meanVelocity = 0.0;
  double meanVelocityML = 0.0;
  double meanVelocityAP = 0.0;
  double pathLength = 0.0;
  double pathLengthML = 0.0;
  double pathLengthAP = 0.0;
  double range = 0.0;
  double rangeML = 0.0;
  double rangeAP = 0.0;
  double jerk = 0.0;
  double jerkML = 0.0;
  double jerkAP = 0.0;
  double cFreq = 0.0;
  double cFreqML = 0.0;
  double cFreqAP = 0.0;
  double freqD = 0.0;
  double freqDML = 0.0;
  double freqDAP = 0.0;
};

// The 33 values of the record in the order of the legacy metrics 144 to 176:
// duration, the angle ellipse and RMS, the acceleration ellipse and RMS,
// velocity, path length, range, jerk, centroidal frequency, dispersion.
arma::vec LegacyValues(const analysisResults& results);

// Rotates the three channels (equal lengths N) so that their mean over a
// reference segment points along the vertical channel: first about the
// medial-lateral axis by atan(mAP / mV), then about the anterior-posterior
// axis by atan(mML / sqrt(mAP^2 + mV^2)). The reference segment is the
// longest still period (the earliest of equal ones) when it lasts more than
// `sampleRate` samples, else the first three seconds (or the whole signal),
// with a warning log line. With a negative vertical mean the segment's result
// has means (0, 0, -|m|); a positive one is rotated by the same formulas (the
// callers fix the sign). Returns [ml', ap', v'']. Throws INVALID_ARGUMENT for
// empty or unequal channels or a still period outside them.
arma::mat Reorient(const arma::vec& ml, const arma::vec& ap, const arma::vec& v, double sampleRate,
                   std::vector<StillPeriod> stillPeriods);

// Compares the sample standard deviations of three consecutive thirds of the
// medial-lateral signal (t = round(n / 3) - 1 samples each, the rest
// ignored); when the largest exceeds five times the smallest, the warning
// EXCESSIVE_MOVEMENT_DURING_SWAY is logged and written to `outputFile` (may be
// empty). Never throws for a loss of balance; fewer than 5 samples throw
// INVALID_ARGUMENT.
void CheckForFalls(const arma::vec& accML, const std::shared_ptr<H5::H5File> outputFile);

// The whole classic analysis of an N x 3 accelerometer (see the axis
// convention above) at `sampleRate` (Hz, the configured rate) into `results`.
// `startDelay` and `endDelay` (s) trim the signal after the optional
// reorientation (still periods index the untrimmed signal). Returns 0.
// Throws INVALID_ARGUMENT for fewer than three columns or delays that are
// negative or leave no sample, and INSUFFICIENT_RECORDING_DURATION, giving
// the duration, when the trimmed signal is too short for the measures (fewer
// than 6 samples or no frequency bin between 0.15 and 3.5 Hz).
int AnalyzeSwayData(const arma::mat& accelerometer, double sampleRate, const std::shared_ptr<H5::H5File> outputFile,
                    analysisResults& results, bool reorientMonitor, std::vector<StillPeriod> stillPeriods,
                    double startDelay, double endDelay);

// Opens the recording on its own (whole recording), requires the sensor at
// `location` with accelerometer, gyroscope and orientation at 128 Hz, accepts
// only Lumbar Spine and Sternum (INVALID_ARGUMENT otherwise, after the
// requirement check), finds still periods and runs AnalyzeSwayData. Returns
// its result; every failure is thrown as qumo::Message.
int AnalyzeSwayFile(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> outputFile,
                    analysisResults& results, bool reorientMonitor, double startDelay, double endDelay,
                    monitors::Location location);

}  // namespace qumo::sway
