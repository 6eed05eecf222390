// The per-step operations on hand-filled steps: stance periods, trajectory of
// a known swing, toe-off, contacts, mid-swing, turn status, and a step the
// pipeline cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {
namespace {

constexpr double kStepEventsRate = 640.0;

std::unique_ptr<GaitTrackImplementation> StepEventsEngine() {
  auto engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
  EXPECT_EQ(engine->InitializeState(128, 0, 1, -1, -1, -1), 0);
  EXPECT_DOUBLE_EQ(engine->upsampledRate, kStepEventsRate);
  return engine;
}

// Magnitudes of a left-foot step: '.' a still row, 'm' a moving one (an
// angular rate of 2 rad/s), 'a' a row whose acceleration is just outside.
Step StepOfPattern(const std::string& pattern, int lo, int hi) {
  Step step;
  InitializeStep(step);
  const auto n = static_cast<arma::uword>(pattern.size());
  step.magnitudes.zeros(n, 4);
  for (arma::uword i = 0; i < n; ++i) {
    const double g = 9.81;
    step.magnitudes(i, 0) = pattern[i] == 'a' ? std::pow(1.1 * g, 2) : g * g;
    step.magnitudes(i, 1) = pattern[i] == 'm' ? 4.0 : 0.0;
    // The other foot never counts.
    step.magnitudes(i, 2) = 0.0;
    step.magnitudes(i, 3) = 100.0;
  }
  step.iStart = 1000;
  step.iLastStep = 1000 + lo;
  step.itStep = 1000 + hi;
  return step;
}

struct StanceCase {
  const char* name;
  const char* pattern;
  int lo;
  int hi;
  int valid;
  std::vector<int> stance0;
  std::vector<int> stance1;
};

TEST(GaitTrackStepEvents, StancePeriodsAreTheLongestStillPeriodsAroundTheStepInstant) {
  const StanceCase cases[] = {
      // Periods [1,3) and [6,10) (the last one ends on its own last row).
      {"before and after", "m..mmm....", 0, 5, 0, {1, 3}, {6, 9}},
      {"end exclusive at a moving row", "m..am....m", 0, 5, 0, {1, 3}, {5, 9}},
      // Still throughout: one period [0, N-1] is both candidates only when
      // it starts after lo, which it cannot.
      {"still throughout", "..........", -1, 5, 4, {0, 9}, {0, 9}},
      {"one period is both candidates", "m........m", 0, 5, 4, {1, 9}, {1, 9}},
      {"tie keeps the earlier period", "m..m..mmm...m", 0, 7, 0, {1, 3}, {9, 12}},
      {"no period before the instant", "mmmmmm...m", 0, 5, 3, {}, {}},
      {"no period after the instant", "m..mmmmmmm", 0, 5, 3, {}, {}},
  };
  auto engine = StepEventsEngine();
  for (const StanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Step step = StepOfPattern(c.pattern, c.lo, c.hi);
    engine->FindStancePeriod(step);
    EXPECT_EQ(step.valid, c.valid);
    EXPECT_EQ(step.stancePeriod0, c.stance0);
    EXPECT_EQ(step.stancePeriod1, c.stance1);
  }
}

TEST(GaitTrackStepEvents, RightFootStepsReadTheRightFootColumns) {
  auto engine = StepEventsEngine();
  Step step = StepOfPattern("m..mmm....", 0, 5);
  step.side = 1;
  engine->FindStancePeriod(step);  // the right columns never rest
  EXPECT_EQ(step.valid, 3);
  step = StepOfPattern("m..mmm....", 0, 5);
  step.side = 1;
  step.magnitudes.swap_cols(0, 2);
  step.magnitudes.swap_cols(1, 3);
  engine->FindStancePeriod(step);
  EXPECT_EQ(step.valid, 0);
  EXPECT_EQ(step.stancePeriod1, (std::vector<int>{6, 9}));
}

// A foot still for `still` rows, then a swing of `swing` rows with the
// forward acceleration A sin(2 pi t / T) (T the swing's duration) along the
// earth direction `direction` (rad), then still again; the sensor frame is
// the earth frame turned by `yaw` about z, and the quaternions carry a
// scale like the upsampler's ripple.
Step KnownSwing(int still, int swing, double amplitude, double direction, double yaw, double scale) {
  const int n = 2 * still + swing;
  Step step;
  InitializeStep(step);
  step.acceleration.zeros(n, 3);
  step.orientation.zeros(n, 4);
  for (int i = 0; i < n; ++i) {
    double forward = 0.0;
    if (i >= still && i < still + swing) {
      forward = amplitude * std::sin(2.0 * kPi * (i - still + 0.5) / swing);
    }
    // The earth-frame acceleration expressed in the sensor frame.
    const double ex = forward * std::cos(direction);
    const double ey = forward * std::sin(direction);
    step.acceleration(i, 0) = ex * std::cos(yaw) + ey * std::sin(yaw);
    step.acceleration(i, 1) = -ex * std::sin(yaw) + ey * std::cos(yaw);
    step.acceleration(i, 2) = kRecordingGravity;
    step.orientation(i, 0) = scale * std::cos(yaw / 2.0);
    step.orientation(i, 3) = scale * std::sin(yaw / 2.0);
  }
  step.stancePeriod0 = {0, still - 1};
  step.stancePeriod1 = {still + swing, n - 1};
  return step;
}

TEST(GaitTrackStepEvents, AKnownSwingGivesItsDistanceAlongTheStride) {
  auto engine = StepEventsEngine();
  const int still = 200;
  const int swing = 320;  // 0.5 s
  const double amplitude = 8.0;
  const double T = swing / kStepEventsRate;
  // v = A T / (2 pi) (1 - cos), whose integral over the swing is A T^2 / (2 pi).
  const double distance = amplitude * T * T / (2.0 * kPi);
  for (const double direction : {0.0, 1.0, kPi, -2.5}) {
    for (const double yaw : {0.0, 0.7, 3.0}) {
      SCOPED_TRACE(std::to_string(direction) + " " + std::to_string(yaw));
      Step step = KnownSwing(still, swing, amplitude, direction, yaw, 1.003);
      engine->EstimateEarthAccelerations(step);
      EXPECT_LT(arma::abs(step.acceleration.col(2)).max(), 1e-9);
      engine->CalculateVelocities(step);
      engine->CalculateStepTrajectory(step);
      const int n = static_cast<int>(step.position.n_rows);
      EXPECT_NEAR(step.position(n - 1, 0), distance, 1e-4 * distance);
      EXPECT_NEAR(step.position(n - 1, 1), 0.0, 1e-9);
      EXPECT_NEAR(step.positionEarth(n - 1, 0), distance * std::cos(direction), 1e-4 * distance);
      EXPECT_NEAR(step.positionEarth(n - 1, 1), distance * std::sin(direction), 1e-4 * distance);
      EXPECT_EQ(step.position(0, 2), 0.0);
      EXPECT_EQ(step.position(n - 1, 2), 0.0);
      EXPECT_EQ(step.heightBackward(0), 0.0);
      // Zero velocity in both stances, the sine's peak speed in between.
      EXPECT_EQ(arma::accu(arma::abs(step.velocity.rows(0, still - 1))), 0.0);
      EXPECT_EQ(arma::accu(arma::abs(step.velocity.rows(still + swing, n - 1))), 0.0);
      EXPECT_NEAR(step.velocity.col(0).max(), amplitude * T / kPi, 1e-3);
      // A flat foot keeps pitch 0; its heading is its yaw against the stride.
      EXPECT_LT(arma::abs(step.pitch).max(), 1e-9);
      const double expectedHeading = std::remainder(yaw - direction, 2.0 * kPi);
      for (arma::uword k = 0; k < step.heading.n_elem; k += 50) {
        EXPECT_NEAR(std::remainder(step.heading(k) - expectedHeading, 2.0 * kPi), 0.0, 1e-9) << k;
      }
    }
  }
}

TEST(GaitTrackStepEvents, VelocityBlendWeighsEachEstimateByItsDistanceToItsStance) {
  auto engine = StepEventsEngine();
  // A constant forward push over the swing leaves the forward estimate
  // moving at the second stance: the blend pulls it to zero there.
  Step step;
  InitializeStep(step);
  const int n = 12;
  step.acceleration.zeros(n, 3);
  step.acceleration.col(0).fill(kStepEventsRate);  // 1 m/s per sample
  step.stancePeriod0 = {0, 2};
  step.stancePeriod1 = {8, 11};
  engine->CalculateVelocities(step);
  for (int i = 3; i < 8; ++i) {
    const double forward = i - 2;  // rows since the first stance
    const double backward = -(8 - i);
    const double wF = 1.0 / (i - 2);
    const double wB = 1.0 / (8 - i);
    EXPECT_DOUBLE_EQ(step.velocity(i, 0), (forward * wF + backward * wB) / (wF + wB)) << i;
  }
  EXPECT_EQ(step.velocity(2, 0), 0.0);
  EXPECT_EQ(step.velocity(8, 0), 0.0);
}

// A step with events to find: pitch, forward velocity and deceleration filled
// by hand over 40 rows; stance 0 is rows 0-9, stance 1 rows 30-39.
Step StepWithEvents() {
  Step step;
  InitializeStep(step);
  const int n = 40;
  step.pitch.zeros(n);
  step.heading.zeros(n);
  step.velocity.zeros(n, 3);
  step.finalAcceleration.zeros(n, 3);
  step.stancePeriod0 = {0, 9};
  step.stancePeriod1 = {30, 39};
  for (int i = 0; i < n; ++i) {
    // Heel down before the swing (row 4 lowest), toe up to row 13, heel
    // down from row 24.
    step.pitch(i) = i < 4 ? -0.01 * i : (i <= 13 ? -0.04 + 0.1 * (i - 4) : std::max(-0.2, 0.86 - 0.1 * (i - 13)));
  }
  step.pitch(27) = -0.3;
  step.pitch(29) = -0.5;  // the contact: lowest pitch up to the end of the deceleration (row 30)
  step.pitch(31) = -0.9;  // beyond it
  for (int i = 10; i < 30; ++i) {
    step.velocity(i, 0) = 2.0 * std::sin(kPi * (i - 9) / 21.0);
  }
  for (int i = 1; i < n - 1; ++i) {
    step.finalAcceleration(i, 0) = (step.velocity(i + 1, 0) - step.velocity(i - 1, 0)) * 0.5 * kStepEventsRate;
  }
  return step;
}

TEST(GaitTrackStepEvents, EventsFollowThePitchAndTheForwardVelocity) {
  auto engine = StepEventsEngine();
  Step step = StepWithEvents();
  engine->DetectToeOff(step);
  // Midpoint of the largest pitch (0.86, row 13) and the lowest before it
  // (-0.04, row 4): 0.41, first reached at row 9.
  EXPECT_EQ(step.iToeOff2, 9);
  EXPECT_DOUBLE_EQ(step.pitchToeOff, step.pitch(9));
  engine->DetectInitialContact(step);
  EXPECT_EQ(step.valid, 0);
  EXPECT_EQ(step.iInitialContact, 4);
  EXPECT_EQ(step.iInitialContact2, 29);
  EXPECT_DOUBLE_EQ(step.pitchInitialContact, -0.5);
  engine->DetectMidswing(step);
  EXPECT_EQ(step.iMidswing, static_cast<int>(step.velocity.col(0).index_max()));
  EXPECT_DOUBLE_EQ(step.pitchMidswing, step.pitch(step.iMidswing));
}

// The stride's first contact ends the foot's previous swing, which holds the
// previous step instant: a lower pitch before that instant belongs to an
// earlier stride of the window. A foot's first step, whose previous instant
// lies before the window, looks back one gait cycle from its own instant.
TEST(GaitTrackStepEvents, TheFirstContactIsSoughtAfterThePreviousStepInstant) {
  struct Case {
    const char* name;
    int previousInstantRow;
    int gaitCycle;
    int contact;
  };
  const Case cases[] = {{"instant at the window start", 0, 0, 1},
                        {"instant after the earlier contact", 2, 0, 4},
                        {"first step, one cycle reaching before it", -500, 35, 1},
                        {"first step, one cycle after the earlier contact", -500, 28, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = StepEventsEngine();
    engine->detectStepsTemplateInfo.gaitCycleSamples = {c.gaitCycle, c.gaitCycle};
    Step step = StepWithEvents();
    step.iStart = 1000;
    step.iLastStep = 1000 + c.previousInstantRow;
    step.itStep = 1000 + 30;
    step.iToeOff2 = 9;
    step.pitch(1) = -0.8;  // an earlier stride's contact, lower than row 4
    engine->DetectInitialContact(step);
    EXPECT_EQ(step.iInitialContact, c.contact);
    EXPECT_EQ(step.iInitialContact2, 29);
  }
}

TEST(GaitTrackStepEvents, ToeOffIsTheFirstStanceRowWhenItAlreadyReachesTheMidpoint) {
  auto engine = StepEventsEngine();
  Step step = StepWithEvents();
  step.pitch.subvec(0, 3).fill(2.0);
  engine->DetectToeOff(step);
  EXPECT_EQ(step.iToeOff2, 0);
}

TEST(GaitTrackStepEvents, ContactsOutOfOrderRejectTheStep) {
  auto engine = StepEventsEngine();
  Step step = StepWithEvents();
  step.iToeOff2 = 5;
  step.pitch(6) = -5.0;  // lowest before the first stance end and in the swing search
  engine->DetectInitialContact(step);
  EXPECT_EQ(step.iInitialContact, 6);
  EXPECT_EQ(step.iInitialContact2, 6);
  EXPECT_EQ(step.valid, 5);
}

TEST(GaitTrackStepEvents, EventRowsOutsideTheStepAreRefused) {
  auto engine = StepEventsEngine();
  Step step = StepWithEvents();
  step.stancePeriod1 = {45, 50};
  EXPECT_THROW(engine->DetectToeOff(step), Message);
  step = StepWithEvents();
  step.iToeOff2 = 60;
  EXPECT_THROW(engine->DetectInitialContact(step), Message);
  step = StepWithEvents();
  step.iInitialContact2 = 40;
  EXPECT_THROW(engine->DetectMidswing(step), Message);
  step = StepWithEvents();
  step.stancePeriod0 = {0, 40};
  EXPECT_THROW(engine->DetectTurn(step), Message);
}

TEST(GaitTrackStepEvents, ATurnIsAHeadingChangeOfMoreThanTwentyDegrees) {
  struct TurnCase {
    double before;  // deg
    double after;
    int valid;
  };
  const TurnCase cases[] = {{0.0, 19.9, 0},  {0.0, 20.0, 0},     {10.0, -10.0, 0}, {0.0, 20.1, 1},
                            {0.0, -25.0, 1}, {170.0, -172.0, 0}, {5.0, 365.0, 0},  {0.0, 400.0, 1}};
  auto engine = StepEventsEngine();
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
    Step step = StepWithEvents();
    step.heading(9) = c.before * kRadiansPerDegree;
    step.heading(30) = c.after * kRadiansPerDegree;
    engine->DetectTurn(step);
    EXPECT_EQ(step.valid, c.valid);
  }
}

}  // namespace
}  // namespace qumo::realtime::gait
