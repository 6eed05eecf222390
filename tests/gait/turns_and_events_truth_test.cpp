// Foot turns, the excessive-turning warning and the gait events on simulated
// walks, with the analyser fed the truth's stance periods, strides and exact
// orientation in place of its own earlier stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/truth_fed_walk.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/seeds.h"

namespace qumo::gt {
namespace {

testing::WalkingSettings TurningWalk(int passes, std::uint64_t seed, bool turnLeft) {
  testing::WalkingSettings settings;
  settings.passes = passes;
  settings.stridesPerPass = 4;
  settings.quietStanding = 3.0;
  settings.turnLeft = turnLeft;
  settings.seed = seed;
  return settings;
}

const Metric& TurnDirections(const GaitTrack& track) {
  for (const Metric& metric : track.metrics) {
    if (metric.name == "Foot Turn Direction") return metric;
  }
  ADD_FAILURE() << "no Foot Turn Direction";
  return track.metrics.at(0);
}

// Each simulated 180 degree turn is found once, by its angle and direction;
// straight walking has none.
void ExpectEachTurnFoundOnce(bool noisy) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    for (const int passes : {1, 3}) {
      for (const bool turnLeft : {true, false}) {
        if (passes == 1 && !turnLeft) continue;  // no turn to take
        SCOPED_TRACE(::testing::Message() << "seed " << seed << (noisy ? " noisy" : " noise-free") << ", passes "
                                          << passes << (turnLeft ? ", left" : ", right"));
        const testing::TruthFedWalk fed = testing::FeedWalk(TurningWalk(passes, seed, turnLeft), noisy, true);
        GaitTrack& track = *fed.track;
        ASSERT_FALSE(track.strides.empty());
        track.FindTurns();
        track.CalculateFootTurnMetrics();
        const std::vector<testing::TurnTruth>& truth = fed.walk.truth.turns;
        ASSERT_EQ(truth.size(), static_cast<std::size_t>(passes - 1));
        ASSERT_EQ(track.footTurns.size(), truth.size());
        const Metric& directions = TurnDirections(track);
        for (std::size_t t = 0; t < truth.size(); ++t) {
          SCOPED_TRACE(t);
          // The t-th foot turn overlaps the t-th simulated one and no other.
          int overlapping = 0;
          for (const Turn& turn : track.footTurns) {
            overlapping += turn.startTime <= truth[t].end && turn.endTime >= truth[t].start;
          }
          EXPECT_EQ(overlapping, 1);
          const Turn& turn = track.footTurns[t];
          EXPECT_LE(turn.startTime, truth[t].end);
          EXPECT_GE(turn.endTime, truth[t].start);
          EXPECT_NEAR(turn.angle, std::abs(truth[t].angle), 5.0);
          EXPECT_NEAR(std::abs(truth[t].angle), 180.0, 1e-6);
          EXPECT_EQ(directions.values(t, 0), truth[t].angle > 0.0 ? 1.0 : 0.0);
          EXPECT_EQ(directions.values(t, 0), turnLeft ? 1.0 : 0.0);
        }
        // Straight walking flags no step.
        for (const Stride& stride : track.strides) {
          EXPECT_TRUE(passes > 1 || !(stride[0].gaitTurn || stride[1].gaitTurn));
        }
      }
    }
  }
}

TEST(FootTurnsOnSimulatedWalks, EachTurnFoundOnceWithItsAngleAndDirection) { ExpectEachTurnFoundOnce(false); }

TEST(FootTurnsOnSimulatedWalks, EachTurnFoundOnceWithNoisySensors) { ExpectEachTurnFoundOnce(true); }

std::string TurningWarnings(const testing::TruthFedWalk& fed, const std::string& file) {
  const std::shared_ptr<H5::H5File> h5 = file == "output" ? fed.run->output : fed.run->details;
  return hdf::H5LinkExists(h5, "/Messages/MOST_GAIT_DURING_TURNING")
             ? std::to_string(static_cast<int>(hdf::ReadH5Attribute(h5, "/Messages/MOST_GAIT_DURING_TURNING/count")))
             : "0";
}

