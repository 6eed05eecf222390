/*
 * Reduces the accelerometer signal of one trunk sensor to a record of sway measures. The file
 * entry point checks the sensor, reads its data and finds still periods, then passes them to the
 * matrix entry point, which callers can also use directly. That one optionally turns the channels
 * to gravity, trims, filters, fixes signs, looks for a fall and detrends before it fills the
 * caller's record. The order matters, because still periods index the untrimmed signal and each
 * step works on the output of the one before.
 */
#include "balance/sway_analysis.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "balance/sway_measures.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "numeric/calculus.h"
#include "numeric/fir_filter.h"
#include "numeric/statistics.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo::sway {

namespace {

constexpr double kLowpassCutoff = 3.5;      // Hz
constexpr double kFallbackReference = 3.0;  // s of signal when no still period serves
constexpr double kFallRatio = 5.0;          // spread of one third over another
constexpr arma::uword kFewestSamples = 6;   // the fall check's thirds need two samples each

// First and last sample of the segment whose mean defines the vertical.
void ReferenceSegment(const std::vector<StillPeriod>& stillPeriods, double sampleRate, arma::uword n,
                      std::int64_t& first, std::int64_t& last) {
  // The strict comparison keeps the earliest of equally long periods. Lengths are taken in 64 bits
  // so that the subtraction does not depend on the width of the index type.
  const StillPeriod* longest = nullptr;
  for (const StillPeriod& period : stillPeriods) {
    if (longest == nullptr || static_cast<std::int64_t>(period.last) - period.first >
                                  static_cast<std::int64_t>(longest->last) - longest->first) {
      longest = &period;
    }
  }
  // Both ends belong to the period, hence the + 1: at 128 Hz a period from 0 to 127 has 128
  // samples and is refused, while 0 to 128 is accepted. Only the longest period is tried. Its end
  // is not compared with the signal here; Reorient does that.
  if (longest != nullptr &&
      static_cast<double>(static_cast<std::int64_t>(longest->last) - longest->first + 1) > sampleRate &&
      longest->first >= 0) {
    first = longest->first;
    last = longest->last;
    return;
  }
  QUMO_LOG_WARNING << "Could not find still period in data for sensor orientation. Using initial part of recording "
                      "instead.";
  // At 128 Hz three seconds are 384 samples, so a signal of 1000 samples gives 0 to 383 and one of
  // 200 samples gives 0 to 199.
  const double length = std::min(static_cast<double>(n), kFallbackReference * sampleRate);
  first = 0;
  last = static_cast<std::int64_t>(length - 1.0);
}

}  // namespace

// The position is the contract: element i holds metric 144 + i, so meanVelocity at index 15 is
// metric 159. A value inserted or moved here shifts the meaning of those after it. The two
// stabilogram matrices are not part of the list.
arma::vec LegacyValues(const analysisResults& r) {
  return {r.duration,       r.angleEllipseA,  r.angleEllipseB,  r.angleEllipseBeta, r.angleEllipseArea,
          r.angleRms,       r.angleRmsML,     r.angleRmsAP,     r.accEllipseA,      r.accEllipseB,
          r.accEllipseBeta, r.accEllipseArea, r.accRms,         r.accRmsML,         r.accRmsAP,
          r.meanVelocity,   r.meanVelocityML, r.meanVelocityAP, r.pathLength,       r.pathLengthML,
          r.pathLengthAP,   r.range,          r.rangeML,        r.rangeAP,          r.jerk,
          r.jerkML,         r.jerkAP,         r.cFreq,          r.cFreqML,          r.cFreqAP,
          r.freqD,          r.freqDML,        r.freqDAP};
}

