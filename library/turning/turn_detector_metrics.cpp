// The measures of the heading-rate detector's turns and their metrics 9 to 26
// with the turn event.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "metrics/metric.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"
#include "turning/turn_detector.h"

namespace qumo {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kTrunkLocation = 3;

// The first sample whose epoch day is nearest to `day`.
arma::uword NearestSample(const arma::vec& epochDays, double day) { return arma::abs(epochDays - day).index_min(); }

// Dips of the smoothed rate's magnitude inside a turn deeper than `depth`
// below the lower of the maxima on either side.
std::uint32_t CountHesitations(const arma::vec& g, double depth) {
  // Both searches run on the same magnitude signal, so their indices can be compared directly.
  const std::vector<unsigned> minima = FindMinima(g, std::numeric_limits<double>::max());
  const std::vector<unsigned> maxima = FindMaxima(g, std::numeric_limits<double>::lowest());
  // Without a maximum no dip has two flanks, and front() and back() below would read an empty
  // vector.
  if (maxima.empty()) return 0;
  std::uint32_t count = 0;
  for (const unsigned m : minima) {
    // These starting values are only fallbacks. If no maximum lies before m, `before` stays at the
    // first one, which is not below m, and the test after the scans rejects the dip. The same
    // holds for `after`.
    unsigned before = maxima.front();
    unsigned after = maxima.back();
    for (const unsigned k : maxima) {
      if (k < m) before = k;
    }
    // The maxima ascend, so the forward scan ends on the last one before m and this backward scan
    // on the first one after it.
    for (auto k = maxima.rbegin(); k != maxima.rend(); ++k) {
      if (*k > m) after = *k;
    }
    // The lower flank decides: between maxima of 1.0 and 0.6 with a depth of 0.1, the dip counts
    // only below 0.5.
    if (before < m && after > m && g(m) < std::min(g(before), g(after)) - depth) ++count;
  }
  return count;
}

// Mean and maximum of a non-empty vector.
std::pair<double, double> MeanAndMax(const arma::vec& v) { return {arma::mean(v), v.max()}; }

}  // namespace

