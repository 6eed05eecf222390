// The passive lumbar analyser's frame: construction, the sensor requirement
// and mounting check, local days, injected records and the dispatcher of the
// gait sequence detectors.
#include "passive/lumbar_passive.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr double kLowestRate = 100.0;   // Hz
constexpr double kHighestRate = 128.0;  // Hz
constexpr double kDetectorARate = 100.0;
// Resampling factors beyond this would need an anti-aliasing filter of more
// than 20000 taps.
constexpr long kLargestResamplingTerm = 1000;

}  // namespace

// The order of the checks matters where one setting bounds another: each bound is checked on its
// own before it is compared with its partner, so a message names the setting that is itself out of
// range.
void LumbarPassiveSettings::Validate() const {
  const SettingsCheck check("void qumo::LumbarPassiveSettings::Validate() const");
  check.NotNegative("minimumBoutDuration", minimumBoutDuration);
  check.NotNegative("activityThreshold", activityThreshold);
  check.Finite("verticalPeakThreshold", verticalPeakThreshold);
  check.Finite("apPeakThreshold", apPeakThreshold);
  check.AtLeast("minimumVerticalPeaks", minimumVerticalPeaks, 1);
  check.AtLeast("minimumApPeaks", minimumApPeaks, 1);
  // Comparing with the larger of the two minima keeps both peak count ranges non-empty: with the
  // defaults, 9 is compared with max(3, 2) = 3.
  check.AtLeast("maximumPeaks", maximumPeaks, std::max(minimumVerticalPeaks, minimumApPeaks));
  check.Inside("uprightMean", uprightMean, 0.0, 1.0);
  check.Positive("postureTolerance", postureTolerance);
  check.Positive("fallbackThreshold", fallbackThreshold);
  check.AtLeast("minimumBoutSteps", minimumBoutSteps, 1);
  check.NotNegative("boutMergeGap", boutMergeGap);
  check.Inside("polarityLevel", polarityLevel, 0.0, 1.0);
  check.Positive("polarityMinimumDuration", polarityMinimumDuration);
  check.Positive("turnPeakRate", turnPeakRate);
  check.NotNegative("turnBoundaryRate", turnBoundaryRate);
  check.NotAbove("turnBoundaryRate", turnBoundaryRate, "turnPeakRate", turnPeakRate);
  check.NotNegative("turnMergeDuration", turnMergeDuration);
  check.NotNegative("turnShortestDuration", turnShortestDuration);
  // Finite is enough here, because the comparison below already keeps this value at or above the
  // shortest duration, which is not negative.
  check.Finite("turnLongestDuration", turnLongestDuration);
  check.NotAbove("turnShortestDuration", turnShortestDuration, "turnLongestDuration", turnLongestDuration);
  check.NotNegative("turnSmallestAngle", turnSmallestAngle);
}

LumbarPassiveDerived LumbarPassiveDerived::Of(const LumbarPassiveSettings& settings, double sampleRate) {
  LumbarPassiveDerived derived;
  // The product stays fractional since it serves as a threshold for a count, not as an index: the
  // default 5 s gives 500 samples at 100 Hz and 640 at 128 Hz.
  derived.polarityMinimumSamples = SamplesOf(settings.polarityMinimumDuration, sampleRate, SampleRounding::None);
  derived.turnPeakRate = settings.turnPeakRate * kRadiansPerDegree;
  derived.turnBoundaryRate = settings.turnBoundaryRate * kRadiansPerDegree;
  derived.turnSmallestAngle = settings.turnSmallestAngle * kRadiansPerDegree;
  return derived;
}

// The order of the steps counts. Settings are validated before they are converted, and the sensor
// requirement is checked before the sample rate is used. CheckRequirements is virtual, but called
// from a constructor it runs this class's version, even when a derived class overrides it.
LumbarPassive::LumbarPassive(monitors::MonitorSet& monitorSetNew, LumbarPassiveSettings settingsNew)
    : Algorithm(monitorSetNew), settings_(std::move(settingsNew)) {
  const std::string name = "qumo::LumbarPassive::LumbarPassive(qumo::monitors::MonitorSet &monitorSetNew)";
  ScopedLog log(name);
  settings_.Validate();
  detailsPrefix = "/Algorithms/LumbarPassive";
  CheckRequirements();
  derived_ = LumbarPassiveDerived::Of(settings_, monitorSet.sampleRate);
  // The returned pair is dropped; the call is made for its assertions, so that a rate detector A
  // could not resample is refused at construction and not in the middle of an analysis.
  ResamplingFactors(monitorSet.sampleRate, kDetectorARate);
  FindDayIntervals();
}

