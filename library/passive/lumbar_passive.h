// qumo::LumbarPassive: gait in a daily-life recording of one sensor worn on
// the lower back (Lumbar Spine, accelerometer and gyroscope, 100 to 128 Hz).
// It finds the walking bouts ("gait sequences") with one of two detectors and
// the initial contacts (heel strikes) inside each of them; the records it
// fills are the frame that the later gait stages (cadence, stride length,
// left and right steps, turns, daily outcomes) work in.
//
// The sensor's x axis must point down toward the feet when the wearer stands
// upright, y to the right and z backward (the recording model's lumbar
// frame): the vertical acceleration is -x, the forward one -z.
// Accelerations are taken in g (kRoundedGravity). A sensor mounted with x
// up is refused (SENSOR_MISORIENTED) by the first stage that reads the
// signals, never flipped silently.
//
//   LumbarPassive lumbar(monitorSet);         // checks the sensor, finds the local days
//   lumbar.DetectGaitSequences(LumbarPassive::GSDA);
//   lumbar.DetectInitialContacts();
//   for (const auto& bout : lumbar.gaitSequences) { ... bout.initialContacts ... }
//
// A caller may put its own sequences in place of detection (SetGaitSequences)
// and its own turns (SetTurns). Times are seconds from the first sample of
// the MonitorSet's current segment. Intermediate signals go to the details
// file under "/Algorithms/LumbarPassive" (and, for the envelope of detector B,
// "/HilbertEnvelope" at its root). One analyser is used by one thread at a
// time; it must not outlive its MonitorSet.
#pragma once

#include <armadillo>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "metrics/algorithm.h"
#include "metrics/metric.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}
class DetailsGroup;

// The tuning constants of the passive lumbar gait analysis. Accelerations in
// g, times in seconds, sample counts at the detector's working rate (100 Hz
// for detector A, 40 Hz for detector B).
struct LumbarPassiveSettings {
  // Bouts shorter than this are dropped by detector A; shorter recordings
  // give no bout at all (s).
  double minimumBoutDuration = 5.0;
  // Detector A: a 3 s window is active when the standard deviation of its
  // band-passed vertical acceleration exceeds `activityThreshold`; it is gait
  // when its vertical cycle peaks (above `verticalPeakThreshold`) number
  // `minimumVerticalPeaks` to `maximumPeaks`, its anteroposterior ones (above
  // `apPeakThreshold`) `minimumApPeaks` to `maximumPeaks`, and its mean
  // vertical acceleration exceeds `uprightMean`. A marked window's first and
  // last second must differ by less than `postureTolerance` in mean vertical
  // acceleration.
  double activityThreshold = 0.01;
  double verticalPeakThreshold = 0.4;
  double apPeakThreshold = 1.5;
  int minimumVerticalPeaks = 3;
  int minimumApPeaks = 2;
  int maximumPeaks = 9;
  double uprightMean = 0.5;
  double postureTolerance = 0.15;
  // Detector B: the threshold taken when the adaptive one cannot be found;
  // the least number of steps of a kept bout; bouts at most
  // `boutMergeGap` samples (40 Hz) apart are merged.
  double fallbackThreshold = 0.15;
  int minimumBoutSteps = 5;
  double boutMergeGap = 122.0;
  // The mounting check: of the samples whose |x| reaches `polarityLevel`
  // (g), at least `polarityMinimumDuration` seconds' worth are needed to judge.
  double polarityLevel = 0.5;
  double polarityMinimumDuration = 5.0;
  // Turns: a run of the low-passed yaw rate beyond +-`turnPeakRate` (deg/s)
  // is a turn candidate, bounded by the crossings of `turnBoundaryRate`
  // (deg/s) of its own sign; a record shorter than `turnMergeDuration` (s)
  // absorbs the next one turning the same way; a turn lasts
  // `turnShortestDuration` to `turnLongestDuration` (s) and turns through at
  // least `turnSmallestAngle` (degrees), all bounds included.
  double turnPeakRate = 15.0;
  double turnBoundaryRate = 5.0;
  double turnMergeDuration = 0.05;
  double turnShortestDuration = 0.5;
  double turnLongestDuration = 10.0;
  double turnSmallestAngle = 45.0;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The settings in degrees as radians and the polarity duration in samples at
// the recording's rate, converted once, where the analyser checks its fixed
// settings, so that no stage converts them itself.
struct LumbarPassiveDerived {
  double polarityMinimumSamples = 0.0;  // polarityMinimumDuration x rate, not rounded
  double turnPeakRate = 0.0;            // rad/s
  double turnBoundaryRate = 0.0;        // rad/s
  double turnSmallestAngle = 0.0;       // rad

