// Step linking and stride pairs of the ankle gait analyser on step lists made
// by hand: which step of the other leg each step points to, and which left
// steps begin four linked, problem-free steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_track_fixture.h"
#include "support/hdf_read_back.h"

namespace {

// Sets iStep alone; the problems of each step start out empty, so a test adds just the ones it
// needs.
std::vector<qumo::AnkleTrack::Step> StepsAt(const std::vector<int>& samples) {
  std::vector<qumo::AnkleTrack::Step> list(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    list[i].iStep = samples[i];
  }
  return list;
}

std::vector<int> Links(const std::vector<qumo::AnkleTrack::Step>& list) {
  std::vector<int> links;
  for (const qumo::AnkleTrack::Step& step : list) {
    links.push_back(step.iNextStep);
  }
  return links;
}

// The links are indices into the other leg's list, -1 where the leg itself steps again first or no
// step follows. The stride pairs are indices into the left list.
struct LinkCase {
  std::string name;
  std::vector<int> left, right;
  std::vector<int> leftLinks, rightLinks;
  std::vector<int> stridePairs;
};

// In "alternating", left 0 (100) links to right 0 (200), that to left 1 (300) and that to right 1
// (400), so 0 begins a pair. Left 2 reaches right 2, which links to nothing, so 2 begins none. In
// "two left steps in a row", left 0 gets -1 because left 1 at 150 comes before right 0 at 200.
TEST(AnkleTrackLinking, LinksEachStepToTheOtherLegsFollowingStep) {
  const LinkCase cases[] = {
      {"alternating", {100, 300, 500}, {200, 400, 600}, {0, 1, 2}, {1, 2, -1}, {0, 1}},
      {"two left steps in a row", {100, 150, 300}, {200, 400}, {-1, 0, 1}, {2, -1}, {1}},
      {"same sample counts as following", {100, 300, 500}, {100, 300, 500}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
      {"no right steps", {100, 300, 500}, {}, {-1, -1, -1}, {}, {}},
      {"right steps first", {300, 500, 700}, {100, 200, 400, 600}, {2, 3, -1}, {-1, 0, 1, 2}, {0}},
      {"cursor never moves back", {100, 300}, {50, 320, 330}, {-1, 1}, {0, -1, -1}, {}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    qumo::testing::AnkleRecording recording(512, false, false);
    qumo::AnkleTrack track(recording.set());
    track.steps[qumo::AnkleTrack::Left] = StepsAt(c.left);
    track.steps[qumo::AnkleTrack::Right] = StepsAt(c.right);
    for (auto& [side, list] : track.steps) {
      for (qumo::AnkleTrack::Step& step : list) {
        step.iNextStep = 7;  // stale links are replaced
      }
    }
    track.FindNextSteps(10);
    EXPECT_EQ(Links(track.steps[qumo::AnkleTrack::Left]), c.leftLinks);
    EXPECT_EQ(Links(track.steps[qumo::AnkleTrack::Right]), c.rightLinks);
    // Follows the links FindNextSteps has just set, so the two calls can't be swapped.
    track.FindStridePairs(14);
    EXPECT_EQ(track.stridePairs, c.stridePairs);
  }
}

TEST(AnkleTrackLinking, AProblemRemovesOnlyThePairsThatHoldItsStep) {
  qumo::testing::AnkleRecording recording(512, false, false);
  qumo::AnkleTrack track(recording.set());
  track.steps[qumo::AnkleTrack::Left] = StepsAt({100, 300, 500, 700, 900});
  track.steps[qumo::AnkleTrack::Right] = StepsAt({200, 400, 600, 800, 1000});
  track.FindNextSteps(10);
  track.FindStridePairs(14);
  // Left 4 has no pair: it links to right 4 at 1000, after which no left step comes.
  EXPECT_EQ(track.stridePairs, (std::vector<int>{0, 1, 2, 3}));

  // Right step 3 belongs to the pairs starting at left 2 (second right) and
  // left 3 (first right).
  track.steps[qumo::AnkleTrack::Right][3].problems.insert(qumo::AnkleTrack::StepToStepTooLong);
  track.FindStridePairs(14);
  // The list is built anew on each call, so pairs 2 and 3 vanish without clearing it by hand.
  EXPECT_EQ(track.stridePairs, (std::vector<int>{0, 1}));

  track.steps[qumo::AnkleTrack::Right][3].problems.clear();
  track.steps[qumo::AnkleTrack::Left][0].problems.insert(qumo::AnkleTrack::PositionChangeTooSmall);
  track.FindStridePairs(14);
  // Left 0 is held by pair 0 alone, and pairs 2 and 3 are back now that right 3 has no problem.
  EXPECT_EQ(track.stridePairs, (std::vector<int>{1, 2, 3}));
}

TEST(AnkleTrackLinking, StridePairsAreWrittenToTheDetailsFile) {
  qumo::testing::AnkleRecording recording(512, false, true);
  {
    // The inner scope ends the analyser before Close destroys the set it was built on.
    qumo::AnkleTrack track(recording.set());
    track.steps[qumo::AnkleTrack::Left] = StepsAt({100, 300, 500});
    track.steps[qumo::AnkleTrack::Right] = StepsAt({200, 400, 600});
    track.FindNextSteps(10);
    track.FindStridePairs(14);
  }
  recording.Close();
  const H5::H5File details = qumo::testing::OpenForReading(recording.DetailsPath());
  // The 14 passed to FindStridePairs becomes the prefix of the group's name.
  EXPECT_EQ(qumo::testing::GroupMembers(details, "/Algorithms/AnkleTrack/14 Stride Pairs"),
            (std::vector<std::string>{"StridePair00000", "StridePair00001"}));
  const std::string second = "/Algorithms/AnkleTrack/14 Stride Pairs/StridePair00001";
  // Pair 1 runs left 1, right 1, left 2, right 2; the attributes hold these indices, not sample
  // numbers.
  EXPECT_EQ(qumo::testing::AttributeDouble(details, second, "iStepFirstLeft"), 1.0);
  EXPECT_EQ(qumo::testing::AttributeDouble(details, second, "iStepFirstRight"), 1.0);
  EXPECT_EQ(qumo::testing::AttributeDouble(details, second, "iStepSecondLeft"), 2.0);
  EXPECT_EQ(qumo::testing::AttributeDouble(details, second, "iStepSecondRight"), 2.0);
}

}  // namespace
