// Detection, first half: the sensors, the sternum gate, the lumbar
// orientation and the chain from lumbar acceleration to the filtered vertical
// velocity; the second half (postural_transitions_selection.cpp) finds the
// transitions in it.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"
#include "transitions/bias_removal.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

// Origin given with the messages raised here, including those of the two helper checks when the
// older detector calls them.
constexpr char kFindTransitionsName[] = "qumo::PosturalTransitionsAnalyzers::FindTransitions()";

constexpr double kSampleRateTolerance = 0.05;  // Hz
constexpr double kLargeGyroscopeBias = 0.5;    // rad/s, mean rate of a sternum that needs recalibration

// Each row scaled to unit length: quaternion rotation is exact only then.
arma::mat Normalised(const arma::mat& quaternions) { return arma::normalise(quaternions, 2, 1); }

// The trunk lean of every sample: the angle between the sternum sensor's x
// axis and the vertical (rad, 0 to pi/2).
arma::vec TrunkLean(const arma::mat& trunkOrientation) {
  // An empty result is the signal for "no usable sternum" that the selection steps expect.
  if (trunkOrientation.n_rows == 0) {
    return arma::vec();
  }
  // The inverse orientation carries the earth's vertical into the sensor frame, where its first
  // component is the cosine of the angle between the sensor's x axis and the vertical.
  const arma::mat up = RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(Normalised(trunkOrientation)));
  // Taking the absolute value makes an x axis pointing up or down count alike: 0.5 and -0.5 both
  // give about 1.047 rad, or 60 degrees. The clamp guards against rounding just above 1, for which
  // acos returns NaN.
  return arma::acos(arma::clamp(arma::abs(up.col(0)), 0.0, 1.0));
}

}  // namespace

double PosturalTransitionsAnalyzer::RequireLumbarAt128Hz(const std::set<monitors::Location>& valid) const {
  if (valid.count(monitors::LumbarSpine) == 0) {
    Raise(kFindTransitionsName, NEEDED_SENSOR_MISSING,
          "The algorithm for analyzing postural (sit-stand) transitions requires the lumbar sensor. This sensor could "
          "not be found in the recording file.");
  }
  const double effectiveRate = monitorSet.effectiveSampleRate;
  // Written as a negated "within tolerance" so that a NaN rate, for which each comparison is
  // false, also raises. 128.04 Hz passes, 128.06 Hz does not.
  if (!(std::abs(effectiveRate - PosturalTransitionsAnalyzer::kSampleRate) <= kSampleRateTolerance)) {
    Raise(kFindTransitionsName, INVALID_SAMPLE_RATE,
          "The algorithm for analyzing postural (sit-stand) transitions requires a sensor sample rate of 128 Hz, but "
          "this recording had a sample rate of " +
              NumberToString<double>("%3.1f", effectiveRate));
  }
  return effectiveRate;
}

bool PosturalTransitionsAnalyzer::SternumUsable(double sampleRate) {
  arma::mat acc = monitorSet.GetSensorData(monitors::Sternum, monitors::Accelerometer);
  arma::mat gyro = monitorSet.GetSensorData(monitors::Sternum, monitors::Gyroscope);
  if (monitorSet.formatV5) {
    return true;
  }
  // The mean is taken per axis before the absolute value, so back-and-forth movement cancels out
  // and a constant offset remains: an axis averaging -0.6 rad/s trips the check, one swinging
  // evenly between -2 and 2 does not.
  if (arma::any(arma::abs(arma::mean(gyro, 0)) > kLargeGyroscopeBias)) {
    QUMO_LOG_WARNING << "Excessive gyroscope bias detected in trunk monitor. Run gyroscope recalibration to correct.";
    Warn(kFindTransitionsName, outputFile, detailsFile, LARGE_BIAS,
         "A very large gyroscope bias was detected for the sensor attached to the sternum. You may want to "
         "recalibrate the gyroscopes for future recordings. Metrics for the lumbar sensor will not be calculated.");
    return false;
  }
  QUMO_LOG_DEBUG << "Removing biases from sternum";
  arma::uvec quietStart;
  arma::uvec quietStop;
  RemoveBiases(acc, gyro, sampleRate, quietStart, quietStop);
  QUMO_LOG_DEBUG << "Finished removing biases from sternum sensor data";
  return true;
}

