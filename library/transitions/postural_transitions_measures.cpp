// The measures of the transitions a run kept: false starts, the trial
// duration and the metrics; and the validation of what was measured.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

// Turns the transitions a run has kept into its results. The false start search can move a rise's
// start back over earlier attempts, so it has to run before the segments are converted into the
// time and duration vectors that the other methods read. From those vectors the trial duration is
// worked out before the metrics, which include it, and the validation comes last and compares
// counts and vector lengths. A message thrown by one of these three steps is caught in
// MeasureAndWrite, which goes on with the next.
constexpr double kFalseStartWindow = 4.0;     // s before a rise that is searched
constexpr double kFalseStartDistance = 0.02;  // m, up and back down, for an attempt
constexpr double kAttemptOnsetShare = 0.05;   // of the attempt's peak velocity, where it starts
constexpr double kStillEnd = 3.0;             // s, a recording ending still ends within it
constexpr Metric::Location kCombination = static_cast<Metric::Location>(5);

}  // namespace

// Walks back from each rise's start, summing velocity over sample rate into metres. An attempt
// counts when a sinking of at least 0.02 m is found and, earlier in time, a rising of at least
// 0.02 m. An area of exactly 0 means that phase is still being looked for. Only start and
// falseStarts change; end and displacement stay.
void PosturalTransitionsAnalyzer::DetectFalseStarts() {
  ScopedLog log("qumo::PosturalTransitionsAnalyzer::DetectFalseStarts()");
  const double fs = monitorSet.effectiveSampleRate;
  const double window = kFalseStartWindow * fs;
  const auto windowSamples = static_cast<std::int32_t>(window);
  const arma::vec& v = vVerticalFiltered;
  std::int32_t previousEnd = 0;
  for (Segment& rise : sitToStand) {
    rise.falseStarts = 0;
    const std::int32_t e = rise.start;
    // The search must not reach into an earlier transition: the floor is the latest of the
    // previous rise's end and the ends of the descents that were over by this rise's start.
    std::int32_t floor = previousEnd;
    for (const Segment& descent : standToSit) {
      if (descent.end <= e) {
        floor = std::max(floor, descent.end);
      }
    }
    std::int32_t bound = std::max(floor, e > windowSamples ? e - windowSamples : 0);
    double negativeArea = 0.0;
    double positiveArea = 0.0;
    double positivePeak = 0.0;
    bool negativeOpen = false;
    bool positiveOpen = false;
    // Backwards in time: first a sinking, then the rise before it.
    for (std::int32_t k = e; k > bound; --k) {
      const double vk = v(k);
      if (negativeArea == 0.0) {
        if (vk < 0.0) {
          negativeArea += vk / fs;
          negativeOpen = true;
        }
      } else if (negativeOpen) {
        if (vk < 0.0) {
          negativeArea += vk / fs;
        } else {
          negativeOpen = false;
          // A dip that is too small is forgotten and the search starts over: -0.1 m/s for 0.1 s
          // gives -0.01 m and is dropped, for 0.3 s it gives -0.03 m and is kept.
          if (negativeArea > -kFalseStartDistance) {
            negativeArea = 0.0;
          }
        }
      } else if (positiveArea == 0.0) {
        if (vk > 0.0) {
          positivePeak = vk;
          positiveArea += vk / fs;
          positiveOpen = true;
        }
      } else if (positiveOpen && vk > kAttemptOnsetShare * positivePeak) {
        positivePeak = std::max(positivePeak, vk);
        positiveArea += vk / fs;
      } else if (positiveOpen) {
        // Reached at the first sample at or below 5% of the peak, 0.02 m/s for a peak of 0.4 m/s.
        // An attempt still open when the loop meets its bound is not counted.
        positiveOpen = false;
        if (positiveArea < kFalseStartDistance) {
          // Only the rising is dropped; the sinking found before stays, so an earlier and larger
          // rising can still complete the attempt.
          positiveArea = 0.0;
        } else {
          ++rise.falseStarts;
          // The rise now begins at the attempt's onset and gets a fresh window from there, so
          // attempts chain: at 128 Hz a rise at sample 1000 is searched down to 488, and after an
          // attempt starting at 800 down to 288, unless the floor is higher.
          rise.start = k;
          negativeArea = 0.0;
          positiveArea = 0.0;
          bound = k > window ? std::max(floor, static_cast<std::int32_t>(k - window)) : floor;
        }
      }
    }
    previousEnd = rise.end;
  }
}