void LumbarPassive::CheckRequirements() {
  ScopedLog log("virtual void qumo::LumbarPassive::CheckRequirements()");
  monitorSet.CheckRequirements({monitors::Requirement::At(monitors::LumbarSpine)
                                    .Inertial()
                                    .StartTimeChecked()
                                    .RateWithin(kLowestRate, kHighestRate)});
}

// Works in whole hundredths of a hertz so that the fraction can be reduced exactly: 120 Hz to 100
// Hz becomes 10000/12000, the divisor is 2000 and the result (5, 6).
std::pair<int, int> LumbarPassive::ResamplingFactors(double sampleRate, double targetRate) {
  const std::string origin = "static std::pair<int, int> qumo::LumbarPassive::ResamplingFactors(double, double)";
  const double from = std::round(sampleRate * 100.0);
  const double to = std::round(targetRate * 100.0);
  // Refuses NaN, infinities and rates that round to zero hundredths. The upper limit keeps both
  // values within a 32-bit long, so the casts below are defined, and the lower one keeps the
  // divisor from being zero.
  AssertCondition(std::isfinite(from) && from >= 1.0 && from < 1e9 && std::isfinite(to) && to >= 1.0 && to < 1e9,
                  origin, INVALID_SAMPLE_RATE,
                  "The sample rate " + std::to_string(sampleRate) + " Hz cannot be resampled to " +
                      std::to_string(targetRate) + " Hz.");
  const long up = static_cast<long>(to);
  const long down = static_cast<long>(from);
  const long divisor = std::gcd(up, down);
  const long upReduced = up / divisor;
  const long downReduced = down / divisor;
  // Nearly equal rates can fail here: 100.01 Hz against 100 Hz gives 10000/10001, which has no
  // common divisor. The limit also makes the narrowing to int below lossless.
  AssertCondition(upReduced <= kLargestResamplingTerm && downReduced <= kLargestResamplingTerm, origin,
                  INVALID_SAMPLE_RATE,
                  "The sample rate " + std::to_string(sampleRate) + " Hz needs the resampling fraction " +
                      std::to_string(upReduced) + "/" + std::to_string(downReduced) + " to reach " +
                      std::to_string(targetRate) + " Hz; terms above 1000 are not supported.");
  return {static_cast<int>(upReduced), static_cast<int>(downReduced)};
}

// Takes the whole part of each local epoch day as its calendar day, then finds each day's sample
// range by binary search. The search needs the local times before a midnight to precede those
// after it.
void LumbarPassive::FindDayIntervals() {
  QUMO_LOG_INFO << "Entering void qumo::LumbarPassive::FindDayIntervals()";
  const arma::vec local = time::EpochDaysToEpochDaysLocal(monitorSet.GetEpochDays(), monitorSet.timeZone);
  // The day of each run of samples, so that only a few values are sorted;
  // arma::unique refuses NaN with "unique(): detected NaN".
  std::vector<double> runDays;
  for (arma::uword i = 0; i < local.n_elem; ++i) {
    const double day = std::floor(local(i));
    // NaN equals nothing, itself included, so a NaN day is always appended and reaches
    // arma::unique.
    if (runDays.empty() || !(day == runDays.back())) runDays.push_back(day);
  }
  // Sorted and without duplicates, so the rows of dayIntervals come in ascending day order.
  const arma::vec days = arma::unique(arma::vec(runDays));
  dayIntervals.set_size(days.n_elem, 2);
  const double* begin = local.memptr();
  const double* end = begin + local.n_elem;
  for (arma::uword d = 0; d < days.n_elem; ++d) {
    const double* first = std::lower_bound(begin, end, days(d));
    const double* afterLast = std::lower_bound(begin, end, days(d) + 1.0);
    // An empty range must stop here, because the last index below is found by subtracting one from
    // its end.
    AssertCondition(first != end && afterLast > first, "qumo::LumbarPassive::FindDayIntervals()", outputFile,
                    detailsFile, INVALID_ARGUMENT);
    dayIntervals(d, 0) = static_cast<arma::uword>(first - begin);
    // The search gives the position after the day's last sample, while the stored index is
    // inclusive: 300 samples with midnight at index 120 give the rows (0, 119) and (120, 299).
    dayIntervals(d, 1) = static_cast<arma::uword>(afterLast - begin - 1);
  }
}

