// Step trajectories, toe-off, initial contact and mid-swing of simulated
// walks against their truth. The analyser gets the truth stance periods,
// strides and the recording's orientation (TruthFedGaitTrack) and, in place
// of the velocity stages, each foot sensor's exact velocity, zero in its
// stance periods as those stages leave it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "numeric/euler_angles.h"
#include "support/gait_truth_feed.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::gt {
namespace {

using testing::FootFlatTruth;
using testing::StepTruth;

const double kPi = arma::datum::pi;
const double kDegree = kPi / 180.0;

double Wrapped(double angle) { return std::remainder(angle, 2.0 * kPi); }

struct TruthFedWalk {
  testing::SimulatedRecording walk;
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;
  std::vector<arma::mat> exactOrientation;  // per foot, at the upsampled samples
};

// The walk simulated noise-free and fed to the analyser, each foot's
// velocity the sensor's exact velocity with its stance periods at rest.
TruthFedWalk FeedWalk(const testing::WalkingSettings& settings) {
  TruthFedWalk fed;
  const testing::Scenario scenario = testing::WalkingScenario(settings);
  testing::SimulationSettings simulation;
  simulation.seed = settings.seed;
  fed.walk = testing::Simulate(scenario, simulation);
  fed.run = testing::OpenSimulatedWalk(fed.walk, false);
  fed.track = testing::TruthFedGaitTrack(*fed.run, fed.walk.truth);
  GaitTrack& track = *fed.track;
  const arma::vec times = arma::regspace(0.0, track.epochDays.n_elem - 1.0) / track.sampleRate;
  for (int f = 0; f < 2; ++f) {
    const testing::SensorSite site = f == 0 ? testing::SensorSite::LeftFoot : testing::SensorSite::RightFoot;
    for (const testing::SensorTrack& sensor : scenario.sensors) {
      if (sensor.site != site) continue;
      const arma::vec mounting = sensor.mounting.is_empty() ? testing::SensorMounting(site) : sensor.mounting;
      const testing::BodyMotion motion = testing::MountedMotion(sensor.motion(times), mounting);
      Foot& foot = track.feet[f];
      foot.velocity = motion.velocity;
      for (const Segment& stance : foot.iSegments) {
        foot.velocity.rows(stance.first, stance.last).zeros();
      }
      fed.exactOrientation.push_back(motion.orientation);
    }
  }
  return fed;
}

double Yaw(const arma::mat& R) { return std::atan2(R(1, 0), R(0, 0)); }

arma::mat AboutX(double angle) {
  return {{1.0, 0.0, 0.0}, {0.0, std::cos(angle), -std::sin(angle)}, {0.0, std::sin(angle), std::cos(angle)}};
}
arma::mat AboutZ(double angle) {
  return {{std::cos(angle), -std::sin(angle), 0.0}, {std::sin(angle), std::cos(angle), 0.0}, {0.0, 0.0, 1.0}};
}

// The step's pitch by its definition, from rotation matrices of the exact
// orientation: the yaw, after removing the step's mean heading and a quarter
// turn about earth x, relative to the first sample.
arma::vec ExactPitch(const arma::mat& orientation, int s, int e) {
  const double yawStart = Yaw(QuaternionToCosineMatrix(orientation.row(s).t(), true));
  const double yawEnd = yawStart + Wrapped(Yaw(QuaternionToCosineMatrix(orientation.row(e).t(), true)) - yawStart);
  const arma::mat turn = AboutX(kPi / 2.0) * AboutZ(-(yawStart + yawEnd) / 2.0);
  arma::vec pitch(e - s + 1);
  for (int k = s; k <= e; ++k) {
    pitch(k - s) = Yaw(turn * QuaternionToCosineMatrix(orientation.row(k).t(), true));
  }
  return pitch - pitch(0);
}

// Toe-off by its definition on `pitch` from relative sample L: the first
// crossing of the midpoint between the largest pitch and the smallest one
// before it.
int ToeOffByDefinition(const arma::vec& pitch, int L) {
  const arma::vec window = pitch.subvec(L, pitch.n_elem - 1);
  const arma::uword p = window.index_max();
  const double threshold = (window(p) + window.head(p + 1).min()) / 2.0;
  const arma::uvec crossing = arma::find(window >= threshold, 1);
  return L + static_cast<int>(crossing(0));
}

const StepTruth& TruthOf(const testing::GroundTruth& truth, int foot, int iStep, double fs) {
  for (const StepTruth& step : truth.steps) {
    if (static_cast<int>(step.foot) == foot && std::lround(step.midSwing * fs) == iStep) return step;
  }
  throw std::logic_error("no truth step");
}

// The foot's flat phase holding sample `i`.
const FootFlatTruth& FlatAt(const testing::GroundTruth& truth, int foot, int i, double fs) {
  for (const FootFlatTruth& flat : truth.footFlats) {
    if (static_cast<int>(flat.foot) == foot && flat.start * fs - 1.0 <= i && i <= flat.end * fs + 1.0) return flat;
  }
  throw std::logic_error("no flat phase");
}

bool InTurn(const testing::GroundTruth& truth, const Step& step, double fs) {
  for (const testing::TurnTruth& turn : truth.turns) {
    if (turn.start * fs <= step.iTransitionEnd && turn.end * fs >= step.iTransitionStart) return true;
  }
  return false;
}

struct Walk {
  std::string name;
  testing::WalkingSettings settings;
};

std::vector<Walk> Walks() {
  std::vector<Walk> walks;
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    testing::WalkingSettings straight;
    straight.seed = seed;
    straight.quietStanding = 3.0;
    walks.push_back({"walking seed " + std::to_string(seed), straight});
    testing::WalkingSettings turns = straight;
    turns.passes = 3;
    turns.stridesPerPass = 3;
    walks.push_back({"walking-turns seed " + std::to_string(seed), turns});
    testing::WalkingSettings toeOut = straight;
    toeOut.toeOutAngle = 15.0;
    walks.push_back({"toe-out 15 degrees seed " + std::to_string(seed), toeOut});
  }
  return walks;
}

