#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hand_made_strides.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

arma::rowvec AboutZ(double angle) { return {std::cos(angle / 2.0), 0.0, 0.0, std::sin(angle / 2.0)}; }

// qz(yaw) (x) qy(pitch): a foot heading `yaw` with its toe pitched down by
// `pitch` about its own horizontal axis.
arma::rowvec Orientation(double yaw, double pitch) {
  const double cz = std::cos(yaw / 2.0), sz = std::sin(yaw / 2.0);
  const double cy = std::cos(pitch / 2.0), sy = std::sin(pitch / 2.0);
  return {cz * cy, -sz * sy, cz * sy, sz * cy};
}

// A triangular pulse over samples [k0, k1] (k1 - k0 even), 0 at both ends
// and `peak` in the middle: the velocity of a swing under constant
// acceleration and then constant deceleration. Trapezoid integration of it
// is exact, so Integral is the closed form of the stage's integral.
struct Pulse {
  int k0;
  int k1;
  double peak;

  double At(int k) const {
    const double h = (k1 - k0) / 2.0;
    if (k <= k0 || k >= k1) return 0.0;
    return peak * (1.0 - std::abs(k - k0 - h) / h);
  }
  // Integral from k0 to sample k, in metres when peak is in m/s.
  double Integral(int k) const {
    const double h = (k1 - k0) / 2.0;
    const double slope = peak / h;
    if (k <= k0) return 0.0;
    if (k <= k0 + h) return slope * (k - k0) * (k - k0) / 2.0 / testing::kUpsampledRate;
    if (k < k1) return (peak * h - slope * (k1 - k) * (k1 - k) / 2.0) / testing::kUpsampledRate;
    return peak * h / testing::kUpsampledRate;
  }
};

// An analyser on hand-made strides whose upsampled time base has N samples
// at 640 Hz, both feet at rest in the identity orientation.
struct TrajectoryFixture : testing::HandMadeStrides {
  explicit TrajectoryFixture(arma::uword N) {
    track->epochDays = 18000.0 + arma::regspace(0.0, N - 1.0) / testing::kUpsampledRate / 86400.0;
    for (Foot& foot : track->feet) {
      foot.velocity = arma::zeros(N, 3);
      foot.orientation = arma::repmat(AboutZ(0.0), N, 1);
    }
  }

  // One stride with the given transitions of the left and the right step.
  void AddStride(int leftStart, int leftEnd, int rightStart, int rightEnd) {
    Stride stride(2);
    stride[0].iTransitionStart = leftStart;
    stride[0].iTransitionEnd = leftEnd;
    stride[1].iTransitionStart = rightStart;
    stride[1].iTransitionEnd = rightEnd;
    track->strides.push_back(stride);
  }
};

// A swing of one foot from sample 200 to 600 (n = 401) in the direction
// `direction` (earth axes), with a triangular forward speed peaking at
// 2 m/s, a rise and fall of the foot (`fall` m/s at the peak of the fall,
// 0.5 m/s at the peak of the rise, so the height drifts unless fall = 0.5),
// the foot heading from `yawStart` to `yawEnd` (linearly) and pitched by
// `pitchAt(k)`.
struct SwingCase {
  const char* name;
  int foot;
  double direction;
  double yawStart;
  double yawEnd;
  double fall;
  std::function<double(int)> pitchAt;  // of k = 0 .. n-1
};

constexpr int kS = 200;
constexpr int kE = 600;
constexpr int kStepSamples = kE - kS + 1;
const Pulse kForwardPulse{kS, kE, 2.0};
const Pulse kRise{kS, kS + 200, 0.5};

double NoPitch(int) { return 0.0; }
double HeelRise(int k) { return 0.05 + 0.8 * std::sin(kPi * k / (kStepSamples - 1.0)); }

