// Stride validation on simulated walks fed with the truth's stance periods,
// strides and exact orientation, the velocities and trajectories estimated
// by the analyser: the toe-out warning against the simulated toe-out, and
// the turn and heading-change marks against the simulated turns.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/truth_fed_walk.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/seeds.h"

namespace qumo::gt {
namespace {

const std::string kToeOutWarning = "/Messages/EXCESSIVE_TOE_OUT_ANGLE";

// The specific texts of the toe-out warnings in the file, in order.
std::vector<std::string> ToeOutWarnings(const std::shared_ptr<H5::H5File>& file) {
  std::vector<std::string> texts;
  if (!hdf::H5AttributeExists(file, kToeOutWarning, "count")) return texts;
  const int count = static_cast<int>(hdf::ReadH5Attribute(file, kToeOutWarning + "/count"));
  for (int k = 1; k <= count; ++k) {
    texts.push_back(
        testing::AttributeString(*file, kToeOutWarning + NumberToString("/Occurrence%05d", k), "specificMessage"));
  }
  return texts;
}

// The truth's mean toe-out (degrees) of the foot's steps that count towards
// the warning: those valid or marked only as turning.
double TruthMeanToeOut(const testing::TruthFedWalk& fed, int foot) {
  const GaitTrack& track = *fed.track;
  double sum = 0.0;
  int steps = 0;
  for (const Stride& stride : track.strides) {
    const Step& step = stride[foot];
    if (step.valid != 0 && step.valid != TURN) continue;
    const testing::ToeOutTruth toeOut = testing::TruthToeOut(fed.walk.truth, foot, step, track.sampleRate);
    sum += (toeOut.start + toeOut.end) / 2.0;
    ++steps;
  }
  EXPECT_GT(steps, 0);
  return sum / steps / kRadiansPerDegree;
}

// A foot turned outward by 75 degrees warns once for each foot, in both
// files, with the foot's mean toe-out (within 1 degree of the truth's, 2
// degrees with noise); 15 degrees is normal and warns for neither.
TEST(StrideValidationAgainstTruth, ExcessiveToeOutWarnsOncePerFoot) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    for (const bool noisy : {false, true}) {
      for (const double toeOut : {15.0, 75.0}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? " noisy" : " noise-free") + " toe-out " +
                     std::to_string(toeOut));
        testing::WalkingSettings settings;
        settings.seed = seed;
        settings.toeOutAngle = toeOut;
        const testing::TruthFedWalk fed = testing::FeedWalk(settings, noisy, true);
        testing::RunVelocityAndTrajectoryStages(*fed.track);
        fed.track->ValidateStrides();
        const std::vector<std::string> details = ToeOutWarnings(fed.run->details);
        const std::vector<std::string> output = ToeOutWarnings(fed.run->output);
        if (toeOut < 70.0) {
          EXPECT_TRUE(details.empty());
          EXPECT_TRUE(output.empty());
          continue;
        }
        ASSERT_EQ(details.size(), 2u);
        EXPECT_EQ(output, details);
        for (int f = 0; f < 2; ++f) {
          const std::string prefix =
              std::string("The mean toe-out angle of the ") + (f == 0 ? "left" : "right") + " foot (";
          const std::string suffix = " degrees) is outside the normal range.";
          const std::string& text = details[f];
          ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
          ASSERT_GT(text.size(), prefix.size() + suffix.size());
          ASSERT_EQ(text.compare(text.size() - suffix.size(), suffix.size(), suffix), 0) << text;
          const double mean = std::stod(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
          EXPECT_NEAR(mean, TruthMeanToeOut(fed, f), noisy ? 2.0 : 1.0) << text;
        }
      }
    }
  }
}

// Walks with turns between passes. Given the truth's turn intervals, every
// step whose transition overlaps a turn is marked TURN and none HEADING_CHANGE
// (a turning step changes heading by design); without them no step is marked
// TURN, and the steps whose footprint heading changes by more than 20
// degrees (by the truth, 1 degree of margin either side) are marked
// HEADING_CHANGE.
TEST(StrideValidationAgainstTruth, TurningStepsAreMarkedByTheTurnsGivenOrByTheirHeadingChange) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    for (const bool noisy : {false, true}) {
      for (const bool turnsGiven : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? " noisy" : " noise-free") +
                     (turnsGiven ? " turns given" : " no turns given"));
        testing::WalkingSettings settings;
        settings.seed = seed;
        settings.passes = 3;
        settings.stridesPerPass = 3;
        const testing::TruthFedWalk fed = testing::FeedWalk(settings, noisy, true);
        GaitTrack& track = *fed.track;
        const testing::GroundTruth& truth = fed.walk.truth;
        ASSERT_EQ(truth.turns.size(), 2u);
        if (turnsGiven) {
          arma::mat turns(truth.turns.size(), 2);
          for (arma::uword k = 0; k < turns.n_rows; ++k) {
            turns(k, 0) = track.epochDays(0) + truth.turns[k].start / kSecondsPerDay;
            turns(k, 1) = track.epochDays(0) + truth.turns[k].end / kSecondsPerDay;
          }
          track.SetTurnEpochDays(turns);
          ASSERT_EQ(track.turnEpochDays.n_rows, turns.n_rows);
        }
        testing::RunVelocityAndTrajectoryStages(track);
        track.ValidateStrides();

        const double fs = track.sampleRate;
        int turning = 0;
        int headingChanges = 0;
        for (std::size_t i = 0; i < track.strides.size(); ++i) {
          for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE("stride " + std::to_string(i) + " foot " + std::to_string(f));
            const Step& step = track.strides[i][f];
            const bool inTurn = testing::InTurn(truth, step, fs);
            turning += inTurn;
            const double change =
                std::abs(testing::Wrapped(testing::FlatAt(truth, f, step.iTransitionEnd, fs).heading -
                                          testing::FlatAt(truth, f, step.iTransitionStart, fs).heading)) /
                kRadiansPerDegree;
            if (turnsGiven) {
              EXPECT_EQ((step.valid & TURN) != 0, inTurn);
              EXPECT_EQ(step.valid & HEADING_CHANGE, 0u) << change;
              continue;
            }
            EXPECT_EQ(step.valid & TURN, 0u);
            if (change > 21.0) {
              EXPECT_NE(step.valid & HEADING_CHANGE, 0u) << change;
              ++headingChanges;
            } else if (change < 19.0) {
              EXPECT_EQ(step.valid & HEADING_CHANGE, 0u) << change;
            }
          }
        }
        // Each 180 degree turn takes four steps.
        EXPECT_GE(turning, 4 * static_cast<int>(truth.turns.size()));
        if (!turnsGiven) {
          EXPECT_GE(headingChanges, 2 * static_cast<int>(truth.turns.size()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace qumo::gt