TEST(GaitEventsAgainstTruth, TrajectoriesAndEventsOfSimulatedWalks) {
  for (const Walk& w : Walks()) {
    SCOPED_TRACE(w.name);
    TruthFedWalk fed = FeedWalk(w.settings);
    GaitTrack& track = *fed.track;
    const testing::GroundTruth& truth = fed.walk.truth;
    const double fs = track.sampleRate;
    const std::size_t candidates = track.strides.size();
    ASSERT_GE(candidates, 3u);
    track.CalculateStepTrajectories();
    track.DetectToeOff();
    ASSERT_EQ(track.strides.size(), candidates);  // every stride has its toe-offs in order
    track.DetectInitialContact();
    track.DetectMidswing();

    std::vector<double> durationErrors;
    for (std::size_t i = 0; i < track.strides.size(); ++i) {
      for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE("stride " + std::to_string(i) + " foot " + std::to_string(f));
        const Step& step = track.strides[i][f];
        const arma::uword n = step.position.n_rows;
        const StepTruth& swing = TruthOf(truth, f, step.iStep, fs);
        const FootFlatTruth& before = FlatAt(truth, f, step.iTransitionStart, fs);
        const FootFlatTruth& after = FlatAt(truth, f, step.iTransitionEnd, fs);

        // Trajectory: the footprints' distance, the truth swing height,
        // floor level at both ends, the feet's toe-out.
        EXPECT_EQ(step.position(0, 2), 0.0);
        EXPECT_EQ(step.position(n - 1, 2), 0.0);
        const double length = std::hypot(after.x - before.x, after.y - before.y);
        EXPECT_NEAR(arma::norm(step.position.row(n - 1)), length, 0.01 * length);
        EXPECT_NEAR(step.position.col(2).max(), swing.swingHeight, 0.01);
        const double theta = std::atan2(after.y - before.y, after.x - before.x);
        const double side = f == 0 ? 1.0 : -1.0;
        EXPECT_NEAR(Wrapped(step.toeOutAngleStart - side * Wrapped(before.heading - theta)), 0.0, 1.0 * kDegree);
        EXPECT_NEAR(Wrapped(step.toeOutAngleEnd - side * Wrapped(after.heading - theta)), 0.0, 1.0 * kDegree);

        // Events against their definitions on the exact pitch. The toe-off
        // window starts after the other foot's previous toe-off.
        const arma::vec pitch = ExactPitch(fed.exactOrientation[f], step.iTransitionStart, step.iTransitionEnd);
        int previousOther = -1;
        if (f == 1) {
          previousOther = track.strides[i][0].iToeOff;
        } else if (i > 0) {
          previousOther = track.strides[i - 1][1].iToeOff;
        }
        const int L = std::max(0, previousOther - step.iTransitionStart + 1);
        const int toeOff = step.iTransitionStart + ToeOffByDefinition(pitch, L);
        EXPECT_NEAR(step.iToeOff, toeOff, 3);
        const int contactTruth = static_cast<int>(std::lround(swing.initialContact * fs));
        const arma::uword t = static_cast<arma::uword>(toeOff - step.iTransitionStart);
        const arma::uword c = static_cast<arma::uword>(contactTruth - step.iTransitionStart);
        const int contact = step.iTransitionStart + static_cast<int>(t + pitch.subvec(t, c).index_min());
        // In a turn the forward velocity, taken along the chord of the step,
        // ends the contact window early (up to 86 samples before the
        // smallest pitch): the contact is checked on straight steps only.
        const bool straight = !InTurn(truth, step, fs);
        if (straight) {
          EXPECT_NEAR(step.iInitialContact, contact, 3);
        }
        EXPECT_NEAR(step.iMidswing, swing.fastestForward * fs, 5.0);

        // Stride duration: to the foot's next contact.
        if (straight && i + 1 < track.strides.size() && step.iNextStepDetected == track.strides[i + 1][f].iStep &&
            !InTurn(truth, track.strides[i + 1][f], fs)) {
          const StepTruth& next = TruthOf(truth, f, track.strides[i + 1][f].iStep, fs);
          const double duration = (track.strides[i + 1][f].iInitialContact - step.iInitialContact) / fs;
          durationErrors.push_back(duration - (next.initialContact - swing.initialContact));
          EXPECT_NEAR(durationErrors.back(), 0.0, 0.025);
        }
      }
    }
    ASSERT_FALSE(durationErrors.empty());
    EXPECT_LT(std::sqrt(arma::mean(arma::square(arma::vec(durationErrors)))), 0.010);
  }
}

// With the events in place, the validation stages pass every stride of
// straight walking.
TEST(GaitEventsAgainstTruth, StraightWalkingStridesAreAllValid) {
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    testing::WalkingSettings settings;
    settings.seed = seed;
    settings.quietStanding = 3.0;
    TruthFedWalk fed = FeedWalk(settings);
    GaitTrack& track = *fed.track;
    track.CalculateStepTrajectories();
    track.DetectToeOff();
    track.DetectInitialContact();
    track.DetectMidswing();
    track.ValidateStrides();
    track.LinkStrides();
    track.ValidateGaitCycleIntervals();
    for (std::size_t i = 0; i < track.strides.size(); ++i) {
      EXPECT_EQ(track.strides[i][0].valid, 0u) << i;
      EXPECT_EQ(track.strides[i][1].valid, 0u) << i;
    }
  }
}

}  // namespace
}  // namespace qumo::gt