TEST(CalculateStepTrajectories, SwingsOfKnownMotionGiveTheirClosedForms) {
  const std::vector<SwingCase> cases = {
      {"left foot along x", 0, 0.0, 0.1, 0.1, 0.5, HeelRise},
      {"right foot at 30 degrees, height drifting", 1, 30.0 * kRadiansPerDegree, 15.0 * kRadiansPerDegree,
       15.0 * kRadiansPerDegree, 0.4, [](int k) { return -0.1 + 1.0 * std::sin(kPi * k / (kStepSamples - 1.0)); }},
      // theta = pi: the distance still comes out positive along column 0.
      {"left foot along -x", 0, kPi, 170.0 * kRadiansPerDegree, 170.0 * kRadiansPerDegree, 0.55, HeelRise},
      {"left foot turning", 0, -60.0 * kRadiansPerDegree, -50.0 * kRadiansPerDegree, -20.0 * kRadiansPerDegree, 0.5,
       NoPitch},
      // The foot's yaw passes from 179 to 181 degrees, read as -179 at the end.
      {"right foot turning through 180 degrees", 1, 170.0 * kRadiansPerDegree, 179.0 * kRadiansPerDegree,
       181.0 * kRadiansPerDegree, 0.5, NoPitch},
      // The pitch passes 90 degrees, where an Euler pitch could not follow.
      {"left foot pitched beyond 90 degrees", 0, 0.0, 0.0, 0.0, 0.5,
       [](int k) { return 2.0 * std::sin(kPi * k / (kStepSamples - 1.0)); }},
  };
  for (const SwingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrajectoryFixture x(800);
    const Pulse fall{kS + 200, kE, c.fall};
    Foot& foot = x.track->feet[c.foot];
    arma::vec yaw(kStepSamples);
    for (int k = 0; k < kStepSamples; ++k) {
      const int sample = kS + k;
      const double speed = kForwardPulse.At(sample);
      foot.velocity.row(sample) = {speed * std::cos(c.direction), speed * std::sin(c.direction),
                                   kRise.At(sample) - fall.At(sample)};
      yaw(k) = c.yawStart + (c.yawEnd - c.yawStart) * k / (kStepSamples - 1.0);
      foot.orientation.row(sample) = Orientation(yaw(k), c.pitchAt(k));
    }
    // The other foot steps in place over the same samples.
    x.AddStride(kS, kE, kS, kE);
    const arma::mat feetVelocity = foot.velocity;
    x.track->CalculateStepTrajectories();
    testing::ExpectNear(foot.velocity, feetVelocity, 0.0);  // the feet are left alone

    const Step& step = x.At(0, c.foot);
    testing::ExpectNear(step.epochDays, x.track->epochDays.rows(kS, kE), 0.0);
    const double distance = kForwardPulse.Integral(kE);
    const double drift = kRise.Integral(kE) - fall.Integral(kE);
    arma::mat position(kStepSamples, 3);
    arma::mat velocity(kStepSamples, 3, arma::fill::zeros);
    arma::vec heightForward(kStepSamples);
    arma::vec heightBackward(kStepSamples, arma::fill::zeros);
    for (int k = 0; k < kStepSamples; ++k) {
      const int sample = kS + k;
      const double up = kRise.Integral(sample) - fall.Integral(sample);
      // Blending the forward and backward integrals removes the drift in
      // proportion to the samples from the start.
      position.row(k) = {kForwardPulse.Integral(sample), 0.0, up - drift * k / kStepSamples};
      velocity.row(k) = {kForwardPulse.At(sample), 0.0, kRise.At(sample) - fall.At(sample)};
      heightForward(k) = up;
      if (k > 0) heightBackward(k) = up - drift;
    }
    position.row(0).zeros();
    position(kStepSamples - 1, 2) = 0.0;
    heightForward(kStepSamples - 1) = 0.0;
    heightBackward(kStepSamples - 1) = 0.0;
    testing::ExpectNear(step.position, position, 1e-12);
    testing::ExpectNear(step.position.row(kStepSamples - 1), arma::rowvec{distance, 0.0, 0.0}, 1e-12);
    testing::ExpectNear(step.velocity, velocity, 1e-12);
    testing::ExpectNear(step.heightForward, heightForward, 1e-12);
    testing::ExpectNear(step.heightBackward, heightBackward, 1e-12);

    // Constant acceleration, then deceleration, along the step; the peak's
    // central difference is 0.
    const double a = 2.0 / (200.0 / testing::kUpsampledRate);
    EXPECT_EQ(step.acceleration.n_rows, static_cast<arma::uword>(kStepSamples));
    testing::ExpectNear(step.acceleration.row(0), arma::rowvec{0.0, 0.0, 0.0}, 0.0);
    testing::ExpectNear(step.acceleration.row(kStepSamples - 1), arma::rowvec{0.0, 0.0, 0.0}, 0.0);
    testing::ExpectNear(step.acceleration(50, 0), a, 1e-9);
    testing::ExpectNear(step.acceleration(200, 0), 0.0, 1e-9);
    testing::ExpectNear(step.acceleration(350, 0), -a, 1e-9);
    testing::ExpectNear(step.acceleration(50, 2), 0.5 / (100.0 / testing::kUpsampledRate), 1e-9);
    testing::ExpectNear(arma::vec(step.acceleration.col(1)), arma::vec(kStepSamples, arma::fill::zeros), 1e-9);

    arma::vec pitch(kStepSamples);
    arma::vec heading(kStepSamples);
    for (int k = 0; k < kStepSamples; ++k) {
      pitch(k) = c.pitchAt(k) - c.pitchAt(0);
      heading(k) = std::remainder(yaw(k) - c.direction, 2.0 * kPi);
    }
    testing::ExpectNear(step.pitch, pitch, 1e-12);
    // Above 90 degrees of pitch the levelled series' Euler yaw flips.
    if (arma::abs(pitch).max() < kPi / 2.0) {
      testing::ExpectNear(step.heading, heading, 1e-12);
    }
    const double side = c.foot == 0 ? 1.0 : -1.0;
    testing::ExpectNear(step.toeOutAngleStart, side * std::remainder(c.yawStart - c.direction, 2.0 * kPi), 1e-12);
    testing::ExpectNear(step.toeOutAngleEnd, side * std::remainder(c.yawEnd - c.direction, 2.0 * kPi), 1e-12);
  }
}

