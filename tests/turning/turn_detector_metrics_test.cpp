// The heading-rate detector's turn metrics on a simulated walk with its true
// contacts as step times, against a computation of their own from the
// contacts and the detector's heading; and a recording whose time stamps
// jump before the first turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_output.h"
#include "turning/turn_detector.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// The detector's metric of that code; a missing one ends the test.
const Metric& MetricWithCode(const TurnDetector& detector, int code) {
  // The reference points into detector.metrics, so it holds only while the detector lives and its
  // metrics are not rebuilt. The tests therefore look metrics up after their last DetectTurns or
  // Analyze call.
  for (const Metric& metric : detector.metrics) {
    if (static_cast<int>(metric.code) == code) return metric;
  }
  throw std::logic_error("no metric " + std::to_string(code));
}

class TurnMetricsOnWalks : public ::testing::TestWithParam<testing::TurningCase> {};

TEST_P(TurnMetricsOnWalks, StepMeasuresFollowTheContactsAndTheHeading) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase(GetParam());
  const auto run = testing::OpenSimulatedWalk(recording);
  const double firstDay = run->monitorSet->GetInitialEpochDay();
  std::vector<double> contacts;
  for (const testing::StepTruth& step : recording.truth.steps) {
    contacts.push_back(firstDay + step.initialContact / kSecondsPerDay);
  }
  // Time order matters: the differences between neighbours taken below are step intervals only in
  // a sorted list.
  std::sort(contacts.begin(), contacts.end());
  // This detector never gets step times. DetectTurns alone already fills its metrics, which the
  // end of the test compares with the flag for missing steps.
  TurnDetector first(*run->monitorSet);
  first.DetectTurns();
  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  // The steps come after the turn search, so the metrics that DetectTurns made know nothing of
  // them. The Analyze call below has to follow to work them in.
  detector.SetStepEpochDays(arma::vec(contacts));
  ASSERT_TRUE(detector.stepMetricsAvailable);
  detector.Analyze();

  const std::vector<TurnDetector::Turn>& reported = detector.turns180;
  // The loop pairs reported[i] with truth.turns[i], so a different count has to end the test
  // before it indexes past either list.
  ASSERT_EQ(reported.size(), recording.truth.turns.size());
  const arma::vec epochDays = run->monitorSet->GetEpochDays();
  const Metric& angle = MetricWithCode(detector, 12);
  const Metric& steps = MetricWithCode(detector, 13);
  const Metric& walking = MetricWithCode(detector, 15);
  const Metric& ratio = MetricWithCode(detector, 17);
  const Metric& anglePerStep = MetricWithCode(detector, 21);
  const Metric& anglePerStepMax = MetricWithCode(detector, 22);
  const Metric& durationPerStep = MetricWithCode(detector, 23);
  const Metric& ratePerStepMax = MetricWithCode(detector, 26);
  for (std::size_t i = 0; i < reported.size(); ++i) {
    const TurnDetector::Turn& turn = reported[i];
    std::vector<double> inside;
    std::vector<double> around;
    for (const double day : contacts) {
      // Both comparisons are strict, so a contact exactly on a turn's edge is not inside. The
      // second window is 3 s wider on each side and serves only the interval ratio.
      if (turn.epochDayStart < day && day < turn.epochDayEnd) inside.push_back(day);
      if (turn.epochDayStart - 3.0 / kSecondsPerDay < day && day < turn.epochDayEnd + 3.0 / kSecondsPerDay) {
        around.push_back(day);
      }
    }
    EXPECT_EQ(steps.values(i), static_cast<double>(inside.size())) << i;
    EXPECT_NEAR(angle.values(i), std::abs(recording.truth.turns[i].angle), 10.0) << i;
    EXPECT_EQ(walking.values(i), 100.0) << i;
    EXPECT_EQ(angle.validityFlags(i), 0u) << i;
    // Two contacts give one interval. With none, the median and sorted.back() below would read an
    // empty vector.
    ASSERT_GE(around.size(), 2u);
    std::vector<double> intervals;
    for (std::size_t k = 1; k < around.size(); ++k) intervals.push_back(around[k] - around[k - 1]);
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t m = sorted.size();
    const double median = m % 2 == 1 ? sorted[m / 2] : 0.5 * (sorted[m / 2 - 1] + sorted[m / 2]);
    // The longest step interval around the turn, as a percentage above the median one. Intervals
    // of 0.5, 0.5 and 0.6 s give (0.6 / 0.5 - 1) * 100 = 20.
    EXPECT_NEAR(ratio.values(i), (sorted.back() / median - 1.0) * 100.0, 1e-9) << i;

    // At least one transition is needed, since the means below divide by inside.size() - 1.
    ASSERT_GE(inside.size(), 2u);
    double angleSum = 0.0;
    double angleMax = 0.0;
    double durationSum = 0.0;
    double rateMax = 0.0;
    for (std::size_t k = 1; k < inside.size(); ++k) {
      // The heading exists only at samples, so each contact takes the sample nearest in time. The
      // duration below uses the contact times themselves, not the times of those samples.
      const arma::uword k1 = arma::abs(epochDays - inside[k]).index_min();
      const arma::uword k0 = arma::abs(epochDays - inside[k - 1]).index_min();
      const double turned = std::abs(detector.yawUnwrapped(k1) - detector.yawUnwrapped(k0)) * kDegreesPerRadian;
      const double seconds = (inside[k] - inside[k - 1]) * kSecondsPerDay;
      angleSum += turned;
      angleMax = std::max(angleMax, turned);
      durationSum += seconds;
      // The largest of the single rates, not the largest angle over some other step's duration: 30
      // degrees in 0.5 s counts as 60 deg/s.
      rateMax = std::max(rateMax, turned / seconds);
    }
    const double transitions = static_cast<double>(inside.size() - 1);
    // Four contacts make three transitions, so 90 degrees turned between the first and the last
    // give a mean of 30 per step.
    EXPECT_NEAR(anglePerStep.values(i), angleSum / transitions, 1e-9) << i;
    EXPECT_NEAR(anglePerStepMax.values(i), angleMax, 1e-9) << i;
    EXPECT_NEAR(durationPerStep.values(i), durationSum / transitions, 1e-9) << i;
    EXPECT_NEAR(ratePerStepMax.values(i), rateMax, 1e-9) << i;
  }
  // Without step times every turn is flagged as not walking.
  const Metric& withoutSteps = MetricWithCode(first, 12);
  // Flag 2 here stands against flag 0 for the same metric on the detector that was given steps.
  for (arma::uword i = 0; i < withoutSteps.validityFlags.n_elem; ++i) {
    EXPECT_EQ(withoutSteps.validityFlags(i), 2u);
  }
  EXPECT_EQ(MetricWithCode(detector, 9).values(0), static_cast<double>(reported.size()));
}

