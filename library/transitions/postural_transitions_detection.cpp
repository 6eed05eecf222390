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
#include "metrics/details_group.h"
#include "numeric/calculus.h"
#include "numeric/iir_filter.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"
#include "transitions/bias_removal.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

const std::string kFunctionName = "qumo::PosturalTransitionsAnalyzers::FindTransitions()";

constexpr double kSampleRate = 128.0;          // Hz, the rate the filters are made for
constexpr double kSampleRateTolerance = 0.05;  // Hz
constexpr double kLargeGyroscopeBias = 0.5;    // rad/s, mean rate of a sternum that needs recalibration

// Second-order sections [b0 b1 b2 a0 a1 a2] for 128 Hz. A: low-pass, 2 Hz
// pass band, 40 dB from 5 Hz.
const arma::mat kLowpass = {{0.003293699963212, 0.003293699963212, 0.0, 1.0, -0.9498332009584953, 0.0},
                            {1.0, -1.927873970598443, 1.0, 1.0, -1.9469497354948437, 0.9564206008849194}};
// B: the trend of a timed-up-and-go recording, 0.2 Hz pass band, 40 dB from 0.3 Hz.
const arma::mat kTrendLowpass = {
    {0.0002295518647076, 0.0002295518647076, 0.0, 1.0, -0.9962240029619958, 0.0},
    {1.0, -1.999700005446507, 1.0, 1.0, -1.9956496805150234, 0.9957071110454865},
    {1.0, -1.9998484862354167, 1.0000000000000002, 1.0, -1.9989240769517644, 0.9990203050287655}};
// C: high-pass, -1 dB at 0.1 Hz, flat from 0.2 Hz; what it removes from the
// low-passed velocity is the five-times test's trend.
const arma::mat kTrendHighpass = {{0.99308535664895, -0.99308535664895, 0.0, 1.0, -0.995720844819872, 0.0},
                                  {1.0, -2.0, 1.0, 1.0, -1.993067030535042, 0.993085356648995},
                                  {1.0, -2.0, 1.0, 1.0, -1.997334820343923, 0.99735318569991}};

// Each row scaled to unit length: quaternion rotation is exact only then.
arma::mat Normalised(const arma::mat& quaternions) { return arma::normalise(quaternions, 2, 1); }

// The trunk lean of every sample: the angle between the sternum sensor's x
// axis and the vertical (rad, 0 to pi/2).
arma::vec TrunkLean(const arma::mat& trunkOrientation) {
  if (trunkOrientation.n_rows == 0) {
    return arma::vec();
  }
  const arma::mat up = RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(Normalised(trunkOrientation)));
  return arma::acos(arma::clamp(arma::abs(up.col(0)), 0.0, 1.0));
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