TEST(CalculateStepTrajectories, ShortTransitions) {
  // n = 1: everything from one sample at rest; n = 2: two samples at rest.
  TrajectoryFixture x(100);
  x.track->feet[0].orientation.row(10) = Orientation(0.3, 0.2);
  x.track->feet[1].orientation.row(20) = Orientation(-2.0, 0.0);
  x.track->feet[1].orientation.row(21) = Orientation(-2.0, 0.1);
  x.AddStride(10, 10, 20, 21);
  x.track->CalculateStepTrajectories();

  const Step& single = x.At(0, 0);
  testing::ExpectNear(single.position, arma::mat(1, 3, arma::fill::zeros), 0.0);
  testing::ExpectNear(single.acceleration, arma::mat(1, 3, arma::fill::zeros), 0.0);
  testing::ExpectNear(single.heightForward, arma::vec{0.0}, 0.0);
  testing::ExpectNear(single.heightBackward, arma::vec{0.0}, 0.0);
  testing::ExpectNear(single.pitch, arma::vec{0.0}, 0.0);
  testing::ExpectNear(single.heading, arma::vec{0.3}, 1e-12);  // theta = atan2(0, 0) = 0
  testing::ExpectNear(single.toeOutAngleStart, 0.3, 1e-12);
  testing::ExpectNear(single.toeOutAngleEnd, 0.3, 1e-12);

  const Step& two = x.At(0, 1);
  testing::ExpectNear(two.position, arma::mat(2, 3, arma::fill::zeros), 0.0);
  testing::ExpectNear(two.acceleration, arma::mat(2, 3, arma::fill::zeros), 0.0);
  testing::ExpectNear(two.pitch, arma::vec{0.0, 0.1}, 1e-12);
  testing::ExpectNear(two.toeOutAngleStart, 2.0, 1e-12);
  testing::ExpectNear(two.toeOutAngleEnd, 2.0, 1e-12);
}