// Runs the checks first, then the sternum gate, the lumbar orientation, the vertical acceleration,
// the still periods and the velocity, and hands the result to SelectTransitions. Each stage feeds
// the next, so the order is fixed.
void PosturalTransitionsAnalyzer::FindTransitions() {
  ScopedLog log(kFindTransitionsName);
  const PosturalTransitionsSettings settings = PosturalTransitionsSettings::Read(configFilePath);
  settings.Validate();
  const DetailsGroup details(detailsFile, detailsPrefix);

  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const bool sternumPresent = valid.count(monitors::Sternum) > 0;
  const double effectiveRate = RequireLumbarAt128Hz(valid);
  // This configured rate scales the velocity integration and the selection, and ConvertSegments
  // divides by the same one; the effective rate checked above goes to the sternum step alone.
  const double fs = monitorSet.sampleRate;
  const arma::uword n = monitorSet.GetNoSamples();
  if (n < 2) {
    Raise(kFindTransitionsName, INSUFFICIENT_RECORDING_DURATION,
          "The recording is too short for postural transition analysis.");
  }
  // Cleared after the checks above, so a run that throws in them leaves the lists of an earlier
  // run untouched.
  sitToStand.clear();
  standToSit.clear();

  QUMO_LOG_DEBUG << "Reading sternum sensor data";
  // Reset because the member may still be true from an earlier run, and the block below is skipped
  // when the sternum is absent.
  haveSternum = false;
  arma::mat trunkOrientation;
  if (sternumPresent) {
    trunkOrientation = monitorSet.GetSensorData(monitors::Sternum, monitors::Orientation);
    haveSternum = SternumUsable(effectiveRate);
  }

  const arma::mat qLumbarRecording = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Orientation);
  const arma::mat lumbarAcc = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer);
  arma::mat lumbarOrientation;
  {
    // The tracker runs whichever orientation the settings choose, so the estimate reaches the
    // details file in both cases. The block ends its lifetime before this class's requirements are
    // set again.
    OrientationTrack tracker(monitorSet);
    tracker.location = monitors::LumbarSpine;
    tracker.Estimate();
    lumbarOrientation = tracker.orientation;
  }
  // The tracker stored its own requirements.
  CheckRequirements();
  // The inputs are written before the size check below, so they are on record if that check
  // throws.
  details.Write("lumbarAcc", lumbarAcc);
  details.Write("qLumbarRecording", qLumbarRecording);
  details.Write("lumbarOrientation", lumbarOrientation);
  details.Write("trunkOrientation", trunkOrientation);

  // The orientation turns sensor axes into earth axes, the opposite direction to the inverse used
  // in TrunkLean; column 2 of the result is the vertical.
  const arma::mat aEarth =
      RotateVectors(lumbarAcc, Normalised(settings.useRecordingOrientation ? qLumbarRecording : lumbarOrientation));
  AssertCondition(aEarth.n_cols == 3 && aEarth.n_rows == n, kFindTransitionsName, INVALID_OBJECT);
  // Subtracting the mean takes out gravity together with any constant sensor offset, so no gravity
  // constant is needed: with a column mean of 9.81, a sample of 10.31 becomes 0.5 m/s2. Slower
  // drift is left to EstimateVerticalVelocity.
  const arma::vec aVertical = aEarth.col(2) - arma::mean(aEarth.col(2));
  details.Write("aVertical", aVertical);

  // Two defaults are overridden for this analysis. Both decide which still periods are found, and
  // so where the drift line is anchored and what velocity results.
  StillPeriodDetectionParameters stillParameters = GetDefaultStillPeriodDetectionParameters();
  stillParameters.minimumDuration = 0.5;
  stillParameters.accelerometerEnvelopeMax = 10.2963;
  stillPeriods.clear();
  DetectStillPeriods(monitorSet, monitors::LumbarSpine, stillPeriods, stillParameters, detailsFile);
  // One row per still period, first in column 0 and last in column 1; with none found, no dataset
  // is written.
  if (details.IsOpen() && !stillPeriods.empty()) {
    arma::mat periods(stillPeriods.size(), 2);
    for (std::size_t k = 0; k < stillPeriods.size(); ++k) {
      periods(k, 0) = stillPeriods[k].first;
      periods(k, 1) = stillPeriods[k].last;
    }
    details.Write("StillPeriods", periods);
  }
  // testType selects the trend removal, so it must already hold the current test when detection is
  // called.
  const transitions::VerticalVelocity velocity =
      transitions::EstimateVerticalVelocity(aVertical, stillPeriods, fs, testType);
  details.Write("aVerticalFiltered", velocity.aVerticalFiltered);
  details.Write("vVertical", velocity.vVertical);
  details.Write("vVerticalLp", velocity.vVerticalLp);
  details.Write("vVerticalTrend", velocity.vVerticalTrend);
  details.Write("vVerticalFiltered", velocity.vVerticalFiltered);
  // Copied to the member because the local velocity chain is gone once this method returns.
  vVerticalFiltered = velocity.vVerticalFiltered;

  // With haveSternum false an empty matrix goes in, even if an orientation was read, so a sternum
  // rejected for its bias yields no lean.
  transitions::SelectTransitions(settings, velocity, TrunkLean(haveSternum ? trunkOrientation : arma::mat()), fs,
                                 details, sitToStand, standToSit);
}

}  // namespace qumo