  static LumbarPassiveDerived Of(const LumbarPassiveSettings& settings, double sampleRate);
};

class LumbarPassive : public Algorithm {
 public:
  // One walking bout and what the stages find in it. A plain value.
  struct GaitSequence {
    double start = 0.0;  // s from the first sample of the segment
    double end = 0.0;    // s, same time base
    // Detector B: the steps it found; 0 after detector A.
    std::int32_t numberOfSteps = 0;
    arma::vec stepTimes;  // s, detector B only
    // Cadence (steps/min), one value per second of the bout, its mean and spread.
    arma::vec cadencePerSecond;
    double meanCadence = 0.0;
    double cadenceStandardDeviation = 0.0;
    arma::vec initialContacts;  // s, increasing
    // m, one per initial contact and one per second of the bout.
    arma::vec strideLengths;
    arma::vec strideLengthPerSecond;
    // One label per initial contact.
    arma::uvec leftRight;
    // False marks a bout for removal inside a detector; every bout a detector
    // leaves is valid.
    bool valid = true;
  };

  // One turn inside the gait sequences.
  struct Turn {
    double start = 0.0;                // s, on the time base of GaitSequence::start
    double end = 0.0;                  // s
    double duration = 0.0;             // s
    double angle = 0.0;                // degrees, left positive, once detection returns
    arma::vec angularVelocity;         // rad/s, the unfiltered yaw rate over the turn
    double peakAngularVelocity = 0.0;  // deg/s, signed
    double meanAngularVelocity = 0.0;  // deg/s
    bool valid = true;
  };

  enum GaitSequenceAlgorithm { GSDA = 0, GSDB = 1 };
  enum CadenceAlgorithm { HKLeeImproved = 0, ShinImproved = 1 };
  enum StrideLengthModel { KFactor4587 = 0, KFactor4739 = 1, KFactor4990 = 2 };
  enum TurnDetectionAlgorithm { NoTurnDetection = 0, MobiliseD = 1 };
  enum LRClassifierAxis { GyroscopeX = 0, GyroscopeZ = 1, GyroscopeXZ = 2 };

  // Details prefix "/Algorithms/LumbarPassive". Checks the requirement (the
  // MonitorSet's message when it fails: no lumbar sensor, accelerometer or
  // gyroscope missing, a rate outside 100 to 128 Hz), refuses a rate that
  // cannot be resampled to 100 Hz by a fraction of terms up to 1000
  // (INVALID_SAMPLE_RATE naming it), then fills dayIntervals.
  // INVALID_ARGUMENT for settings out of range.
  explicit LumbarPassive(monitors::MonitorSet& monitorSetNew, LumbarPassiveSettings settingsNew = {});

  // Lumbar Spine, accelerometer and gyroscope, start time checked, 100 to 128 Hz.
  void CheckRequirements() override;

  // Recomputes dayIntervals from the segment's epoch days in the recording's
  // time zone (INVALID_ARGUMENT for an empty or unknown zone).
  void FindDayIntervals();

  // Replaces gaitSequences (deep copies, in order); stage flags unchanged.
  void SetGaitSequences(const std::vector<GaitSequence>& sequences);
  // Replaces turns (deep copies, in order); stage flags unchanged.
  void SetTurns(const std::vector<Turn>& turnsNew);