arma::mat Reorient(const arma::vec& ml, const arma::vec& ap, const arma::vec& v, double sampleRate,
                   std::vector<StillPeriod> stillPeriods) {
  static const std::string kFunctionName = "qumo::sway::Reorient";
  const arma::uword n = ml.n_elem;
  if (n == 0 || ap.n_elem != n || v.n_elem != n) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The three channels must hold the same, non-zero number of samples.");
  }
  std::int64_t first = 0;
  std::int64_t last = 0;
  ReferenceSegment(stillPeriods, sampleRate, n, first, last);
  // The range must be known to be valid before the indices are converted to unsigned below, where
  // a negative one would turn into a huge position.
  if (first < 0 || last < first || last >= static_cast<std::int64_t>(n)) {
    Raise(kFunctionName, INVALID_ARGUMENT,
          "The reference segment " + std::to_string(first) + " to " + std::to_string(last) +
              " lies outside the signal of " + std::to_string(n) + " samples.");
  }
  const arma::span segment(static_cast<arma::uword>(first), static_cast<arma::uword>(last));
  const double mML = arma::mean(ml(segment));
  const double mAP = arma::mean(ap(segment));
  const double mV = arma::mean(v(segment));
  // Both angles come from the segment's means, while the rotations apply to the whole channels.
  // The root is the length that the first rotation leaves on the vertical, so a1 can be computed
  // before that rotation is done.
  const double a1 = std::atan(mML / std::sqrt(mAP * mAP + mV * mV));
  const double a2 = std::atan(mAP / mV);
  // Example with means ML 12, AP 3 and V -4: cos(a2) is 0.8 and sin(a2) is -0.6, so the mean of
  // ap1 is 2.4 - 2.4 = 0 and that of v1 is -3.2 - 1.8 = -5.
  const arma::vec ap1 = ap * std::cos(a2) + v * std::sin(-a2);
  const arma::vec v1 = v * std::cos(a2) - ap * std::sin(-a2);
  // The second turn has to start from v1, not v. Continuing the example, cos(a1) is 5/13 and
  // sin(a1) is 12/13, so the mean of ml2 is 60/13 - 60/13 = 0 and that of v2 is -25/13 - 144/13 =
  // -13, the full length of the mean vector.
  const arma::vec ml2 = ml * std::cos(a1) - v1 * std::sin(-a1);
  const arma::vec v2 = v1 * std::cos(a1) + ml * std::sin(-a1);
  return arma::join_rows(ml2, ap1, v2);
}

void CheckForFalls(const arma::vec& accML, const std::shared_ptr<H5::H5File> outputFile) {
  static const std::string kFunctionName =
      "sway::CheckForFalls(vec &accML,const std::shared_ptr<H5::H5File> outputFile)";
  const arma::uword n = accML.n_elem;
  // With 4 samples t would be 0 and the unsigned t - 1 below would wrap; 5 samples give t = 1.
  if (n < 5) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The fall check needs at least 5 samples, not " + std::to_string(n) + ".");
  }
  // Example: 300 samples give t = 99, so the parts are 0 to 98, 99 to 197 and 198 to 296, and the
  // last three samples are not used.
  const auto t = static_cast<arma::uword>(std::lround(static_cast<double>(n) / 3.0) - 1);
  const double s1 = StandardDeviation(accML.subvec(0, t - 1));
  const double s2 = StandardDeviation(accML.subvec(t, 2 * t - 1));
  const double s3 = StandardDeviation(accML.subvec(2 * t, 3 * t - 1));
  // Comparing every pair in both directions avoids a division, so a part with zero spread needs no
  // special case. Spreads of 0.02, 0.03 and 0.11 warn because 0.11 exceeds 5 * 0.02, while three
  // flat parts do not.
  if (s1 > kFallRatio * s2 || s1 > kFallRatio * s3 || s2 > kFallRatio * s1 || s2 > kFallRatio * s3 ||
      s3 > kFallRatio * s1 || s3 > kFallRatio * s2) {
    Warn(kFunctionName, outputFile, nullptr, EXCESSIVE_MOVEMENT_DURING_SWAY,
         "Loss of balance or excessive movement detected during trial.");
  }
}