TEST(CalculateStepTrajectories, ToeOutAnglesAreOutwardAndWrapped) {
  struct Case {
    double yaw;        // of the foot, at both ends
    double direction;  // of the step
    double left;       // toe-out angles stored for a left and a right step
    double right;
  };
  const std::vector<Case> cases = {
      {0.2, 0.0, 0.2, -0.2},
      {1.0, 0.8, 0.2, -0.2},
      {2.0, -1.5, 3.5 - 2.0 * kPi, -3.5 + 2.0 * kPi},
      {-2.0, 1.5, -3.5 + 2.0 * kPi, 3.5 - 2.0 * kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    TrajectoryFixture x(400);
    for (Foot& foot : x.track->feet) {
      for (int k = 100; k <= 300; ++k) {
        const double speed = Pulse{100, 300, 1.0}.At(k);
        foot.velocity.row(k) = {speed * std::cos(c.direction), speed * std::sin(c.direction), 0.0};
        foot.orientation.row(k) = AboutZ(c.yaw);
      }
    }
    x.AddStride(100, 300, 100, 300);
    x.track->CalculateStepTrajectories();
    for (int f = 0; f < 2; ++f) {
      const double expected = f == 0 ? c.left : c.right;
      EXPECT_NEAR(x.At(0, f).toeOutAngleStart, expected, 1e-12) << "foot " << f;
      EXPECT_NEAR(x.At(0, f).toeOutAngleEnd, expected, 1e-12) << "foot " << f;
    }
  }
}

TEST(CalculateStepTrajectories, RefusesNoStridesWithoutWritingIt) {
  TrajectoryFixture x(100);
  const Message message = testing::ThrownMessage([&] { x.track->CalculateStepTrajectories(); });
  EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::CalculateStepTrajectories()");
  EXPECT_EQ(message.specificMessage,
            "No steps were detected that can be used as candidates for left-right step pairs.");
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Messages"));
}

TEST(CalculateStepTrajectories, RefusesStepsNotAtRestAtTheirEndsOrOutsideTheSeries) {
  const std::vector<std::pair<const char*, std::function<void(TrajectoryFixture&)>>> cases = {
      {"moving at the first sample", [](TrajectoryFixture& x) { x.track->feet[1].velocity(300, 2) = 1e-9; }},
      {"moving at the last sample", [](TrajectoryFixture& x) { x.track->feet[1].velocity(400, 0) = -0.5; }},
      {"velocity of two columns", [](TrajectoryFixture& x) { x.track->feet[1].velocity.shed_col(2); }},
      {"transition ending before it starts",
       [](TrajectoryFixture& x) { std::swap(x.At(1, 1).iTransitionStart, x.At(1, 1).iTransitionEnd); }},
      {"transition beyond the velocity", [](TrajectoryFixture& x) { x.track->feet[1].velocity.shed_rows(390, 499); }},
      {"transition beyond the orientation",
       [](TrajectoryFixture& x) { x.track->feet[1].orientation.shed_rows(390, 499); }},
      {"transition before the first sample", [](TrajectoryFixture& x) { x.At(1, 1).iTransitionStart = -1; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    TrajectoryFixture x(500);
    x.AddStride(0, 100, 50, 150);
    x.AddStride(200, 300, 300, 400);
    change(x);
    const Message message = testing::ThrownMessage([&] { x.track->CalculateStepTrajectories(); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.specificMessage, "Assertion check failed.");
    EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::CalculateStepTrajectories()");
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
    // The steps before keep their arrays.
    EXPECT_EQ(x.At(0, 0).position.n_rows, 101u);
  }
}

}  // namespace
}  // namespace qumo::gt
