// The gait-cycle interval check on strides whose events are set by hand.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gait/gait_track.h"
#include "hand_made_strides.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// Toe-off, mid-swing and initial contact of one step.
struct Events {
  int toeOff;
  int midswing;
  int contact;
};

// The default of no bits stands for a step that the earlier stages let pass. Tests that need an
// earlier verdict set `valid` on the finished stride instead.
Step StepWithEvents(const Events& events, std::uint32_t valid = 0) {
  Step step;
  step.iToeOff = events.toeOff;
  step.iMidswing = events.midswing;
  step.iInitialContact = events.contact;
  step.valid = valid;
  return step;
}

// With the link set, the right step's stance runs from its contact to the next stride's left
// toe-off. The last stride of a list therefore has to be unlinked, unless a refusal is what the
// test wants.
Stride MakeStride(const Events& left, const Events& right, bool linked) {
  Stride stride = {StepWithEvents(left), StepWithEvents(right)};
  stride[0].nextStepPartOfBout = stride[1].nextStepPartOfBout = linked;
  return stride;
}

// A stride of a steady walk starting at `o`: gait cycle 160 samples, swings
// 60 with mid-swing halfway, double support 20, next left toe-off 200 on.
Stride Walking(int o, bool linked) { return MakeStride({o, o + 30, o + 60}, {o + 80, o + 110, o + 140}, linked); }

// The criteria the earlier stages declared: 14 of stride finding, 6 of
// stride validation.
std::vector<ValidityCriterion> EarlierCriteria() {
  std::vector<ValidityCriterion> criteria;
  // Bits 5 to 19 are 15 values; without 13 they give 14 criteria. The six added below bring the
  // list to 20, the offset that the index 20 + i and the group names from Criterion21 on rely on.
  for (int bit = 5; bit <= 19; ++bit) {
    if (bit != 13) criteria.push_back({"stride finding", static_cast<ValidityFlag>(1u << bit)});
  }
  for (ValidityFlag flag :
       {HEIGHT_CHANGE, DISPLACEMENT_TOO_SMALL, DISPLACEMENT_TOO_LARGE, BANK_CHANGE, ELEVATION_CHANGE, HEADING_CHANGE}) {
    criteria.push_back({"stride validation", flag});
  }
  return criteria;
}

struct Case {
  const char* name;
  std::vector<Stride> strides;
  // Bits of every step afterwards: stride by stride, left then right.
  std::vector<std::uint32_t> valid;
};

