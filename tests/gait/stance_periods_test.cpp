#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr int kInterval = 768;   // 1.2 s between a foot's steps
constexpr int kHalfSwing = 160;  // the foot moves from 0.25 s before to 0.25 s after its step
// With 768-sample intervals the stage keeps periods h = (int)(0.15 x 768)
// samples clear of a step, and looks no further than Ti = 768 samples back.
constexpr int kH = 115;
constexpr int kTi = 768;

const std::string kStance = "/Algorithms/Gait/Stance";

// Steps `count` foot step intervals apart from `first`.
std::vector<int> RegularSteps(int first, int count) {
  std::vector<int> steps;
  for (int k = 0; k < count; ++k) steps.push_back(first + kInterval * k);
  return steps;
}

// A foot whose magnitudes are known: within kHalfSwing samples of each step
// it rotates at `rate` rad/s about its y axis and reads gravity plus `jump`
// m/s2 along z; elsewhere it is at rest and reads gravity alone.
void WalkFoot(Foot& foot, arma::uword N, const std::vector<int>& steps, double rate, double jump) {
  foot.iSteps = steps;
  foot.gyroscopes.zeros(N, 3);
  foot.accelerometers.zeros(N, 3);
  foot.accelerometers.col(2).fill(testing::kFootGaitGravity);
  for (int s : steps) {
    for (int i = s - kHalfSwing; i <= s + kHalfSwing; ++i) {
      if (i < 0 || i >= static_cast<int>(N)) continue;
      foot.gyroscopes(i, 1) = rate;
      foot.accelerometers(i, 2) = testing::kFootGaitGravity + jump;
    }
  }
}

struct StanceFeet {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;
  arma::uword N;

  explicit StanceFeet(arma::uword samples, bool files = true) : N(samples) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
    track->derived = GaitTrackDerived::Of(track->settings, track->sampleRate);
    track->epochDays = 18000.0 + arma::regspace(0.0, N - 1.0) / testing::kUpsampledRate / 86400.0;
  }
  // Both feet walk alike.
  void BothWalk(const std::vector<int>& steps, double rate = 14.0, double jump = 2.0) {
    WalkFoot(track->feet[0], N, steps, rate, jump);
    WalkFoot(track->feet[1], N, steps, rate, jump);
  }
  const std::vector<Segment>& Periods(int foot) const { return track->feet[foot].iSegments; }
  double Attribute(int foot, const std::string& name) const {
    const std::string group = kStance + (foot == 0 ? "/Left Foot" : "/Right Foot");
    return testing::AttributeDouble(*run->details, group, name);
  }
};

struct ThresholdCase {
  const char* name;
  int steps;
  double rate;  // rad/s while the foot swings
  double jump;  // m/s2 added while it swings
  double stillRotationMax;
  double sigmaAccelerationMax;
};

class StanceThresholds : public ::testing::TestWithParam<ThresholdCase> {};