  // Runs detector A (GSDA) or B (GSDB), then sets gaitSequencesDetected.
  // Another value: INVALID_ARGUMENT in both files, flag unchanged.
  void DetectGaitSequences(GaitSequenceAlgorithm algo);
  // Detector A: 3 s windows of the 100 Hz acceleration judged by activity,
  // cycle peak counts and posture; appends bouts of at least
  // minimumBoutDuration to gaitSequences (the bouts already held take part in
  // the duration rule).
  void DetectGaitSequencesGSDA();
  // Detector B: the acceleration norm at 40 Hz through a wavelet chain; bouts
  // where regularly spaced minima and maxima overlap, widened and merged.
  // Replaces gaitSequences.
  void DetectGaitSequencesGSDB();

  // Fills initialContacts of every sequence (negative extrema of a wavelet
  // transform of the integrated 40 Hz vertical acceleration) and sets
  // initialContactsDetected. A sequence with no sample in the segment, or too
  // short for three extrema, gets no contact and a warning line. Contacts may
  // lie up to two 40 Hz samples past the sequence's end.
  void DetectInitialContacts();

  // Cadence of every sequence: its accelerometer rows (first row
  // floor(fs start) - 1, last floor(fs end) - 1, clipped to the recording),
  // contacts found again by `algo` (HKLeeImproved or ShinImproved), one value
  // per whole second of the sequence (steps/min, clamped to 30..200, NaN where
  // unknown), their mean and sample standard deviation (NaN without a value),
  // and the step count. A sequence that cannot be analysed (no sample in the
  // recording, shorter than one second, no usable contacts, another `algo`:
  // UNDEVELOPED_FUNCTIONALITY logged) gets cadence {NaN}, NaN mean and spread
  // and numberOfSteps -2147483648; the others go on. Sets cadenceEstimated.
  // Throws only when the accelerometer cannot be read or written details fail.
  void EstimateCadence(CadenceAlgorithm algo);
  // Initial contacts of one sequence's accelerometer rows (N x 3, m/s2, N >= 1)
  // as seconds from 1/40 s before its first row, increasing: the peaks of the
  // morphological residue (closing 32 minus opening 18 samples) of the 120 Hz
  // contact chain signal, one per residue run (the last run its first sample).
  // Details under `detailsPrefix` (the analyser's prefix when empty) +
  // "/HKLeeAlgoImproved".
  arma::vec HKLeeAlgoImproved(const arma::mat& acc, std::string detailsPrefix);
  // The same from the upward zero crossings of the chain signal at 50 Hz,
  // rounded to the nearest sample; under "/ShinAlgoImproved". A crossing next
  // to a NaN sample gives a NaN time.
  arma::vec ShinAlgoImproved(const arma::mat& acc, std::string detailsPrefix);
  // 0-based fractional positions of the upward zero crossings of x: sample i
  // below zero (or NaN), sample i + 1 at or above zero, the crossing where the
  // line through both meets zero. x of fewer than 2 samples: std::out_of_range.
  static arma::vec ZeroCrossPositive(const arma::vec& x);
  // One contact index per run of non-zero samples of the residue (NaN counts as
  // non-zero), in samples at the residue's rate counted from 1: the run's
  // largest sample, for the last run its first sample counted from 0. Empty
  // when no sample is above 0.
  static arma::vec ResidueContactIndices(const arma::vec& residue);
  // Step frequency (steps/s) of each second of a sequence of `duration` s
  // from its contact times (s, increasing; non-finite ones dropped): second k
  // averages the frequencies of the contacts in [k + 0.5, k + 1.5], a second
  // without one the two around it, seconds before the first and after the
  // last contact the nearest such second; outliers replaced (Hampel, k = 2)
  // before and after. Fewer than two contacts: floor(duration) NaN values.
  // Two or more contacts of which fewer than two finite, or no second that
  // lies between contacts: std::runtime_error.
  static arma::vec Cad2Sec(arma::vec initialContacts, double duration);