void PosturalTransitionsAnalyzer::FindTransitions() {
  ScopedLog log(kFunctionName);
  const PosturalTransitionsSettings settings = PosturalTransitionsSettings::Read(configFilePath);
  settings.Validate();
  const DetailsGroup details(detailsFile, detailsPrefix);

  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const bool sternumPresent = valid.count(monitors::Sternum) > 0;
  if (valid.count(monitors::LumbarSpine) == 0) {
    Raise(kFunctionName, NEEDED_SENSOR_MISSING,
          "The algorithm for analyzing postural (sit-stand) transitions requires the lumbar sensor. This sensor could "
          "not be found in the recording file.");
  }
  const double effectiveRate = monitorSet.effectiveSampleRate;
  if (!(std::abs(effectiveRate - kSampleRate) <= kSampleRateTolerance)) {
    Raise(kFunctionName, INVALID_SAMPLE_RATE,
          "The algorithm for analyzing postural (sit-stand) transitions requires a sensor sample rate of 128 Hz, but "
          "this recording had a sample rate of " +
              NumberToString<double>("%3.1f", effectiveRate));
  }
  const double fs = monitorSet.sampleRate;
  const arma::uword n = monitorSet.GetNoSamples();
  if (n < 2) {
    Raise(kFunctionName, INSUFFICIENT_RECORDING_DURATION,
          "The recording is too short for postural transition analysis.");
  }
  sitToStand.clear();
  standToSit.clear();

  QUMO_LOG_DEBUG << "Reading sternum sensor data";
  haveSternum = false;
  arma::mat trunkOrientation;
  if (sternumPresent) {
    trunkOrientation = monitorSet.GetSensorData(monitors::Sternum, monitors::Orientation);
    arma::mat acc = monitorSet.GetSensorData(monitors::Sternum, monitors::Accelerometer);
    arma::mat gyro = monitorSet.GetSensorData(monitors::Sternum, monitors::Gyroscope);
    if (monitorSet.formatV5) {
      haveSternum = true;
    } else if (arma::any(arma::abs(arma::mean(gyro, 0)) > kLargeGyroscopeBias)) {
      QUMO_LOG_WARNING << "Excessive gyroscope bias detected in trunk monitor. Run gyroscope recalibration to correct.";
      Warn(kFunctionName, outputFile, detailsFile, LARGE_BIAS,
           "A very large gyroscope bias was detected for the sensor attached to the sternum. You may want to "
           "recalibrate the gyroscopes for future recordings. Metrics for the lumbar sensor will not be calculated.");
    } else {
      QUMO_LOG_DEBUG << "Removing biases from sternum";
      arma::uvec quietStart;
      arma::uvec quietStop;
      RemoveBiases(acc, gyro, effectiveRate, quietStart, quietStop);
      QUMO_LOG_DEBUG << "Finished removing biases from sternum sensor data";
      haveSternum = true;
    }
  }

  const arma::mat qLumbarRecording = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Orientation);
  const arma::mat lumbarAcc = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer);
  arma::mat lumbarOrientation;
  {
    OrientationTrack tracker(monitorSet);
    tracker.location = monitors::LumbarSpine;
    tracker.Estimate();
    lumbarOrientation = tracker.orientation;
  }
  // The tracker stored its own requirements.
  CheckRequirements();
  details.Write("lumbarAcc", lumbarAcc);
  details.Write("qLumbarRecording", qLumbarRecording);
  details.Write("lumbarOrientation", lumbarOrientation);
  details.Write("trunkOrientation", trunkOrientation);

  const arma::mat aEarth =
      RotateVectors(lumbarAcc, Normalised(settings.useRecordingOrientation ? qLumbarRecording : lumbarOrientation));
  AssertCondition(aEarth.n_cols == 3 && aEarth.n_rows == n, kFunctionName, INVALID_OBJECT);
  const arma::vec aVertical = aEarth.col(2) - arma::mean(aEarth.col(2));
  details.Write("aVertical", aVertical);

  StillPeriodDetectionParameters stillParameters = GetDefaultStillPeriodDetectionParameters();
  stillParameters.minimumDuration = 0.5;
  stillParameters.accelerometerEnvelopeMax = 10.2963;
  stillPeriods.clear();
  DetectStillPeriods(monitorSet, monitors::LumbarSpine, stillPeriods, stillParameters, detailsFile);
  if (details.IsOpen() && !stillPeriods.empty()) {
    arma::mat periods(stillPeriods.size(), 2);
    for (std::size_t k = 0; k < stillPeriods.size(); ++k) {
      periods(k, 0) = stillPeriods[k].first;
      periods(k, 1) = stillPeriods[k].last;
    }
    details.Write("StillPeriods", periods);
  }
  const arma::vec aVerticalFiltered = RemoveDrift(aVertical, stillPeriods);
  details.Write("aVerticalFiltered", aVerticalFiltered);

  arma::vec vVertical(n, arma::fill::zeros);
  vVertical.tail(n - 1) = CumTrapz(aVerticalFiltered) / fs;
  details.Write("vVertical", vVertical);
  const arma::vec vVerticalLp = sosfiltfilt(kLowpass, vVertical);
  details.Write("vVerticalLp", vVerticalLp);
  const arma::vec vVerticalTrend = testType == 1 ? sosfiltfilt(kTrendLowpass, vVertical)
                                                 : arma::vec(vVerticalLp - sosfiltfilt(kTrendHighpass, vVerticalLp));
  details.Write("vVerticalTrend", vVerticalTrend);
  vVerticalFiltered = vVerticalLp - vVerticalTrend;
  details.Write("vVerticalFiltered", vVerticalFiltered);

  SelectTransitions(settings, vVertical, vVerticalTrend, TrunkLean(haveSternum ? trunkOrientation : arma::mat()), fs);
}

}  // namespace qumo