// The rotation magnitude is 0 between steps and `rate` at the middle of a
// swing, so the learnt rotation threshold is 0.15 x rate within its limits.
// The acceleration spread never exceeds `jump`, so 0.2 x a small jump stays
// below the lower limit 0.5, and an enormous one reaches the upper limit 6.
TEST_P(StanceThresholds, LearnFromSixStepsOrKeepTheDefaults) {
  const ThresholdCase& c = GetParam();
  StanceFeet x(6000);
  x.BothWalk(RegularSteps(1000, c.steps), c.rate, c.jump);
  x.track->FindStancePeriods();
  for (int foot = 0; foot < 2; ++foot) {
    testing::ExpectNear(x.Attribute(foot, "stillRotationMax"), c.stillRotationMax, 1e-9);
    testing::ExpectNear(x.Attribute(foot, "sigmaAccelerationMax"), c.sigmaAccelerationMax, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StanceThresholds,
    ::testing::Values(ThresholdCase{"FiveStepsKeepTheDefaults", 5, 14.0, 2.0, 1.5, 3.0},
                      ThresholdCase{"FiveStepsKeepTheDefaultsWhateverTheSignal", 5, 30.0, 500.0, 1.5, 3.0},
                      ThresholdCase{"SixStepsLearn", 6, 14.0, 2.0, 2.1, 0.5},
                      ThresholdCase{"SlowRotationStopsAtTheLowerLimits", 6, 2.0, 2.0, 0.35, 0.5},
                      ThresholdCase{"FastMotionStopsAtTheUpperLimits", 6, 30.0, 500.0, 3.5, 6.0}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

TEST(FindStancePeriods, RegularWalkHasOneQuietPeriodBetweenEachTwoSteps) {
  StanceFeet x(10000);
  const std::vector<int> steps = RegularSteps(1000, 10);
  x.BothWalk(steps);
  x.track->FindStancePeriods();
  for (int foot = 0; foot < 2; ++foot) {
    const std::vector<Segment>& periods = x.Periods(foot);
    // One before the first step, one between each two, one after the last.
    ASSERT_EQ(periods.size(), steps.size() + 1) << foot;
    for (std::size_t k = 0; k < periods.size(); ++k) {
      const Segment& p = periods[k];
      SCOPED_TRACE(::testing::Message() << "foot " << foot << " period " << k);
      EXPECT_LE(p.firstRaw, p.first);
      EXPECT_LE(p.first, p.last);
      EXPECT_LE(p.last, p.lastRaw);
      // Clear of the moving foot on both sides.
      if (k > 0) {
        EXPECT_GT(p.firstRaw, steps[k - 1] + kHalfSwing);
      }
      if (k < steps.size()) {
        EXPECT_LT(p.lastRaw, steps[k] - kHalfSwing);
      }
      // Between two steps the period narrows to where the rotation rate
      // low-passed at 4 Hz has died away: the swing and the filter's
      // half-width (94 samples) from each step.
      if (k > 0 && k < steps.size()) {
        EXPECT_NEAR(p.first, steps[k - 1] + kHalfSwing + 94, 4);
        EXPECT_NEAR(p.last, steps[k] - kHalfSwing - 94, 4);
      }
      // No further from a step than the search windows reach.
      if (k < steps.size()) {
        EXPECT_GE(p.firstRaw, steps[k] - kTi + kH);
      }
      if (k > 0) {
        EXPECT_LE(p.lastRaw, steps[k - 1] + kTi - kH);
      }
    }
  }
  const H5::H5File& details = *x.run->details;
  const std::vector<long long> written = testing::DataSetInt64(details, kStance + "/Left Foot/iSegments");
  ASSERT_EQ(testing::DataSetDims(details, kStance + "/Left Foot/iSegments"),
            (std::vector<hsize_t>{x.Periods(0).size(), 2}));
  for (std::size_t k = 0; k < x.Periods(0).size(); ++k) {
    EXPECT_EQ(written[2 * k], x.Periods(0)[k].first);
    EXPECT_EQ(written[2 * k + 1], x.Periods(0)[k].last);
  }
  EXPECT_EQ(testing::AttributeDouble(details, kStance, "stillAccelerationMin"), 0.94 * testing::kFootGaitGravity);
  EXPECT_EQ(testing::AttributeDouble(details, kStance, "stillAccelerationMax"), 1.2 * testing::kFootGaitGravity);
  EXPECT_EQ(testing::AttributeDouble(details, kStance, "exclusionInterval"), 0.15);
  EXPECT_EQ(testing::DataSetDims(details, kStance + "/Right Foot/Edges/gyroscopeMagnitude"),
            (std::vector<hsize_t>{x.N}));
  EXPECT_EQ(testing::DataSetInt64(details, kStance + "/Right Foot/iSteps"),
            std::vector<long long>(steps.begin(), steps.end()));
}

// Real feet on the instep: the heel rises with a burst of slow rotation
// (peak `burst` rad/s) that nearly pauses (`pause` rad/s) before the swing.
// Below the learnt threshold (2.1 rad/s here) it passes the still test, and
// the rotation rate low-passed at 4 Hz dips in the pause. The period before
// each step ends before the heel rises, where the foot is still flat.
constexpr int kHeelRise = 200;  // 0.31 s

void AddSlowHeelRises(Foot& foot, const std::vector<int>& steps, double burst, double pause) {
  constexpr int kBurst = 80;
  for (int s : steps) {
    const int rise = s - kHalfSwing - kHeelRise;
    for (int i = 0; i < kHeelRise; ++i) {
      double rate = i < kBurst ? burst * std::sin(3.14159265358979 * i / kBurst) : pause;
      if (i > kBurst / 2) rate = std::max(rate, pause);
      foot.gyroscopes(static_cast<arma::uword>(rise + i), 1) = rate;
    }
  }
}

TEST(FindStancePeriods, PeriodsBeforeStepsEndBeforeASlowHeelRise) {
  StanceFeet x(10000, false);
  const std::vector<int> steps = RegularSteps(1000, 10);
  x.BothWalk(steps);
  AddSlowHeelRises(x.track->feet[0], steps, 1.9, 0.3);
  x.track->FindStancePeriods();
  const std::vector<Segment>& periods = x.Periods(0);
  ASSERT_EQ(periods.size(), steps.size() + 1);
  for (std::size_t k = 1; k < steps.size(); ++k) {
    const int rise = steps[k] - kHalfSwing - kHeelRise;
    EXPECT_LT(periods[k].last, rise) << "period before step " << k;
    EXPECT_GT(periods[k].lastRaw, rise) << "the heel rise passes as still before step " << k;
  }
}

TEST(FindStancePeriods, CloseStepsCollapseTheirWindowToTheMidpoint) {
  // Two extra detected steps 100 samples apart while the feet rest after
  // step 4: closer than 2h = 230, so the period between them is the single
  // sample halfway, and it stays one sample after narrowing.
  StanceFeet x(12000);
  std::vector<int> steps = RegularSteps(1000, 12);
  x.BothWalk(steps);
  const int c = steps[4] + 334;
  steps.insert(steps.begin() + 5, {c, c + 100});
  x.track->feet[0].iSteps = steps;
  x.track->feet[1].iSteps = steps;
  x.track->FindStancePeriods();
  const int mid = c + 50;
  for (int foot = 0; foot < 2; ++foot) {
    int found = 0;
    for (const Segment& p : x.Periods(foot)) {
      if (p.lastRaw < steps[4] || p.firstRaw > steps[7]) continue;
      if (p.firstRaw >= c && p.lastRaw <= c + 100) {
        EXPECT_EQ(p.first, mid);
        EXPECT_EQ(p.last, mid);
        EXPECT_EQ(p.firstRaw, mid);
        EXPECT_EQ(p.lastRaw, mid);
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << foot;
  }
}

// The recording opens with `standing` seconds at rest before ten steps.
std::vector<Segment> PeriodsAfterStanding(double standing) {
  const int first = static_cast<int>(standing * testing::kUpsampledRate) + kHalfSwing + 240;
  StanceFeet x(static_cast<arma::uword>(first + 11 * kInterval));
  x.BothWalk(RegularSteps(first, 10));
  x.track->FindStancePeriods();
  return x.Periods(0);
}

TEST(FindStancePeriods, StandingLongerThanFourSecondsIsAPeriodOfItsOwn) {
  const std::vector<Segment> periods = PeriodsAfterStanding(5.0);
  ASSERT_GE(periods.size(), 2u);
  // From the first sample up to the period found before the first step.
  EXPECT_EQ(periods[0].first, 0);
  EXPECT_EQ(periods[0].firstRaw, 0);
  EXPECT_EQ(periods[0].last, periods[1].first);
  EXPECT_GT(periods[0].lastRaw, 5.0 * testing::kUpsampledRate);
  EXPECT_GT(periods[1].first, periods[0].first);
}

TEST(FindStancePeriods, StandingShorterThanFourSecondsIsNot) {
  const std::vector<Segment> periods = PeriodsAfterStanding(3.0);
  ASSERT_FALSE(periods.empty());
  const int firstStep = static_cast<int>(3.0 * testing::kUpsampledRate) + kHalfSwing + 240;
  EXPECT_EQ(periods[0].firstRaw, firstStep - kTi + kH);
}

struct StancePeriodFailureCase {
  const char* name;
  std::function<void(StanceFeet&)> setUp;
  MessageCode code;
  bool leftFootFound;  // the left foot's periods were replaced before the failure
};

class FindStancePeriodsFailure : public ::testing::TestWithParam<StancePeriodFailureCase> {};

TEST_P(FindStancePeriodsFailure, EndsWithItsCodeInBothFiles) {
  const StancePeriodFailureCase& c = GetParam();
  StanceFeet x(10000);
  x.BothWalk(RegularSteps(1000, 10));
  const Segment marker = {1, 2, 0, 3};
  x.track->feet[0].iSegments = {marker};
  x.track->feet[1].iSegments = {marker};
  c.setUp(x);
  const Message message = testing::ThrownMessage([&] { x.track->FindStancePeriods(); });
  EXPECT_EQ(message.code, c.code);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::FindStancePeriods()");
  EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/" + message.name + "/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/" + message.name + "/count"), 1.0);
  EXPECT_EQ(x.Periods(0).size() > 1, c.leftFootFound);
  ASSERT_EQ(x.Periods(1).size(), 1u);
  EXPECT_EQ(x.Periods(1)[0].lastRaw, marker.lastRaw);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindStancePeriodsFailure,
    ::testing::Values(StancePeriodFailureCase{"LeftFootWithoutSteps",
                                              [](StanceFeet& x) { x.track->feet[0].iSteps.clear(); },
                                              INSUFFICIENT_STEPS_DETECTED, false},
                      StancePeriodFailureCase{"LeftFootWithOneStep",
                                              [](StanceFeet& x) { x.track->feet[0].iSteps = {3000}; },
                                              INSUFFICIENT_STEPS_DETECTED, false},
                      StancePeriodFailureCase{"LeftFootNeverStill",
                                              [](StanceFeet& x) { x.track->feet[0].gyroscopes.col(1).fill(5.0); },
                                              INVALID_OBJECT, false},
                      StancePeriodFailureCase{"RightFootNeverStillKeepsTheLeftResult",
                                              [](StanceFeet& x) { x.track->feet[1].gyroscopes.col(1).fill(5.0); },
                                              INVALID_OBJECT, true},
                      StancePeriodFailureCase{"StepsTooCloseForAnExclusionMargin",
                                              [](StanceFeet& x) {
                                                // A median interval of 2 samples leaves a margin of
                                                // (int)(0.15 x 2) = 0 samples around each step.
                                                x.track->feet[0].iSteps = {1000, 1002};
                                              },
                                              INVALID_OBJECT, false}),
    [](const ::testing::TestParamInfo<StancePeriodFailureCase>& info) { return std::string(info.param.name); });

TEST(FindStancePeriods, WithoutDetailsFileStillFindsThePeriods) {
  StanceFeet x(10000, false);
  x.BothWalk(RegularSteps(1000, 10));
  x.track->FindStancePeriods();
  EXPECT_EQ(x.Periods(0).size(), 11u);
  EXPECT_EQ(x.Periods(1).size(), 11u);
}

}  // namespace
}  // namespace qumo::gt