void PosturalTransitionsAnalyzer::CalculateDuration() {
  static const std::string kFunctionName = "qumo::PosturalTransitionsAnalyzer::CalculateDuration()";
  ScopedLog log(kFunctionName);
  const double duration = monitorSet.GetDuration();
  // Both lists need an element before the code below, which reads index 0 and n_elem - 1.
  if (sitToStandStartTimes.is_empty()) {
    Raise(kFunctionName, outputFile, detailsFile, MISSING_TRANSITION, "No sit to stand events detected.");
  }
  if (standToSitStartTimes.is_empty()) {
    Raise(kFunctionName, outputFile, detailsFile, MISSING_TRANSITION, "No stand to sit events detected.");
  }
  double trialStart = sitToStandStartTimes(0);
  const double lastRise = sitToStandStartTimes(sitToStandStartTimes.n_elem - 1);
  double trialEnd = standToSitStartTimes(standToSitStartTimes.n_elem - 1);
  // The participant stood up last, so no descent closes the trial. The end set here equals the
  // limit tested further down, which keeps the last sit duration from being added to it.
  if (lastRise > trialEnd) {
    trialEnd = duration - monitorSet.endDelay;
    Warn(kFunctionName, outputFile, detailsFile, UNEXPECTED_TRANSITIONS_DETECTED,
         "Last detected sit to stand transition came after the last detected stand to sit transition. Using the end "
         "of the recording for the end time of the trial.");
  }
  if (trialStart > standToSitStartTimes(0)) {
    trialStart = monitorSet.startDelay;
    Warn(kFunctionName, outputFile, detailsFile, UNEXPECTED_TRANSITIONS_DETECTED,
         "First detected sit to stand transition came after the first detected stand to sit transition. Using the "
         "beginning of the recording for the start time of the trial.");
  }
  // So far trialEnd is where the last descent starts; its duration moves it to where the descent
  // ends. With a first rise at 2.0 s and a last descent at 14.0 s lasting 1.2 s, the trial ends at
  // 15.2 s and takes 13.2 s.
  if (duration - monitorSet.endDelay > trialEnd) {
    const double lastSit = standToSitDurations(standToSitDurations.n_elem - 1);
    QUMO_LOG_DEBUG << "Adding final sit duration " << lastSit;
    trialEnd += lastSit;
  }
  trialDuration = trialEnd - trialStart;
}

void PosturalTransitionsAnalyzer::CalculateMetrics() {
  ScopedLog log("qumo::PosturalTransitionsAnalyzer::CalculateMetrics()");
  const double t0 = monitorSet.GetInitialEpochDay();
  const arma::uword nRise = sitToStandStartTimes.n_rows;
  const arma::uword nDescent = standToSitStartTimes.n_rows;
  // The metrics with one value for the whole run are placed at the mean rise time, or at half the
  // recording when there is no rise to average.
  const double tMid = nRise > 0 ? arma::mean(sitToStandStartTimes) : 0.5 * monitorSet.GetDuration();

  // One object serves as a template: timeBase sets its times, flags and days, add fills in values
  // and code and appends it. Each timeBase call therefore holds for the adds after it, and their
  // values must match its times in length.
  Metric metric(static_cast<Metric::Code>(0), static_cast<Metric::Location>(0));
  metric.SetLocation(kCombination);
  const auto add = [&](int code, const arma::mat& values) {
    metric.values = values;
    metric.SetCode(static_cast<Metric::Code>(code));
    metrics.push_back(metric);
  };
  const auto timeBase = [&](const arma::vec& times) {
    metric.validityFlags = arma::zeros<arma::umat>(times.n_elem, 1);
    metric.times = times;
    metric.epochDays = t0 + times / kSecondsPerDay;
  };

  timeBase(arma::vec{tMid});
  // A duration that is zero, negative or NaN yields no metric, while the two counts are added even
  // when they are 0.
  if (trialDuration > 0.0) {
    add(42, arma::mat{trialDuration});
  }
  add(32, arma::mat{static_cast<double>(nRise)});
  add(37, arma::mat{static_cast<double>(nDescent)});

  timeBase(sitToStandStartTimes);
  add(33, sitToStandDurations);
  add(34, sitToStandDisplacements);
  add(35, arma::conv_to<arma::vec>::from(sitToStandFalseStarts));
  if (haveSternum) {
    add(36, sitToStandLeanAngles);
  }
  timeBase(standToSitStartTimes);
  add(38, standToSitDurations);
  add(39, standToSitDisplacements);
  if (haveSternum) {
    add(41, standToSitLeanAngles);
  }
}