void LumbarPassive::SetGaitSequences(const std::vector<GaitSequence>& sequences) { gaitSequences = sequences; }

void LumbarPassive::SetTurns(const std::vector<Turn>& turnsNew) { turns = turnsNew; }

double LumbarPassive::GetStrideLengthK(StrideLengthModel m) {
  switch (m) {
    case KFactor4587:
      return 4.587;
    case KFactor4739:
      return 4.739;
    case KFactor4990:
      return 4.99;
  }
  // Reached by a value cast to the enum that matches none of its models.
  Raise("double qumo::LumbarPassive::GetStrideLengthK(qumo::LumbarPassive::StrideLengthModel m)", outputFile,
        detailsFile, INVALID_ARGUMENT, "");
}

void LumbarPassive::DetectGaitSequences(GaitSequenceAlgorithm algo) {
  // Comes before the polarity check and the detectors, so an unknown algorithm changes nothing.
  AssertCondition(algo == GSDA || algo == GSDB,
                  "qumo::LumbarPassive::DetectGaitSequences(qumo::LumbarPassive::GaitSequenceAlgorithm algo)",
                  outputFile, detailsFile, INVALID_ARGUMENT);
  CheckSensorPolarity();
  if (algo == GSDA) {
    DetectGaitSequencesGSDA();
  } else {
    DetectGaitSequencesGSDB();
  }
  // Set after the detector has returned, so one that throws leaves the flag as it was.
  gaitSequencesDetected = true;
}

const arma::subview<double> LumbarPassive::LumbarAcceleration() {
  return monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Accelerometer);
}

const arma::subview<double> LumbarPassive::LumbarGyroscope() {
  return monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Gyroscope);
}

// Upright and at rest, a sensor with x pointing down reads about -1 g on x. The check therefore
// counts the samples with a strong x component and refuses the sensor when more than half of them
// are positive.
void LumbarPassive::CheckSensorPolarity() {
  if (polarityChecked_) {
    return;
  }
  const arma::subview<double> acceleration = LumbarAcceleration();
  // The setting is in g and the signal in m/s2, so the level is converted once, ahead of the loop.
  const double level = settings_.polarityLevel * kRoundedGravity;
  arma::uword strong = 0;
  arma::uword upward = 0;
  for (arma::uword i = 0; i < acceleration.n_rows; ++i) {
    const double x = acceleration(i, 0);
    // Samples with x near horizontal say little about the mounting and are left out; a NaN fails
    // the comparison and is left out too.
    if (std::abs(x) >= level) {
      ++strong;
      upward += x > 0.0 ? 1 : 0;
    }
  }
  // A wearer lying all day leaves too few samples to judge by.
  const bool judged = static_cast<double>(strong) >= derived_.polarityMinimumSamples;
  // Doubling the count avoids a division, and a tie passes: of 600 strong samples at 100 Hz, 300
  // upward ones are accepted and 301 are refused.
  AssertCondition(!judged || 2 * upward <= strong, "void qumo::LumbarPassive::CheckSensorPolarity()", outputFile,
                  detailsFile, SENSOR_MISORIENTED,
                  "The lumbar sensor's x axis points up; this analysis expects x pointing down toward the feet "
                  "when the wearer is upright.");
  // Also set when there were too few samples to judge, so the signal is scanned once. After a
  // refusal it stays false, and the next call checks again.
  polarityChecked_ = true;
}

}  // namespace qumo