// Fills in the measures of the turns FindTurns left in `turns` and, when merging, `turns180`. It
// needs their iStart, iEnd and clockwise set, and must run before CollectMetrics, which reads the
// results. Times are kept in epoch days and converted to seconds where a duration is stored.
void TurnDetector::CalculateMetrics() {
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const double fs = monitorSet.sampleRate;
  // The step times are epoch days, so the window is brought from seconds to days before it is
  // compared with them.
  const double window = settings_.stepWindow / kSecondsPerDay;
  std::vector<std::vector<Turn>*> sets{&turns};
  if (mergeInto180) sets.push_back(&turns180);
  for (std::size_t set = 0; set < sets.size(); ++set) {
    // The work is done on a copy that replaces the set only after the details are written, so an
    // exception on the way leaves the set as it was.
    std::vector<Turn> measured = *sets[set];
    std::vector<double> setSteps;
    for (std::size_t j = 0; j < measured.size(); ++j) {
      Turn& t = measured[j];
      t.epochDayStart = epochDays(t.iStart);
      t.epochDayEnd = epochDays(t.iEnd);
      t.duration = (t.epochDayEnd - t.epochDayStart) * kSecondsPerDay;
      // The last turn has no successor and gets NaN, which CollectMetrics flags as invalid.
      t.durationToNextTurn =
          j + 1 < measured.size() ? (epochDays(measured[j + 1].iStart) - t.epochDayEnd) * kSecondsPerDay : kNotANumber;
      std::vector<double> steps;
      if (stepMetricsAvailable) {
        for (const double step : stepEpochDays) {
          // Both comparisons are strict: a step exactly at the start or end of the turn is not
          // counted in it.
          if (t.epochDayStart < step && step < t.epochDayEnd) steps.push_back(step);
        }
      }
      setSteps.insert(setSteps.end(), steps.begin(), steps.end());
      t.nSteps = static_cast<std::uint32_t>(steps.size());
      // The magnitude makes dips look alike for both turning directions, and subvec includes the
      // sample at iEnd.
      t.nHesitations =
          CountHesitations(arma::abs(headingRotationRateSmoothed.subvec(t.iStart, t.iEnd)), settings_.dipDepth);
      t.maxStepIntervalRatio = kNotANumber;
      if (stepEpochDays.n_elem > 1 && stepMetricsAvailable) {
        // Steps up to one window outside the turn are taken in as well, so a turn with few steps
        // of its own can still be judged by the rhythm around it.
        const arma::vec around = stepEpochDays.elem(
            arma::find(stepEpochDays > t.epochDayStart - window && stepEpochDays < t.epochDayEnd + window));
        if (around.n_elem >= 2) {
          const arma::vec intervals = arma::diff(around);
          // The unit cancels, so days will do. Intervals of 0.5, 0.5 and 0.8 s give 0.8 / 0.5 - 1
          // = 0.6; a longest interval of 1.2 s gives 1.4.
          t.maxStepIntervalRatio = intervals.max() / arma::median(intervals) - 1.0;
        }
      }
      // A turn is a walking turn when the longest step interval around it is less than twice the
      // median. NaN, from too few steps, counts as not walking.
      t.walkingTurn = std::isfinite(t.maxStepIntervalRatio) && t.maxStepIntervalRatio < 1.0;
      t.meetsMergeCriteria = false;
      if (j + 1 < measured.size()) {
        const Turn& q = measured[j + 1];
        // The indices are converted before subtracting because an unsigned difference would wrap
        // if the next turn began before this one ended. This gap comes from sample counts, unlike
        // durationToNextTurn, which uses the time stamps.
        t.meetsMergeCriteria =
            (static_cast<double>(q.iStart) - static_cast<double>(t.iEnd)) / fs <= settings_.mergeCriteriaGap &&
            q.clockwise == t.clockwise;
      }
      const arma::vec rate = headingRotationRate.subvec(t.iStart, t.iEnd);
      // The mean is taken with signs and only then made positive, so movement against the turn
      // lowers it, while the maximum uses magnitudes. Rates of 2, -1 and 2 give an average of 1
      // and a maximum of 2.
      t.turnRateAverage = std::abs(arma::mean(rate));
      t.turnRateMax = arma::abs(rate).max();
      t.turnAnglePerStepAverage = t.turnAnglePerStepMax = kNotANumber;
      t.turnRatePerStepAverage = t.turnRatePerStepMax = kNotANumber;
      t.turnDurationPerStepAverage = t.turnDurationPerStepMax = kNotANumber;
      // Two steps make one interval; with fewer, the six per-step measures stay NaN, as MeanAndMax
      // needs a non-empty vector.
      if (stepMetricsAvailable && steps.size() >= 2) {
        arma::vec angles(steps.size() - 1);
        arma::vec intervals(steps.size() - 1);
        for (std::size_t i = 1; i < steps.size(); ++i) {
          // Yaw exists only at samples, so each step time is mapped to its nearest sample, while
          // the interval keeps the exact step times.
          const arma::uword k1 = NearestSample(epochDays, steps[i]);
          const arma::uword k0 = NearestSample(epochDays, steps[i - 1]);
          angles(i - 1) = std::abs(yawUnwrapped(k1) - yawUnwrapped(k0));
          intervals(i - 1) = (steps[i] - steps[i - 1]) * kSecondsPerDay;
        }
        // The division is element by element, so the average rate is a mean of rates. Angles of
        // 0.6 and 0.6 rad over 0.5 and 1.0 s give 1.2 and 0.6 rad/s, an average of 0.9, not 1.2 /
        // 1.5 = 0.8.
        const arma::vec rates = angles / intervals;
        std::tie(t.turnAnglePerStepAverage, t.turnAnglePerStepMax) = MeanAndMax(angles);
        std::tie(t.turnRatePerStepAverage, t.turnRatePerStepMax) = MeanAndMax(rates);
        std::tie(t.turnDurationPerStepAverage, t.turnDurationPerStepMax) = MeanAndMax(intervals);
      }
    }
    // The merged set gets a subgroup of its own, because both sets write datasets of the same
    // names.
    const DetailsGroup group(detailsFile, set == 0 ? detailsPrefix : detailsPrefix + "/Merged180");
    if (group.IsOpen()) {
      arma::mat days(measured.size(), 2);
      for (std::size_t j = 0; j < measured.size(); ++j) {
        days(j, 0) = measured[j].epochDayStart;
        days(j, 1) = measured[j].epochDayEnd;
      }
      group.Write("epochDaysTurns", days);
      group.Write("epochDaysStepsInTurn", arma::vec(setSteps));
    }
    *sets[set] = measured;
  }
}

