// The ankle gait analyser on walks unlike the straight back-and-forth ones:
// around a rectangle with 90-degree corners, slow with short strides, with
// unequal left and right swings and with the sensors high on the shank. Every
// true swing holds exactly one step (a foot's first and last swing, which
// start or end in quiet standing, may hold none), no two steps of a leg
// share a sample of their swings, and the walk distance follows the path
// within 5 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ankle_walk_fixture.h"

namespace {

struct WalkVariant {
  std::string name;
  qumo::testing::WalkingSettings walking;
  // Whether the swings of the turns are checked too: the 90-degree corners
  // are, the 180-degree turns on the spot (four pivoting steps, some too
  // small to be steps) are not.
  bool turnsChecked = false;
  // Whether the walk distance is checked: the distance is that of the
  // sensors from stance to stance, the feet's only for sensors at the ankle
  // joint, which rest while the foot is flat.
  bool distanceChecked = true;
};

// Once round a rectangle of about 5 x 3 m (long sides 4 strides, short sides
// 2, three 90-degree corners of two steps each) at a slow pace, the left
// swing smaller than the right, the sensors 0.30 m up the shank.
qumo::testing::WalkingSettings SlowRectangle() {
  qumo::testing::WalkingSettings w;
  w.passes = 4;
  w.stridesPerPass = 4;
  w.stridesPerShortPass = 2;
  w.turnAngle = 90.0;
  w.turnSteps = 2;
  w.strideTime = 1.4;
  w.strideLength = 1.1;
  w.leftShankSwingScale = 0.7;
  w.ankleSensorOffset = arma::vec{0.05, 0.0, 0.30};
  return w;
}

std::vector<WalkVariant> WalkVariants() {
  std::vector<WalkVariant> variants;
  const arma::vec atTheJoint{0.0, 0.0, 0.0};
  qumo::testing::WalkingSettings rectangle;
  rectangle.ankleSensorOffset = atTheJoint;
  rectangle.passes = 8;
  rectangle.stridesPerPass = 4;
  rectangle.stridesPerShortPass = 2;
  rectangle.turnAngle = 90.0;
  rectangle.turnSteps = 2;
  variants.push_back({"rectangle", rectangle, true, true});
  qumo::testing::WalkingSettings slow;
  slow.passes = 3;
  slow.stridesPerPass = 10;
  slow.strideTime = 1.5;
  slow.strideLength = 0.8;
  variants.push_back({"slow short strides", slow, false, false});
  slow.ankleSensorOffset = atTheJoint;
  variants.push_back({"slow short strides, sensors at the joint", slow});
  for (const double scale : {0.7, 1.3}) {
    qumo::testing::WalkingSettings uneven;
    uneven.ankleSensorOffset = atTheJoint;
    uneven.passes = 3;
    uneven.stridesPerPass = 10;
    uneven.leftShankSwingScale = scale;
    variants.push_back({"left swing scaled " + std::to_string(scale), uneven});
  }
  qumo::testing::WalkingSettings high;
  high.passes = 3;
  high.stridesPerPass = 10;
  high.ankleSensorOffset = arma::vec{0.05, 0.0, 0.30};
  variants.push_back({"sensor high on the shank", high, false, false});
  variants.push_back({"slow rectangle, uneven swings, sensor high on the shank", SlowRectangle(), true, false});
  return variants;
}

qumo::testing::Foot FootOfSide(qumo::AnkleTrack::Side side) {
  return side == qumo::AnkleTrack::Left ? qumo::testing::Foot::Left : qumo::testing::Foot::Right;
}

TEST(AnkleTrackWalkVariantsAccuracy, EverySwingHoldsOneStepAndNoTwoStepsShareTheirSwing) {
  for (const WalkVariant& variant : WalkVariants()) {
    for (const std::uint64_t seed : {1, 2, 3}) {
      for (const bool noisy : {false, true}) {
        SCOPED_TRACE(variant.name + ", seed " + std::to_string(seed) + (noisy ? ", noisy" : ""));
        qumo::testing::AnkleWalkOptions options;
        options.seed = seed;
        options.noisy = noisy;
        options.details = false;
        options.walking = variant.walking;
        options.walking.seed = seed;
        qumo::testing::AnkleWalk walk(options);
        const auto& truth = walk.scenario().truth;
        for (const auto side : {qumo::AnkleTrack::Left, qumo::AnkleTrack::Right}) {
          std::vector<qumo::testing::StepTruth> swings;
          for (const auto& s : truth.steps) {
            if (s.foot == FootOfSide(side)) swings.push_back(s);
          }
          const auto& steps = walk.track().steps.at(side);
          for (std::size_t k = 0; k < swings.size(); ++k) {
            // A turn's truth ends at its last contact; the first swing of each
            // foot after it still turns that foot by one turn step.
            constexpr double kStrideAfterTurn = 1.3;  // s
            const bool turning = std::any_of(truth.turns.begin(), truth.turns.end(), [&](const auto& turn) {
              return swings[k].initialContact >= turn.start - 0.05 &&
                     swings[k].initialContact <= turn.end + kStrideAfterTurn;
            });
            if (turning && !variant.turnsChecked) continue;
            const auto inside = std::count_if(steps.begin(), steps.end(), [&](const qumo::AnkleTrack::Step& step) {
              const double t = step.iStep / walk.fs();
              return t >= swings[k].toeOff - 0.1 && t <= swings[k].initialContact;
            });
            const bool end = k == 0 || k + 1 == swings.size();
            EXPECT_TRUE(inside == 1 || (end && inside == 0))
                << (side == qumo::AnkleTrack::Left ? "left" : "right") << " swing " << swings[k].toeOff << " - "
                << swings[k].initialContact << " s holds " << inside << " steps";
          }
          for (std::size_t k = 1; k < steps.size(); ++k) {
            EXPECT_LT(steps[k - 1].iInitialContact, steps[k].iToeOff)
                << "steps at " << steps[k - 1].iStep / walk.fs() << " and " << steps[k].iStep / walk.fs()
                << " s share their swing";
          }
        }
        if (!variant.distanceChecked) continue;
        // The walk distance against the path of the ankle sensors from one
        // stance to the next.
        const double truePath = walk.TrueSensorStancePath();
        walk.Close();
        const double walkDistance = walk.WrittenWalkDistance();
        EXPECT_NEAR(walkDistance, 0.5 * truePath, 0.05 * 0.5 * truePath);
      }
    }
  }
}

// The walk distance of the slow rectangle: with the sensors at the ankle
// joints it follows the walked path, corners included; with the sensors high
// on the shank every step falls short by what the step integration takes for
// rest. It assumes the sensor still at the stances before and after the
// swing (the shank's rate maxima in mid-stance), but there the shank rolls
// over the planted foot and a sensor a height above the ankle joint moves at
// about that height times the shank's rate. Each step's length plus the
// distance that this stance velocity (true, along the step) covers under the
// integration's blend of the two ends gives the sensor's true displacement
// (noisy, seeds 1-3: the walk distance is 24-25 % short of the path with the
// sensors 0.30 m up the shank, the lengths so completed 0.6-1.0 %).
TEST(AnkleTrackWalkVariantsAccuracy, SlowRectangleWalkDistanceShortOnlyByTheSensorsStanceVelocity) {
  for (const std::uint64_t seed : {1, 2, 3}) {
    for (const bool atTheJoint : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (atTheJoint ? ", sensors at the joint" : ", sensors high"));
      qumo::testing::AnkleWalkOptions options;
      options.seed = seed;
      options.noisy = true;
      options.details = false;
      options.walking = SlowRectangle();
      if (atTheJoint) options.walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.0};
      qumo::testing::AnkleWalk walk(options);
      double explained = 0.0;
      int compared = 0;
      int within = 0;
      for (const auto side : {qumo::AnkleTrack::Left, qumo::AnkleTrack::Right}) {
        for (const qumo::AnkleTrack::Step& step : walk.track().steps.at(side)) {
          const arma::uword s = arma::uword(step.iStanceBefore), e = arma::uword(step.iStanceAfter);
          const qumo::testing::BodyMotion m = walk.SensorMotion(side, arma::uvec{s, e});
          const arma::rowvec displacement = m.position.row(1).head(2) - m.position.row(0).head(2);
          const double trueLength = arma::norm(displacement);
          const double length = arma::norm(step.position.row(step.position.n_rows - 1).head(2));
          // The velocity blend of the integration applied to the stance
          // velocities along the step, integrated as the position is.
          const double n = double(e - s + 1);
          const arma::rowvec along = displacement / std::max(trueLength, 1e-9);
          const double vs = arma::dot(m.velocity.row(0).head(2), along);
          const double ve = arma::dot(m.velocity.row(1).head(2), along);
          const auto blend = [&](double j) { return ((n - j) * vs + (j + 1.0) * ve) / (n + 1.0); };
          double missed = blend(0.0) / (2.0 * walk.fs());
          for (double j = 1.0; j < n; j += 1.0) missed += (blend(j) + blend(j - 1.0)) / (2.0 * walk.fs());
          within += std::abs(length + missed - trueLength) <= 0.02 + 0.03 * trueLength ? 1 : 0;
          explained += length + missed;
          ++compared;
        }
      }
      EXPECT_GT(compared, 25);
      // With noise a few steps (at most 4 of 31: corner and end steps) are
      // off by a few centimetres more; their sum is within 1 %.
      EXPECT_GE(within, 0.85 * compared);
      const double truePath = walk.TrueSensorStancePath();
      walk.Close();
      const double walkDistance = walk.WrittenWalkDistance();
      EXPECT_NEAR(0.5 * explained, 0.5 * truePath, 0.03 * 0.5 * truePath);
      if (atTheJoint) {
        EXPECT_NEAR(walkDistance, 0.5 * truePath, 0.03 * 0.5 * truePath);
      }
    }
  }
}