void PosturalTransitionsAnalyzer::Validate5xSitStand() {
  static const std::string kFunctionName = "qumo::PosturalTransitionsAnalyzer::Validate5xSitStand()";
  ScopedLog log(kFunctionName);
  ValidateCounts(5, kFunctionName,
                 "Expected to find five sit to stand transitions, but found %u instead. Using the first detected "
                 "transition to determine the start time of the trial.",
                 "Expected to find five stand-to-sit transitions, but found %u instead.", true);
}

void PosturalTransitionsAnalyzer::ValidateTUG() {
  static const std::string kFunctionName = "qumo::PosturalTransitionsAnalyzer::ValidateTUG()";
  ScopedLog log(kFunctionName);
  ValidateCounts(1, kFunctionName,
                 "Expected to find one sit to stand transition, but found %u instead. Using the first one to "
                 "determine the start of the TUG trial.",
                 "Expected to find one stand to sit transition, but found %u instead. Using the last one to determine "
                 "the end of the TUG trial.",
                 false);
}

// Shared by both tests, which differ in the expected count, the texts and the order of the length
// checks. The texts carry a %u for the count found, hence the unsigned counts.
void PosturalTransitionsAnalyzer::ValidateCounts(std::size_t expected, const std::string& functionName,
                                                 const std::string& riseText, const std::string& descentText,
                                                 bool durationsFirst) {
  const auto nRise = static_cast<unsigned int>(sitToStandStartTimes.n_rows);
  const auto nDescent = static_cast<unsigned int>(standToSitStartTimes.n_rows);
  if (sitToStand.size() >= expected && standToSit.size() < expected) {
    // Too few descents are tolerated if the last still period reaches into the final 3 s: in a 60
    // s recording at 128 Hz its last sample must lie beyond 7296.
    const bool endsStill = !stillPeriods.empty() &&
                           stillPeriods.back().last > (monitorSet.GetDuration() - kStillEnd) * monitorSet.sampleRate;
    AssertCondition(endsStill, functionName, outputFile, detailsFile, INCOMPLETE_TRANSITION,
                    "Not enough sit events detected for postural transition analysis. The recording may have ended "
                    "before the participant sat back down.");
  }
  if (nRise != expected) {
    Warn(functionName, outputFile, detailsFile, UNEXPECTED_TRANSITIONS_DETECTED,
         NumberToString<unsigned int>(riseText, nRise));
  }
  if (nDescent != expected) {
    Warn(functionName, outputFile, detailsFile, UNEXPECTED_TRANSITIONS_DETECTED,
         NumberToString<unsigned int>(descentText, nDescent));
  }
  const auto check = [&](bool condition) {
    AssertCondition(condition, functionName, outputFile, detailsFile, INVALID_OBJECT);
  };
  const auto startsAndDurations = [&](const arma::vec& starts, const arma::vec& durations, arma::uword count) {
    // The checks carry no text of their own, so this order only decides which of two mismatches is
    // met first.
    if (durationsFirst) {
      check(durations.n_elem == count);
      check(starts.n_elem == count);
    } else {
      check(starts.n_elem == count);
      check(durations.n_elem == count);
    }
  };
  check(sitToStandFalseStarts.n_elem == nRise);
  startsAndDurations(sitToStandStartTimes, sitToStandDurations, nRise);
  check(sitToStandDisplacements.n_elem == nRise);
  // Lean angles may be missing altogether, but if present there must be one for each transition.
  check(sitToStandLeanAngles.n_elem == 0 || sitToStandLeanAngles.n_elem == nRise);
  startsAndDurations(standToSitStartTimes, standToSitDurations, nDescent);
  check(standToSitDisplacements.n_elem == nDescent);
  check(standToSitLeanAngles.n_elem == 0 || standToSitLeanAngles.n_elem == nDescent);
}

}  // namespace qumo