// Reports one set of turns, the merged one when merging is on. One working metric with shared
// times is refilled for each code and appended, then the turn count and the event follow.
// CalculateMetrics must have run, since the times come from its epoch days.
void TurnDetector::CollectMetrics() {
  const std::vector<Turn> reported = mergeInto180 ? turns180 : turns;
  const std::size_t n = reported.size();
  const double firstDay = monitorSet.GetInitialEpochDay();
  Metric metric(Metric::Code(10), Metric::Location(kTrunkLocation));
  metric.values.zeros(n, 1);
  metric.validityFlags.zeros(n, 1);
  metric.epochDays.set_size(n, 1);
  metric.times.set_size(n, 1);
  arma::uvec base(n, arma::fill::zeros);
  for (std::size_t i = 0; i < n; ++i) {
    const double middle = (reported[i].epochDayStart + reported[i].epochDayEnd) * 0.5;
    metric.epochDays(i) = middle;
    // From the epoch days, so that a gap in the time stamps times the turn
    // where it happened.
    metric.times(i) = (middle - firstDay) * kSecondsPerDay;
    // The flag value 2 marks a non-walking turn and leaves 1 free for a value that is not finite.
    // A non-walking last turn therefore gets 2 + 1 = 3 for code 11.
    base(i) = flagNonWalkingTurns && !reported[i].walkingTurn ? 2u : 0u;
  }
  struct Column {
    int code;
    bool flagNotFinite;
    double (*value)(const Turn&);
  };
  // flagNotFinite is set for the measures that CalculateMetrics may leave as NaN. Angles and rates
  // are converted from radians to degrees here; yes-or-no measures become 100 or 0, except code
  // 20, which is 1 for a counterclockwise turn.
  const Column columns[] = {
      {10, false, [](const Turn& t) { return t.duration; }},
      {11, true, [](const Turn& t) { return t.durationToNextTurn; }},
      {12, false, [](const Turn& t) { return std::abs(t.angle) * kDegreesPerRadian; }},
      {13, false, [](const Turn& t) { return static_cast<double>(t.nSteps); }},
      {14, false, [](const Turn& t) { return static_cast<double>(t.nHesitations); }},
      {15, false, [](const Turn& t) { return t.walkingTurn ? 100.0 : 0.0; }},
      {16, false, [](const Turn& t) { return t.meetsMergeCriteria ? 100.0 : 0.0; }},
      {17, true, [](const Turn& t) { return t.maxStepIntervalRatio * 100.0; }},
      {18, false, [](const Turn& t) { return t.turnRateAverage * kDegreesPerRadian; }},
      {19, false, [](const Turn& t) { return t.turnRateMax * kDegreesPerRadian; }},
      {20, false, [](const Turn& t) { return t.clockwise == 0 ? 1.0 : 0.0; }},
      {21, true, [](const Turn& t) { return t.turnAnglePerStepAverage * kDegreesPerRadian; }},
      {22, true, [](const Turn& t) { return t.turnAnglePerStepMax * kDegreesPerRadian; }},
      {23, true, [](const Turn& t) { return t.turnDurationPerStepAverage; }},
      {24, true, [](const Turn& t) { return t.turnDurationPerStepMax; }},
      {25, true, [](const Turn& t) { return t.turnRatePerStepAverage * kDegreesPerRadian; }},
      {26, true, [](const Turn& t) { return t.turnRatePerStepMax * kDegreesPerRadian; }},
  };
  for (const Column& column : columns) {
    metric.SetCode(Metric::Code(column.code));
    for (std::size_t i = 0; i < n; ++i) {
      const double value = column.value(reported[i]);
      metric.values(i) = value;
      // "Walking Turn Detected" is valid whatever it says.
      std::uint32_t flag = column.code == 15 ? 0u : static_cast<std::uint32_t>(base(i));
      if (column.flagNotFinite && !std::isfinite(value)) flag += 1;
      metric.validityFlags(i) = flag;
    }
    metrics.push_back(metric);
  }

  // The count is one value placed at the middle of the recording, so a recording without turns
  // still reports 0.
  Metric count(Metric::Code(9), Metric::Location(kTrunkLocation));
  const double middleDay = (firstDay + monitorSet.GetLastEpochDay()) * 0.5;
  count.values = arma::mat{static_cast<double>(n)};
  count.validityFlags.zeros(1, 1);
  count.epochDays = arma::mat{middleDay};
  count.times = arma::mat{(middleDay - firstDay) * kSecondsPerDay};
  metrics.push_back(count);

  const auto event = events.find("TPS_T");
  if (event == events.end()) return;
  event->second.startTimes.set_size(n, 1);
  event->second.durations.set_size(n, 1);
  const double fs = monitorSet.sampleRate;
  for (std::size_t i = 0; i < n; ++i) {
    const double start = (reported[i].epochDayStart - firstDay) * kSecondsPerDay;
    event->second.startTimes(i) = start;
    event->second.durations(i) = reported[i].duration;
    const double fromIndex = static_cast<double>(reported[i].iStart) / fs;
    // The negated comparison also catches NaN. With iStart 1280 at 128 Hz the index says 10 s;
    // after a 2 s gap the time stamps say 12 s, and the difference of 2 s raises the warning.
    if (!(std::abs(start - fromIndex) < 0.025)) {
      auto line = [](const std::string& label, double value) {
        char padded[128];
        std::snprintf(padded, sizeof padded, "%-68s= ", label.c_str());
        QUMO_LOG_DEBUG << padded << value;
      };
      line("cTurn", static_cast<double>(i));
      line("nTurns", static_cast<double>(n));
      line("turnSet[cTurn].epochDayStart", reported[i].epochDayStart);
      line("recordingEpochDayStart", firstDay);
      line("monitorSet.GetSampleRate()", fs);
      line("turnSet[cTurn].iStart", static_cast<double>(reported[i].iStart));
      line("eventsAndIntervals['TPS_T'].startTimes(cTurn)", start);
      line("static_cast<double>(turns[cTurn].iStart)/monitorSet.GetSampleRate()", fromIndex);
      line("difference", start - fromIndex);
      // Uneven time stamps (a gap) move the turn in time from its index; the
      // epoch days are right, so the metrics stay.
      Warn("qumo::TurnDetector::CollectMetrics()", outputFile, detailsFile, INVALID_TIMESTAMPS,
           "Turn " + std::to_string(i + 1) + " starts " + std::to_string(start - fromIndex) +
               " s away from its sample index over the sample rate; the time stamps are not evenly spaced.");
    }
  }
}

}  // namespace qumo