  // Stride length of every sequence with two or more initial contacts, from
  // its 128 Hz accelerometer rows (first row floor(128 start) - 1, last
  // floor(128 end) - 1, clipped to the recording): the vertical (the
  // direction of the rows' mean, gravity; the first principal direction
  // only when the mean has none) acceleration, signed so that its mean is
  // positive,
  // high-passed at 0.1 Hz from the steady state of its mean (gravity),
  // integrated, high-passed at 1 Hz from rest and integrated again; the
  // excursion h between consecutive contacts (a contact outside the rows
  // reads the nearest one) gives K sqrt(|2 L h - h^2|) m with K of the
  // model and L = sensorHeight, the last contact repeating the one before it.
  // Per second j of the floor(end - start) whole seconds: the mean of the
  // outlier-replaced (Hampel, k = 2) lengths of the contacts in
  // [j + 0.5, j + 1.5] s after start, between contacts the two around it,
  // other seconds the nearest second so found (NaN when none is), then Hampel
  // again. Both vectors limited to 0.1 .. 2.5 m (NaN kept). A sequence with
  // fewer than two contacts, or with no sample in the recording (a warning
  // line), keeps both vectors. Sets strideLengthEstimated. INVALID_ARGUMENT
  // for another model, before anything changes; a failed principal component
  // analysis: STD_EXCEPTION_CAUGHT.
  void EstimateStrideLength(StrideLengthModel m);
  // A transfer function: numerator b, denominator a (a[0] = 1).
  struct TransferFunction {
    arma::vec b;
    arma::vec a;
  };
  // The two causal fourth-order high-passes of EstimateStrideLength for
  // 128 Hz signals: the acceleration's (-3 dB at 0.1 Hz) and the velocity's
  // (-3 dB at 1 Hz).
  static const TransferFunction& StrideAccelerationHighpass();
  static const TransferFunction& StrideVelocityHighpass();

  // Labels every initial contact of every sequence by the sign of the chosen
  // trunk rotation rate (minus gyroscope x, minus z, or minus their sum) at
  // 128 Hz band-passed 0.5 to 2 Hz: 1 above 0 or NaN (a right-foot contact),
  // else 0 (left foot). A contact
  // outside its sequence takes the label of the nearest sample; a sequence of
  // 27 samples (128 Hz) or fewer, or with no sample in the recording, gets no
  // label and a warning. Sets leftRightClassified. INVALID_ARGUMENT for
  // another axis, before anything changes.
  void ClassifyLR(LRClassifierAxis axis);
  // The band-pass of ClassifyLR: four second-order sections (b0 b1 b2 a0 a1
  // a2 per row) for 128 Hz.
  static const arma::mat& LeftRightSections();

  // Runs the turn detector (MobiliseD) or none (NoTurnDetection, turns left
  // as they are), then sets turnsDetected. Another value: INVALID_ARGUMENT in
  // both files, flag unchanged.
  void DetectTurns(TurnDetectionAlgorithm algorithm);
  // Turns of the trunk inside every gait sequence from the yaw rate (minus
  // gyroscope x) taken to 128 Hz and low-passed at 1.5 Hz (zero phase): each
  // run beyond +-turnPeakRate spans the samples between the crossings of
  // +-turnBoundaryRate (the peak's sign) around it, the first or last sample
  // of the sequence when there is none, at times (128 Hz index + 2) / 128 s.
  // Between two turns of a sequence a pause record spans the gap. Appended
  // to `turns`, which is not emptied, then over the whole list: a record
  // starting where the one before it starts goes; a record shorter than
  // turnMergeDuration absorbs its successor when both turn the same way;
  // records outside the duration limits or below the angle limit go. The
  // survivors get angle in degrees, mean and peak (largest magnitude, signed)
  // angular velocity in deg/s; angularVelocity stays in rad/s (an injected
  // record without samples: NaN mean and peak). A sequence with fewer than
  // two samples in the recording is skipped with a warning line. Signals and
  // tables go to "/DetectTurnsMobiliseD" at the details file's root.
  void DetectTurnsMobiliseD();

  // Peak count of one window after Iluz: cycles cut at alternate zero
  // crossings of the mean-removed signal that lie more than
  // `minimumDistance` samples (truncated) after the crossing before them,
  // long cycles cut once more, cycles whose highest sample of x exceeds
  // `threshold` counted. x needs at least 2 samples (std::logic_error
  // otherwise).
  std::uint32_t CountPeaksIluz(const arma::vec& x, double minimumDistance, double threshold) const;
  // Bouts of at least four regularly spaced peaks (sample positions at
  // `sampleRate`), start and end as positions.
  std::vector<GaitSequence> MergePeaksIntoBouts(const arma::uvec& peaks, double sampleRate) const;
  // The overlaps of two time-ordered lists of non-overlapping bouts.
  std::vector<GaitSequence> BoutIntersection(const std::vector<GaitSequence>& a,
                                             const std::vector<GaitSequence>& b) const;