// Short passes with turns between them: most strides turn.
TEST(FootTurnsOnSimulatedWalks, ManyTurnsRaiseTheTurningWarningAndStraightWalkingDoesNot) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    SCOPED_TRACE(seed);
    testing::WalkingSettings many = TurningWalk(6, seed, true);
    many.stridesPerPass = 1;
    for (const auto& [settings, warned] : {std::pair{many, true}, std::pair{TurningWalk(1, seed, true), false}}) {
      const testing::TruthFedWalk fed = testing::FeedWalk(settings, false, true);
      GaitTrack& track = *fed.track;
      track.LinkStrides();
      track.FindTurns();
      track.CheckForExcessiveTurning();
      const double n = hdf::ReadH5Attribute(fed.run->details, "/Algorithms/Gait/nStrides");
      const double fraction = hdf::ReadH5Attribute(fed.run->details, "/Algorithms/Gait/turningFraction");
      EXPECT_EQ(n, static_cast<double>(track.strides.size()));
      // The pipeline's metric writer takes the turn metrics whatever their number.
      track.CalculateFootTurnMetrics();
      WriteMetrics(fed.run->details, track.metrics, "/Metrics/Gait", false);
      const std::string angles = "/Metrics/Gait/Feet/Foot Turn Angle/values";
      if (track.footTurns.empty()) {
        EXPECT_FALSE(hdf::H5LinkExists(fed.run->details, angles));  // no rows, no values
      } else {
        EXPECT_EQ(testing::DataSetDoubles(*fed.run->details, angles).size(), track.footTurns.size());
      }
      if (warned) {
        EXPECT_GE(track.footTurns.size(), 3u);
        EXPECT_GT(n, 10.0);
        EXPECT_GT(fraction, 0.8);
        EXPECT_EQ(TurningWarnings(fed, "details"), "1");
        EXPECT_EQ(TurningWarnings(fed, "output"), "1");
      } else {
        EXPECT_EQ(fraction, 0.0);
        EXPECT_TRUE(track.footTurns.empty());
        EXPECT_EQ(TurningWarnings(fed, "details"), "0");
        EXPECT_EQ(TurningWarnings(fed, "output"), "0");
      }
    }
  }
}

// The truth's toe-off, mid-swing and initial contact of each step, in
// upsampled samples. The fed steps lie at the truth mid-swing of their swing.
void SetTruthEvents(GaitTrack& track, const testing::GroundTruth& truth) {
  const double fs = track.sampleRate;
  for (Stride& stride : track.strides) {
    for (int f = 0; f < 2; ++f) {
      Step& step = stride[f];
      bool found = false;
      for (const testing::StepTruth& s : truth.steps) {
        if (static_cast<int>(s.foot) == f && std::lround(s.midSwing * fs) == step.iStep) {
          step.iToeOff = static_cast<int>(std::lround(s.toeOff * fs));
          step.iMidswing = step.iStep;
          step.iInitialContact = static_cast<int>(std::lround(s.initialContact * fs));
          found = true;
        }
      }
      ASSERT_TRUE(found) << "step at " << step.iStep;
    }
  }
}

// Gait cycles of the linked strides: initial contacts at the truth's, over
// 640 Hz, lasting the truth's stride durations.
TEST(GaitEventsOnSimulatedWalks, CyclesOfTheLinkedStridesLastTheTruthStrides) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    SCOPED_TRACE(seed);
    const testing::TruthFedWalk fed = testing::FeedWalk(TurningWalk(3, seed, true), false, true);
    GaitTrack& track = *fed.track;
    ASSERT_EQ(track.sampleRate, 640.0);
    SetTruthEvents(track, fed.walk.truth);
    track.LinkStrides();
    track.StoreEventsAndIntervals();
    std::vector<std::size_t> linked;
    for (std::size_t j = 0; j < track.strides.size(); ++j) {
      if (track.strides[j][0].nextStepPartOfBout) linked.push_back(j);
    }
    ASSERT_FALSE(linked.empty());
    const Algorithm::EventsAndIntervals& cycles = track.events.at("GLLGCD_T");
    ASSERT_EQ(cycles.startTimes.n_rows, linked.size());
    ASSERT_EQ(cycles.durations.n_rows, linked.size());
    for (std::size_t k = 0; k < linked.size(); ++k) {
      for (int f = 0; f < 2; ++f) {
        const Step& step = track.strides[linked[k]][f];
        EXPECT_EQ(cycles.startTimes(k, f), step.iInitialContact / 640.0);
        // The truth stride of this foot that starts at this contact.
        int matches = 0;
        for (const testing::StrideTruth& stride : fed.walk.truth.strides) {
          if (static_cast<int>(stride.foot) != f || std::abs(stride.start - cycles.startTimes(k, f)) > 1.0 / 640.0) {
            continue;
          }
          ++matches;
          EXPECT_NEAR(cycles.durations(k, f), stride.duration, 1.0 / 640.0) << "row " << k << " foot " << f;
        }
        EXPECT_EQ(matches, 1) << "row " << k << " foot " << f;
      }
    }
  }
}

}  // namespace
}  // namespace qumo::gt