INSTANTIATE_TEST_SUITE_P(Simulated, TurnMetricsOnWalks, ::testing::ValuesIn(testing::TurningCases({"walking-turns"})),
                         [](const auto& info) { return testing::TurningCaseName(info.param); });

TEST(TurnMetricsWithAGap, ATimeStampGapBeforeTheFirstTurnStillGivesMetrics) {
  const testing::SimulatedRecording simulated = testing::SimulateTurningCase({"turns", 1, false});
  testing::Recording recording = testing::ToRecording(simulated);
  // 0.1 s missing at 4 s, a second before the first turn.
  // (The simulated units carry their own stamps, which the writer's gaps
  // leave alone, so the gap goes into them.)
  for (testing::RecordingUnit& unit : recording.units) {
    // Sample 512 at 128 Hz is 4 s, and 100000 stamp units are 0.1 s. Shifting every later stamp of
    // each unit equally leaves one jump and keeps the units aligned.
    for (std::size_t k = 512; k < unit.timeStamps.size(); ++k) unit.timeStamps[k] += 100000;
  }
  const auto run = testing::OpenGaitRun(recording);
  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  ASSERT_FALSE(detector.turns180.empty());
  const Metric& duration = MetricWithCode(detector, 10);
  ASSERT_EQ(duration.values.n_rows, detector.turns180.size());
  const double firstDay = run->monitorSet->GetInitialEpochDay();
  const TurnDetector::Turn& turn = detector.turns180.front();
  // Seconds from the epoch days: the turn lies 0.1 s later than its index says.
  EXPECT_NEAR(duration.times(0), ((turn.epochDayStart + turn.epochDayEnd) * 0.5 - firstDay) * kSecondsPerDay, 1e-9);
  // Dividing the sum by 256 halves it and converts from 128 Hz in one go: samples 640 and 896 give
  // 1536 / 256 = 6 s, and 6.1 s with the gap.
  EXPECT_NEAR(duration.times(0), (turn.iStart + turn.iEnd) / 256.0 + 0.1, 1e-4);
  const auto event = detector.events.find("TPS_T");
  ASSERT_NE(event, detector.events.end());
  // The event is stamped with the turn's start, unlike the metric time above, which is its
  // midpoint.
  EXPECT_NEAR(event->second.startTimes(0), turn.iStart / 128.0 + 0.1, 1e-4);
}

}  // namespace
}  // namespace qumo