// Standing 0.6 s at every corner of the slow rectangle: the pauses cost no
// step and no distance. Standing matches a template learnt from steps taken
// out of standing about as well as those steps do, so without care the
// template passes learn the pauses and lose most of one leg's steps (seed 2:
// 6 of 16 right steps, the walk distance a third short).
TEST(AnkleTrackWalkVariantsAccuracy, StandingAtTheCornersCostsNoStepAndNoDistance) {
  for (const std::uint64_t seed : {1, 2, 3}) {
    for (const bool noisy : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? ", noisy" : ""));
      double distance[2] = {0.0, 0.0};
      for (const bool pausing : {false, true}) {
        qumo::testing::AnkleWalkOptions options;
        options.seed = seed;
        options.noisy = noisy;
        options.details = false;
        options.walking = SlowRectangle();
        if (pausing) options.walking.pauseBetweenPasses = 0.6;
        qumo::testing::AnkleWalk walk(options);
        for (const auto side : {qumo::AnkleTrack::Left, qumo::AnkleTrack::Right}) {
          const auto swings =
              std::count_if(walk.scenario().truth.steps.begin(), walk.scenario().truth.steps.end(),
                            [&](const qumo::testing::StepTruth& s) { return s.foot == FootOfSide(side); });
          EXPECT_EQ(static_cast<long>(walk.track().steps.at(side).size()), static_cast<long>(swings))
              << (side == qumo::AnkleTrack::Left ? "left" : "right") << (pausing ? ", pausing" : "");
        }
        walk.Close();
        distance[pausing ? 1 : 0] = walk.WrittenWalkDistance();
      }
      EXPECT_NEAR(distance[1], distance[0], 0.03 * distance[0]);
    }
  }
}

}  // namespace
