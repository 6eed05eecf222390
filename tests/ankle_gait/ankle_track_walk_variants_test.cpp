// The ankle gait analyser on walks unlike the straight back-and-forth ones:
// around a rectangle with 90-degree corners, slow with short strides, with
// unequal left and right swings and with the sensors high on the shank. Every
// true swing holds exactly one step (a foot's first and last swing, which
// start or end in quiet standing, may hold none), no two steps of a leg
// share a sample of their swings, and the walk distance follows the path
// within 5 %.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ankle_walk_fixture.h"
#include "metrics/metric.h"
#include "support/hdf_read_back.h"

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
        double truePath = 0.0;
        for (const auto side : {qumo::AnkleTrack::Left, qumo::AnkleTrack::Right}) {
          std::vector<arma::uword> stances{arma::uword(walk.fs())};
          for (const auto& s : truth.steps) {
            if (s.foot == FootOfSide(side)) stances.push_back(arma::uword((s.initialContact + 0.15) * walk.fs()));
          }
          const qumo::testing::BodyMotion m = walk.SensorMotion(side, arma::uvec(stances));
          for (arma::uword k = 1; k < m.position.n_rows; ++k) {
            truePath += arma::norm(m.position.row(k).head(2) - m.position.row(k - 1).head(2));
          }
        }
        walk.Close();
        const H5::H5File output = qumo::testing::OpenForReading(walk.OutputPath());
        const qumo::Metric distance{qumo::Metric::Code(204), qumo::Metric::Location(2)};
        const double walkDistance = qumo::testing::DataSetDoubles(output, distance.path + "/values").at(0);
        EXPECT_NEAR(walkDistance, 0.5 * truePath, 0.05 * 0.5 * truePath);
      }
    }
  }
}

}  // namespace