  // The 102 taps of the 40 Hz low-pass (unit-less, symmetric).
  static const arma::vec& filterCoefs();
  // Zero-phase first-order high-pass of a 40 Hz signal, same length.
  static arma::vec RemoveDrift40Hz(const arma::vec& x);
  // Median (even count: the mean of the middle two) and median absolute
  // deviation (unscaled). An empty x or one holding NaN: INVALID_ARGUMENT.
  static double Median(const arma::vec& x);
  static double MedianAbsoluteDev(const arma::vec& x);
  // x with padLength values added at both ends: padType 0 circular, 1 odd
  // reflection about the end values (padLength below the length of x).
  // INVALID_ARGUMENT for another type, padLength < 1, an empty x or a
  // reflection too long.
  static arma::vec PadArray(const arma::vec& x, int padLength, int padType);
  // x with every sample more than 3 scaled MADs from the median of its
  // window of k samples either side replaced by that median; NaN is kept.
  static arma::vec Hampel(const arma::vec& x, int k);
  // The (up, down) factors, reduced, that take `sampleRate` (rounded to
  // 0.01 Hz) to `targetRate`: 128 -> 100 gives (25, 32). A rate that is not
  // positive, or terms above 1000: INVALID_SAMPLE_RATE naming the rate.
  static std::pair<int, int> ResamplingFactors(double sampleRate, double targetRate);

  // The whole analysis in one call: empties metrics, gaitSequences and turns
  // (injected records are discarded; the stage flags stay), then runs
  // DetectGaitSequences(gsd), DetectInitialContacts, EstimateCadence(icd),
  // EstimateStrideLength(sl), ClassifyLR(ax), DetectTurns(td) and
  // CalculateDMOs for the recording and then per day, and writes the 52
  // metrics: to the output file at their catalogue paths (valid rows only),
  // to the details file with every row under "/Metrics/LumbarPassive/Lumbar
  // Spine/Recording/<name>" and ".../Daily/<name>". A stage that fails ends
  // the run with its message and no metric written; the records keep what
  // the stages before it left. A second call gives each metric once.
  void Analyze(GaitSequenceAlgorithm gsd, CadenceAlgorithm icd, StrideLengthModel sl, TurnDetectionAlgorithm td,
               LRClassifierAxis ax);

  // Appends the 26 daily mobility outcomes (codes 403 to 428) of the stages
  // whose flags are set to `metrics`, for the whole recording (period 0: one
  // row, the segment's first UTC epoch day, time 0) or per local day (period
  // 1: one row per row of dayIntervals, the local epoch day and the segment
  // time (s) midway between its first and last sample; no row without days).
  // A bout (gait sequence) or turn belongs to the day d whose first sample
  // a_d satisfies a_d <= start x sampleRate < a_(d+1); a start before the
  // first day counts for the first day, one after the last for the last, so
  // the daily counts add up to the recording's. Groups computed, in this
  // order, only when their flags are set:
  //   gaitSequencesDetected: 403 walking time (h, the sum of end - start),
  //     406 bouts, 416 bouts of >= 10 s, 418 of 10..30 s, 419 of >= 30 s,
  //     428 of >= 60 s, 407 median bout duration (s), 408 its 90th
  //     percentile (s), 409 its coefficient of variation;
  //   cadenceEstimated: 410 mean cadence (steps/min), 422 the same over bouts
  //     of >= 30 s, 411 mean stride duration 120 / cadence (s), 423 the same
  //     over bouts of >= 30 s, 412 and 413 the coefficients of variation of
  //     cadence and stride duration, 425 the 90th percentile cadence over
  //     bouts of >= 30 s;
  //   initialContactsDetected: 404 the number of initial contacts;
  //   turnsDetected: 405 the number of turns;
  //   cadenceEstimated and strideLengthEstimated: 414 mean stride speed
  //     (m/s) over bouts of 10..30 s, 420 over bouts of >= 30 s, 417 its 90th
  //     percentile over bouts of >= 10 s, 424 over bouts of >= 30 s, 426 its
  //     coefficient of variation over bouts of >= 30 s;
  //   strideLengthEstimated: 415 mean stride length (cm) over bouts of
  //     10..30 s, 421 over bouts of >= 30 s, 427 its coefficient of variation
  //     over bouts of >= 30 s.
  // Class bounds are inclusive. The per-second series concatenate the bouts'
  // cadencePerSecond and strideLengthPerSecond; a stride speed pairs the
  // first min(lengths) values of a bout as cadence x length / 120. Means and
  // spreads skip NaN; a 90th percentile is the sorted finite value at index
  // round(0.9 (m - 1)), for any m >= 1; a median of an even count the mean
  // of the middle two finite durations. Counts are valid in every row; any
  // other value that is not finite is flagged invalid (flag 1), as are the
  // values of rows without bouts, 408 and 409 of a single bout, 412, 413 and
  // 427 of at most one per-second value and 426 of at most one pair. With
  // algorithmVersion 1 every row of every metric held is blanked (NaN, flag
  // 1). Another period: UNDEVELOPED_FUNCTIONALITY, nothing appended.
  void CalculateDMOs(Metric::AggregationPeriod aggregation);