int AnalyzeSwayData(const arma::mat& accelerometer, double sampleRate, const std::shared_ptr<H5::H5File> outputFile,
                    analysisResults& results, bool reorientMonitor, std::vector<StillPeriod> stillPeriods,
                    double startDelay, double endDelay) {
  static const std::string kFunctionName = "qumo::sway::AnalyzeSwayData";
  if (accelerometer.n_cols < 3) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The accelerometer needs three columns.");
  }
  arma::vec ml = accelerometer.col(1);
  arma::vec ap = accelerometer.col(2);
  arma::vec v = accelerometer.col(0);
  if (reorientMonitor) {
    const arma::mat turned = Reorient(ml, ap, v, sampleRate, stillPeriods);
    ml = turned.col(0);
    ap = turned.col(1);
    v = turned.col(2);
  }
  // The count is held as a double so that delays longer than the signal give a negative last
  // sample instead of wrapping.
  const double n = static_cast<double>(accelerometer.n_rows);
  const double firstSample = startDelay * sampleRate;
  const double lastSample = n - endDelay * sampleRate - 1.0;
  // The conditions are written as negated comparisons so that a NaN delay or rate fails them too.
  // They must hold before the conversion to unsigned indices.
  if (!(startDelay >= 0.0) || !(endDelay >= 0.0) || !(lastSample >= 0.0) || !(firstSample <= lastSample) ||
      !(lastSample < n)) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The start and end delays leave no samples to analyse.");
  }
  // Example: 3840 rows at 128 Hz with delays of 1 s each keep samples 128 to 3711, which is 3584
  // samples and a duration of 3583 / 128 = 27.992 s. Fractional positions are cut down to whole
  // samples.
  const auto first = static_cast<arma::uword>(firstSample);
  const auto last = static_cast<arma::uword>(lastSample);
  const arma::uword kept = last - first + 1;
  const double duration = static_cast<double>(kept - 1) * (1.0 / sampleRate);
  if (kept < kFewestSamples || !HasFrequencyBand(kept, sampleRate)) {
    Raise(kFunctionName, INSUFFICIENT_RECORDING_DURATION,
          "The trimmed sway signal of " + NumberToString("%.3f s", duration) + " is too short for the sway measures.");
  }
  ml = ml.subvec(first, last);
  ap = ap.subvec(first, last);
  v = v.subvec(first, last);
  results.duration = duration;

  // Filtering after the trim keeps the discarded samples from influencing the result.
  ml = FilterLowpass(ml, sampleRate, kLowpassCutoff);
  ap = FilterLowpass(ap, sampleRate, kLowpassCutoff);
  v = FilterLowpass(v, sampleRate, kLowpassCutoff);
  // Gravity should read negative on the vertical channel; exactly one channel
  // changes sign so that the frame stays right-handed.
  if (arma::mean(v) > 0.0) {
    QUMO_LOG_INFO << "The Lumbar monitor may have been worn upside down. Rotating data set.";
    v = -v;
  } else {
    ml = -ml;
  }
  // The check only warns, so the analysis goes on after a fall. It runs before detrending and thus
  // sees the drift of the signal as well.
  CheckForFalls(ml, outputFile);
  ml = Detrend(ml);
  ap = Detrend(ap);
  // The vertical channel is joined without detrending and so keeps its mean, unlike the two
  // horizontal ones.
  const arma::mat a = arma::join_rows(ml, ap, v);

  InclinationAngles(a, results.stabilogramAngle);
  Ellipse(results.stabilogramAngle, results.angleEllipseA, results.angleEllipseB, results.angleEllipseBeta,
          results.angleEllipseArea);
  RMS(results.stabilogramAngle, results.angleRms, results.angleRmsML, results.angleRmsAP);
  results.stabilogramAcceleration = a.cols(0, 1);
  Ellipse(results.stabilogramAcceleration, results.accEllipseA, results.accEllipseB, results.accEllipseBeta,
          results.accEllipseArea);
  const double sampleInterval = 1.0 / sampleRate;
  RMS(a, results.accRms, results.accRmsML, results.accRmsAP);
  MeanVelocity(a, sampleInterval, results.meanVelocity, results.meanVelocityML, results.meanVelocityAP);
  Range(a, results.range, results.rangeML, results.rangeAP);
  Jerk(a, sampleInterval, results.jerk, results.jerkML, results.jerkAP);
  // This reads the duration stored after the trim, so that assignment must stay ahead of this
  // call.
  PathLength(a, results.duration, results.pathLength, results.pathLengthML, results.pathLengthAP);
  Frequency(a, sampleRate, results.cFreq, results.cFreqML, results.cFreqAP, results.freqD, results.freqDML,
            results.freqDAP);
  return 0;
}

int AnalyzeSwayFile(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> outputFile,
                    analysisResults& results, bool reorientMonitor, double startDelay, double endDelay,
                    monitors::Location location) {
  static const std::string kFunctionName =
      "sway::AnalyzeSwayFile(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> "
      "outputFile, bool reorientMonitor, double startDelay, double endDelay, monitors::Location location)";
  monitors::MonitorSet monitorSet(inputFile, outputFile, std::shared_ptr<H5::H5File>());
  monitors::Requirement requirement;
  requirement.optional = false;
  requirement.location = location;
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  requirement.orientation = true;
  requirement.exactSampleRate = true;
  requirement.sampleRate = 128.0;
  // The sensor is checked before any of its data is read.
  monitorSet.CheckRequirements({requirement});
  if (location != monitors::LumbarSpine && location != monitors::Sternum) {
    Raise(kFunctionName, INVALID_ARGUMENT,
          "This sway analysis algorithm requires specifying the lumbar or sternum.  The location passed to the "
          "function did not match either");
  }
  const arma::mat accelerometer = monitorSet.GetSensorData(location, monitors::Accelerometer);
  const arma::mat gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  std::vector<StillPeriod> periods;
  // The gyroscope data serves only to find still periods. These are detected in any case, but
  // AnalyzeSwayData uses them only when reorientMonitor is set.
  DetectStillPeriods(accelerometer, gyroscope, monitorSet.sampleRate, periods,
                     GetDefaultStillPeriodDetectionParameters(), std::shared_ptr<H5::H5File>(), "");
  return AnalyzeSwayData(accelerometer, monitorSet.sampleRate, outputFile, results, reorientMonitor, periods,
                         startDelay, endDelay);
}

}  // namespace qumo::sway