// A share is an interval divided by the gait cycle G, and the limits themselves still pass. The G
// of these cases is (right toe-off - left toe-off) + (right contact - left contact): 80 + 80 = 160
// for the steady walk, 600 + 400 = 1000 for the shares just beyond. The left stance ends at the
// right toe-off of the same stride, the right stance at the left toe-off of the next one.
TEST(ValidateGaitCycleIntervals, FlagsStepsWhoseIntervalsTakeImplausibleSharesOfTheCycle) {
  // The stance flag is left out because it does not follow the other two. With the right events
  // first, G is -100 - 100 = -200: the swing intervals give 30 / -200 = -15 % and are too short,
  // but the left stance gives (0 - 160) / -200 = 80 % and stays within its limits.
  const std::uint32_t allShort = TOE_OFF_TO_MIDSWING_SHORT | MIDSWING_TO_CONTACT_SHORT;
  // The 90 % limit is reached only across a link: the second stride's right contact at 70 and the
  // third stride's left toe-off at 160 lie 90 samples apart, in a cycle of 40 + 60 = 100.
  const std::vector<Case> cases = {
      {"steady walk", {Walking(0, true), Walking(200, true), Walking(400, false)}, {0, 0, 0, 0, 0, 0}},
      // Gait cycles of 100 samples: toe-off to mid-swing 1 %, mid-swing to
      // contact 50 %, contact to the next toe-off 90 %.
      {"shares of exactly 1, 50 and 90 percent",
       {MakeStride({0, 1, 51}, {60, 70, 91}, false), MakeStride({0, 5, 10}, {40, 45, 70}, true),
        MakeStride({160, 170, 200}, {240, 250, 280}, false)},
       {0, 0, 0, 0, 0, 0}},
      // A gait cycle of 1000 samples: 0.9 % and 50.1 %.
      {"shares just beyond",
       {MakeStride({0, 9, 510}, {600, 700, 910}, false)},
       {TOE_OFF_TO_MIDSWING_SHORT | MIDSWING_TO_CONTACT_LONG, 0}},
      {"mid-swing at toe-off and at contact",
       {MakeStride({0, 0, 60}, {80, 140, 140}, false)},
       {TOE_OFF_TO_MIDSWING_SHORT, MIDSWING_TO_CONTACT_SHORT}},
      // The right toe-off at the left contact leaves the left no stance;
      // the right step's next left toe-off comes 860 samples after its
      // contact.
      {"no stance, then a long one",
       {MakeStride({0, 30, 60}, {60, 110, 140}, true), Walking(1000, false)},
       {CONTACT_TO_TOE_OFF_SHORT, CONTACT_TO_TOE_OFF_LONG, 0, 0}},
      // Without the link the right step's stance is not judged.
      {"unlinked stride", {Walking(0, false), Walking(1000, false)}, {0, 0, 0, 0}},
      // G = 0: a non-zero interval is an infinite share, 0 / 0 is too short.
      {"gait cycle of 0 samples",
       {MakeStride({0, 20, 50}, {50, 20, 0}, false)},
       {TOE_OFF_TO_MIDSWING_LONG | MIDSWING_TO_CONTACT_LONG | CONTACT_TO_TOE_OFF_SHORT, allShort}},
      {"every event at one sample",
       {MakeStride({5, 5, 5}, {5, 5, 5}, false)},
       {allShort | CONTACT_TO_TOE_OFF_SHORT, allShort}},
      // The right events before the left ones: G < 0.
      {"right events before the left ones", {MakeStride({100, 130, 160}, {0, 30, 60}, false)}, {allShort, allShort}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HandMadeStrides x(c.strides);
    x.track->ValidateGaitCycleIntervals();
    for (std::size_t i = 0; i < c.strides.size(); ++i) {
      // The whole bit word is compared, so an extra flag fails the test just as a missing one
      // does.
      EXPECT_EQ(x.At(i, 0).valid, c.valid.at(2 * i)) << "stride " << i << " left";
      EXPECT_EQ(x.At(i, 1).valid, c.valid.at(2 * i + 1)) << "stride " << i << " right";
    }
  }
}

// New flags are merged into the word, and a step that an earlier stage rejected is still measured.
// The left mid-swing at toe-off is a share of 0 / 160, so that step ends with both bits; the right
// step's shares are plausible and it keeps TURN alone.
TEST(ValidateGaitCycleIntervals, AddsToTheBitsOfEarlierStages) {
  Stride stride = MakeStride({0, 0, 60}, {80, 110, 140}, false);
  stride[0].valid = HEIGHT_CHANGE;
  stride[1].valid = TURN;
  testing::HandMadeStrides x({stride});
  x.track->ValidateGaitCycleIntervals();
  EXPECT_EQ(x.At(0, 0).valid, HEIGHT_CHANGE | TOE_OFF_TO_MIDSWING_SHORT);
  EXPECT_EQ(x.At(0, 1).valid, TURN);
}

TEST(ValidateGaitCycleIntervals, DeclaresItsSixCriteriaAfterTheEarlierOnes) {
  testing::HandMadeStrides x({Walking(0, false)});
  // The list has to be filled before the call, because the check appends its criteria to what it
  // finds there.
  x.track->validityCriteria = EarlierCriteria();
  x.track->ValidateGaitCycleIntervals();
  const std::vector<std::pair<std::string, ValidityFlag>> expected = {
      {"Toeoff to midswing was $<$  1.0\\%", TOE_OFF_TO_MIDSWING_SHORT},
      {"Toeoff to midswing was $>$ 50.0\\%", TOE_OFF_TO_MIDSWING_LONG},
      {"Midswing to initial contact was $<$  1.0\\%", MIDSWING_TO_CONTACT_SHORT},
      {"Midswing to initial contact was $>$ 50.0\\%", MIDSWING_TO_CONTACT_LONG},
      {"Initial contact to toe off was $<$  1.0\\%", CONTACT_TO_TOE_OFF_SHORT},
      {"Initial contact to toe off was $>$ 90.0\\%", CONTACT_TO_TOE_OFF_LONG},
  };
  // Stops the test on a wrong size, since the loop below reads up to index 25.
  ASSERT_EQ(x.track->validityCriteria.size(), 26u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(x.track->validityCriteria[20 + i].description, expected[i].first);
    EXPECT_EQ(x.track->validityCriteria[20 + i].flag, expected[i].second);
  }
}

TEST(ValidateGaitCycleIntervals, WritesTheStatisticsOfEveryCriterion) {
  std::vector<Stride> strides = {MakeStride({0, 0, 60}, {80, 80, 140}, true), Walking(200, true),
                                 MakeStride({400, 403, 500}, {505, 510, 520}, false)};
  strides[0][0].valid = HEIGHT_CHANGE;
  strides[1][1].valid = TURN;  // no criterion: counts as valid
  testing::HandMadeStrides x(strides);
  // Group names count criteria from 1, so HEIGHT_CHANGE at index 14 becomes Criterion15 and the
  // six new criteria become Criterion21 to Criterion26.
  x.track->validityCriteria = EarlierCriteria();
  x.track->ValidateGaitCycleIntervals();
  // Stride 2: left mid-swing to contact 97 of a cycle of 125 samples.
  ASSERT_EQ(x.At(2, 0).valid, MIDSWING_TO_CONTACT_LONG);

  const H5::H5File& details = *x.run->details;
  const std::string V = "/Algorithms/Gait/Strides/Validations/Validation3";
  // The numbers are left steps, right steps and strides that fail. Both steps of stride 0 have
  // mid-swing at toe-off, which gives 1, 1 and a single stride for Criterion21.
  testing::ExpectCriterionCounts(details, V,
                                 {{"/Criterion15", 1, 0, 1, "stride validation"},
                                  {"/Criterion21", 1, 1, 1, "Toeoff to midswing was $<$  1.0\\%"},
                                  {"/Criterion24", 1, 0, 1, "Midswing to initial contact was $>$ 50.0\\%"}});
  // A criterion that no step fails gets no group at all, rather than one with zero counts.
  for (const char* absent : {"/Criterion01", "/Criterion22", "/Criterion23", "/Criterion25", "/Criterion26"}) {
    EXPECT_FALSE(hdf::H5LinkExists(x.run->details, V + absent)) << absent;
  }
  // Only stride 1 passes with both feet, its TURN bit being ignored. Stride 2 fails on the left
  // alone, so the right foot has two valid steps and the left one.
  EXPECT_EQ(testing::AttributeDouble(details, V, "nCandidates"), 3.0);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValid"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValidLeft"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValidRight"), 2.0);
}

TEST(ValidateGaitCycleIntervals, WithoutStridesDeclaresItsCriteriaAndWritesZeroCounts) {
  testing::HandMadeStrides x;
  x.track->ValidateGaitCycleIntervals();
  EXPECT_EQ(x.track->validityCriteria.size(), 6u);
  const std::string V = "/Algorithms/Gait/Strides/Validations/Validation3";
  for (const char* count : {"nCandidates", "nValid", "nValidLeft", "nValidRight"}) {
    EXPECT_EQ(testing::AttributeDouble(*x.run->details, V, count), 0.0) << count;
  }
  // The group itself exists, since it carries the four counts, but it has no criterion groups
  // below it.
  EXPECT_EQ(testing::GroupMembers(*x.run->details, V).size(), 0u);
}

TEST(ValidateGaitCycleIntervals, WithoutADetailsFileStillFlagsTheSteps) {
  // The second argument leaves the run without a details file; flagging must not depend on the
  // statistics being written.
  testing::HandMadeStrides x({MakeStride({0, 0, 60}, {80, 110, 140}, false)}, false);
  x.track->ValidateGaitCycleIntervals();
  EXPECT_EQ(x.At(0, 0).valid, TOE_OFF_TO_MIDSWING_SHORT);
}

// A linked last stride has no next left toe-off to end its right stance. The links are checked
// before the first flag is set: stride 0 would earn TOE_OFF_TO_MIDSWING_SHORT but keeps 0. The six
// criteria are already declared by then.
TEST(ValidateGaitCycleIntervals, RefusesALinkedLastStrideBeforeChangingAnyBits) {
  testing::HandMadeStrides x({MakeStride({0, 0, 60}, {80, 110, 140}, true), Walking(200, true)});
  const Message message = testing::ThrownMessage([&] { x.track->ValidateGaitCycleIntervals(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::ValidateGaitCycleIntervals()");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(x.track->validityCriteria.size(), 6u);
  EXPECT_EQ(x.At(0, 0).valid, 0u);
}

}  // namespace
}  // namespace qumo::gt