  // K of the stride-length model: 4.587, 4.739 or 4.99; another value:
  // INVALID_ARGUMENT in both files.
  double GetStrideLengthK(StrideLengthModel m);

  std::vector<GaitSequence> gaitSequences;
  std::vector<Turn> turns;
  double sensorHeight = 1.0347;  // m, pendulum length of the stride-length model
  // Stage flags: false when built, set by their stage, never reset.
  bool gaitSequencesDetected = false;
  bool initialContactsDetected = false;
  bool turnsDetected = false;
  bool cadenceEstimated = false;
  bool strideLengthEstimated = false;
  bool leftRightClassified = false;
  Metric::Cohort cohort = static_cast<Metric::Cohort>(0);
  Metric::AlgorithmVersion algorithmVersion = static_cast<Metric::AlgorithmVersion>(0);
  // One row per local calendar day the segment touches: first and last
  // sample index of that day.
  arma::umat dayIntervals;

  const LumbarPassiveSettings& Settings() const { return settings_; }

 private:
  // Writes the metrics held: the output file's catalogue paths, and the
  // details file with the recording's and the days' rows in their own groups.
  void WriteOutcomes();
  // The 40 Hz contact chain of one sequence's accelerometer rows (N x 3, m/s2,
  // N >= 1): its norm at 40 Hz circularly padded, smoothed, drift removed,
  // low-passed, twice wavelet-transformed and smoothed; M + 1 samples, sample
  // j standing for 40 Hz sample j - 1. Writes its signals to `group`, the
  // drift-free one only when `writeDriftFree`.
  arma::vec ContactChain(const arma::mat& acc, const DetailsGroup& group, bool writeDriftFree) const;
  // The contact algorithms' details group: `detailsPrefix` (the analyser's
  // own when empty) + "/" + `name`.
  DetailsGroup ContactGroup(const std::string& detailsPrefix, const std::string& name) const;
  // Refuses, once per analyser, a sensor whose x axis points up.
  void CheckSensorPolarity();
  // The lumbar accelerometer (N x 3, m/s2) read in place: a day-long copy
  // would cost more than the work on it. Valid while the MonitorSet keeps it.
  const arma::subview<double> LumbarAcceleration();
  // The lumbar gyroscope (N x 3, rad/s), read in place as the accelerometer.
  const arma::subview<double> LumbarGyroscope();

  LumbarPassiveSettings settings_;
  LumbarPassiveDerived derived_;
  bool polarityChecked_ = false;
};

// printf-style formatting of one value: string_format("/GS%03d", 7) is
// "/GS007". A format that cannot be formatted throws std::runtime_error.
template <typename Value>
std::string string_format(const std::string& format, Value value) {
  const int n = std::snprintf(nullptr, 0, format.c_str(), value);
  if (n < 0 || n == std::numeric_limits<int>::max()) {
    throw std::runtime_error("Error during formatting.");
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace qumo
