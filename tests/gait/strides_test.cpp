/*
 * Checks how GaitTrack::FindStrides pairs left steps with right steps, which pairs it drops, and
 * which counts it writes to the details file. StrideFeet fills a track by hand with five regular
 * left-right pairs, so no detection stage has to run first. A test then alters steps or stance
 * periods, calls FindStrides and reads back the strides, the criteria and the validation
 * attributes. Steps have to be changed before single periods are edited, because rebuilding the
 * periods from the steps overwrites such edits.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr int kFootStepSpacing = 1280;    // 2 s between a foot's steps
constexpr int kLeftToRightSpacing = 640;  // 1 s from a left step to its right step
// Twice this value is the length of a regular transition. Below 160 samples it would fall under
// the 0.5 s minimum (320 samples at 640 Hz), and every candidate would fail.
constexpr int kClear = 200;               // a step's stance periods end and start this far from it
constexpr int kCandidates = 5;

const std::string kValidation1 = "/Algorithms/Gait/Strides/Validations/Validation1";

// Left steps fall at samples 1000, 2280, 3560, 4840 and 6120, and the matching right steps 640
// samples later, from 1640 to 6760.
int LeftStep(int k) { return 1000 + kFootStepSpacing * k; }

// Stance periods of a foot with these steps: one between each two steps,
// one before the first and one after the last, each narrowed by 20 samples
// on both sides from its raw bounds.
std::vector<Segment> Periods(const std::vector<int>& steps) {
  // The outer edges lie three clearances out, so after one is taken off at each end the first and
  // last periods still span 200 samples. For a first step at 1000 the edge is 400 and the period
  // runs from 600 to 800.
  std::vector<int> edges = {steps.front() - 3 * kClear};
  edges.insert(edges.end(), steps.begin(), steps.end());
  edges.push_back(steps.back() + 3 * kClear);
  std::vector<Segment> periods;
  // n steps give n + 1 periods: period k ends before step k, and period k + 1 starts after it. The
  // tests index iSegments by this rule. For steps 1000 and 2280 the middle period runs from 1200
  // to 2080, with raw bounds 1180 and 2100.
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
    const int first = edges[k] + kClear;
    const int last = edges[k + 1] - kClear;
    periods.push_back({first, last, first - 20, last + 20});
  }
  return periods;
}

// Five left steps 2 s apart, each followed 1 s later by a right step; every
// candidate meets every criterion: transitions 400 samples (0.625 s).
struct StrideFeet {
  // Declared before track, so it is destroyed after it; the track is constructed from this run's
  // monitor set.
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  StrideFeet() {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    // Set by hand because no upsampling runs here. The criteria have limits in seconds, while the
    // steps and periods are in samples.
    track->sampleRate = testing::kUpsampledRate;
    for (int k = 0; k < kCandidates; ++k) {
      Left().iSteps.push_back(LeftStep(k));
      Right().iSteps.push_back(LeftStep(k) + kLeftToRightSpacing);
    }
    RebuildPeriods();
  }

  Foot& Left() { return track->feet[0]; }
  Foot& Right() { return track->feet[1]; }
  int R(int k) const { return track->feet[1].iSteps.at(k); }
  // Replaces the periods with regular ones, so a case that edits a single period must do it after
  // this call. The right foot may have no steps, in which case its periods stay as they are; the
  // left foot must have at least one, since Periods reads the first and last step.
  void RebuildPeriods() {
    Left().iSegments = Periods(Left().iSteps);
    if (!Right().iSteps.empty()) {
      Right().iSegments = Periods(Right().iSteps);
    }
  }
  // The stance period after the foot's step k (period k + 1) starts at `first`.
  void StartAfter(Foot& foot, int k, int first) {
    // Moves the raw start along with the start, which keeps the period inside its raw bounds.
    // FindStrides throws INVALID_OBJECT otherwise.
    Segment& period = foot.iSegments.at(k + 1);
    period.first = first;
    period.firstRaw = first - 20;
  }
  std::vector<int> StrideLefts() const {
    std::vector<int> lefts;
    // Element 0 of a stride is the left step and element 1 the right one, so the left samples
    // identify the candidates that were kept.
    for (const Stride& stride : track->strides) lefts.push_back(stride.at(0).iStep);
    return lefts;
  }
};

TEST(FindStrides, RegularFeetGiveOneStridePerLeftStepWithItsPeriods) {
  StrideFeet x;
  x.track->FindStrides();
  ASSERT_EQ(x.track->strides.size(), static_cast<std::size_t>(kCandidates));
  for (int k = 0; k < kCandidates; ++k) {
    const Stride& stride = x.track->strides[k];
    ASSERT_EQ(stride.size(), 2u);
    for (int f = 0; f < 2; ++f) {
      const Step& step = stride[f];
      const Foot& foot = x.track->feet[f];
      // The leading colons select GoogleTest's namespace; plain testing in this code finds the
      // nearer one that holds GaitRun.
      SCOPED_TRACE(::testing::Message() << "stride " << k << " foot " << f);
      EXPECT_EQ(step.iStep, foot.iSteps[k]);
      // The last step of each foot has no successor, which is marked by -1.
      EXPECT_EQ(step.iNextStepDetected, k + 1 < kCandidates ? foot.iSteps[k + 1] : -1);
      EXPECT_EQ(step.stanceBefore.first, foot.iSegments[k].first);
      EXPECT_EQ(step.stanceBefore.lastRaw, foot.iSegments[k].lastRaw);
      EXPECT_EQ(step.stanceAfter.first, foot.iSegments[k + 1].first);
      EXPECT_EQ(step.stanceAfter.last, foot.iSegments[k + 1].last);
      // The transition fills the gap between the two stance periods. For the first left step it
      // runs from 800, the end of the period before, to 1200, the start of the one after.
      EXPECT_EQ(step.iTransitionStart, foot.iSteps[k] - kClear);
      EXPECT_EQ(step.iTransitionEnd, foot.iSteps[k] + kClear);
      // The value 0 means no criterion flag is set, so a kept step carries no failure bits. The
      // position and toe-off are still unset after this stage.
      EXPECT_EQ(step.valid, 0u);
      EXPECT_TRUE(step.position.is_empty());
      EXPECT_EQ(step.iToeOff, 0);
    }
  }
  const H5::H5File& details = *x.run->details;
  EXPECT_EQ(testing::AttributeDouble(details, kValidation1, "nCandidates"), 5.0);
  EXPECT_EQ(testing::AttributeDouble(details, kValidation1, "nValid"), 5.0);
  // A criterion gets a group only when some candidate fails it, so regular feet leave no groups at
  // all.
  EXPECT_TRUE(testing::GroupMembers(details, kValidation1).empty());
}

TEST(FindStrides, AppendsItsFourteenCriteriaInBitOrder) {
  StrideFeet x;
  // An entry already in the list must survive at index 0, which shifts the fourteen new ones to
  // indices 1 to 14.
  x.track->validityCriteria.push_back({"earlier", TURN});
  x.track->FindStrides();
  const std::vector<ValidityCriterion>& criteria = x.track->validityCriteria;
  ASSERT_EQ(criteria.size(), 15u);
  EXPECT_EQ(criteria[0].description, "earlier");
  // Bit 13 is left out on purpose of the check: the eighth criterion uses bit 12 and the ninth bit
  // 14.
  const std::vector<std::uint32_t> bits = {5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19};
  for (std::size_t c = 0; c < bits.size(); ++c) {
    EXPECT_EQ(criteria[c + 1].flag, 1u << bits[c]) << c;
  }
  EXPECT_EQ(criteria[1].description, "Could not find a right step following left step");
  // With "earlier" in front, the index here equals the criterion's number in the details file, so
  // this is criterion 8.
  EXPECT_EQ(criteria[8].description, "Still (foot flat) duration $<$ 0.00 s");
  EXPECT_EQ(criteria[9].description, "Transition duration $<$ 0.50 s");
  EXPECT_EQ(criteria[10].description, "Transition duration $>$ 5.00 s");
  EXPECT_EQ(criteria[11].description, "Left-to-right duration between detected steps $<$ 0.30 s");
  EXPECT_EQ(criteria[12].description, "Left-to-right duration between detected steps $>$ 5.50 s");
  EXPECT_EQ(criteria[14].description, "Left transition ended before previous right transition ended");
}

// One row per criterion: a change to the regular feet, the left steps of the
// strides kept, and how many candidates failed each criterion (by its number
// in the details file; criteria not listed were met by every candidate).
struct CriterionCase {
  const char* name;
  std::function<void(StrideFeet&)> change;
  std::vector<int> keptCandidates;
  std::map<int, double> notMet;
};

// AllBut({1, 2}) gives 0, 3, 4; the order stays ascending, as in the strides FindStrides returns.
std::vector<int> AllBut(std::vector<int> dropped) {
  std::vector<int> kept;
  for (int k = 0; k < kCandidates; ++k) {
    if (std::find(dropped.begin(), dropped.end(), k) == dropped.end()) kept.push_back(k);
  }
  return kept;
}

class FindStridesCriterion : public ::testing::TestWithParam<CriterionCase> {};

TEST_P(FindStridesCriterion, DropsTheFailingCandidatesAndCountsThem) {
  const CriterionCase& c = GetParam();
  StrideFeet x;
  c.change(x);
  x.track->FindStrides();

  std::vector<int> expectedLefts;
  for (int k : c.keptCandidates) expectedLefts.push_back(LeftStep(k));
  EXPECT_EQ(x.StrideLefts(), expectedLefts);
  for (const Stride& stride : x.track->strides) {
    // Dropped candidates are absent from strides, so the strides that remain must have no failure
    // bits.
    EXPECT_EQ(stride[0].valid, 0u);
    EXPECT_EQ(stride[1].valid, 0u);
  }
  const H5::H5File& details = *x.run->details;
  EXPECT_EQ(testing::AttributeDouble(details, kValidation1, "nCandidates"), kCandidates);
  EXPECT_EQ(testing::AttributeDouble(details, kValidation1, "nValid"), static_cast<double>(c.keptCandidates.size()));
  std::vector<std::string> expectedGroups;
  for (const auto& [criterion, count] : c.notMet) {
    // Numbers are padded to two digits. The map iterates in ascending order, so the expected names
    // come out as Criterion04, Criterion05, Criterion10 and so on.
    const std::string group = (criterion < 10 ? "Criterion0" : "Criterion") + std::to_string(criterion);
    expectedGroups.push_back(group);
    EXPECT_EQ(testing::AttributeDouble(details, kValidation1 + "/" + group, "nNotMeet"), count) << group;
    // The track starts with no criteria here, so criterion 1 is at index 0.
    EXPECT_EQ(testing::AttributeString(details, kValidation1 + "/" + group, "description"),
              x.track->validityCriteria.at(criterion - 1).description);
  }
  // Comparing the whole list also catches groups written for criteria that nobody failed.
  EXPECT_EQ(testing::GroupMembers(details, kValidation1), expectedGroups);
}

// Each row disturbs the regular feet just enough to trip the listed criteria. Starting left period
// 3 at 100 samples after step 2 gives a transition of 300 samples, 0.47 s, below 0.5 s. Starting
// it 900 after puts the left end at 4460, past the right end at 4400. Starting the period after
// right step 1 at 900 after that step puts its end at 3820, past left step 2's end at 3760.
INSTANTIATE_TEST_SUITE_P(
    Table, FindStridesCriterion,
    ::testing::Values(
        CriterionCase{"NoRightSteps",
                      [](StrideFeet& x) {
                        // The periods go too, and RebuildPeriods is not called, as it would leave
                        // the old right periods in place. All candidates count under criterion 1
                        // alone; the later criteria are not counted for a candidate without a
                        // right step.
                        x.Right().iSteps.clear();
                        x.Right().iSegments.clear();
                      },
                      {},
                      {{1, 5.0}}},
        CriterionCase{"NoRightStepAfterTheLastLeft",
                      [](StrideFeet& x) {
                        x.Right().iSteps.pop_back();
                        x.RebuildPeriods();
                      },
                      AllBut({4}),
                      {{1, 1.0}}},
        CriterionCase{"NextRightStepAfterTheNextLeft",
                      [](StrideFeet& x) {
                        // The next right step after left step 2 (3560) is then at 5480, beyond
                        // left step 3 (4840), so it belongs to candidate 3 and candidate 2 has
                        // none.
                        x.Right().iSteps.erase(x.Right().iSteps.begin() + 2);
                        x.RebuildPeriods();
                      },
                      AllBut({2}),
                      {{1, 1.0}}},
        CriterionCase{"LeftStepInStillPeriod",
                      [](StrideFeet& x) {
                        // Inserted between the periods before and after step 2, so the list stays
                        // in time order.
                        x.Left().iSegments.insert(x.Left().iSegments.begin() + 3, {LeftStep(2) - 10, LeftStep(2) + 10,
                                                                                   LeftStep(2) - 10, LeftStep(2) + 10});
                      },
                      AllBut({2}),
                      {{2, 1.0}}},
        CriterionCase{"RightStepInStillPeriod",
                      [](StrideFeet& x) {
                        // A period of a single sample is enough to hold the step, so the bounds
                        // count as inside.
                        const int r = x.R(1);
                        x.Right().iSegments.insert(x.Right().iSegments.begin() + 2, {r, r, r, r});
                      },
                      AllBut({1}),
                      {{3, 1.0}}},
        CriterionCase{"NoStillBeforeFirstLeftStep",
                      [](StrideFeet& x) { x.Left().iSegments.erase(x.Left().iSegments.begin()); },
                      AllBut({0}),
                      {{4, 1.0}}},
        CriterionCase{"StillBeforeLeftStepStartsBeforePreviousLeftStep",
                      [](StrideFeet& x) {
                        // The only period before left step 2 then starts before
                        // left step 1, and step 1 has none after it.
                        x.Left().iSegments.erase(x.Left().iSegments.begin() + 2);
                      },
                      AllBut({1, 2}),
                      {{4, 1.0}, {5, 1.0}}},
        CriterionCase{
            "NoStillAfterLastLeftStep", [](StrideFeet& x) { x.Left().iSegments.pop_back(); }, AllBut({4}), {{5, 1.0}}},
        CriterionCase{"NoStillBeforeFirstRightStep",
                      [](StrideFeet& x) { x.Right().iSegments.erase(x.Right().iSegments.begin()); },
                      AllBut({0}),
                      {{6, 1.0}}},
        CriterionCase{"NoStillAfterLastRightStep",
                      [](StrideFeet& x) { x.Right().iSegments.pop_back(); },
                      AllBut({4}),
                      {{7, 1.0}}},
        CriterionCase{"ReversedStillPeriod",
                      [](StrideFeet& x) {
                        // Ends before it starts: a negative stance duration.
                        Segment& last = x.Right().iSegments.back();
                        // One sample is enough to make the duration negative. The raw bounds still
                        // enclose the period, so the object check passes and only the duration
                        // criterion fails.
                        last.last = last.first - 1;
                      },
                      AllBut({4}),
                      {{8, 1.0}}},
        CriterionCase{"TransitionShorterThanHalfASecond",
                      [](StrideFeet& x) { x.StartAfter(x.Left(), 2, LeftStep(2) + 100); },
                      AllBut({2}),
                      {{9, 1.0}}},
        CriterionCase{"TransitionLongerThanFiveSeconds",
                      [](StrideFeet& x) {
                        Segment& last = x.Right().iSegments.back();
                        // The transition starts 200 samples before the step and ends 3300 after
                        // it: 3500 samples, or 5.47 s, above the 5 s limit.
                        last = {x.R(4) + 3300, x.R(4) + 3400, x.R(4) + 3280, x.R(4) + 3420};
                      },
                      AllBut({4}),
                      {{10, 1.0}}},
        CriterionCase{"RightStepAtTheLeftStepsSample",
                      [](StrideFeet& x) {
                        // A right step on the same sample still counts as following the left one,
                        // so criterion 1 is met and the duration of 0 s fails criterion 11. Both
                        // transitions end together at 3760, which criterion 13 accepts.
                        x.Right().iSteps[2] = LeftStep(2);
                        x.RebuildPeriods();
                      },
                      AllBut({2}),
                      {{11, 1.0}}},
        CriterionCase{"RightStepMoreThanFiveAndAHalfSecondsLater",
                      [](StrideFeet& x) {
                        // 3600 samples are 5.625 s, just above the limit of 5.5 s. The last
                        // candidate is used because no later left step can cut off the search.
                        x.Right().iSteps[4] = LeftStep(4) + 3600;
                        x.RebuildPeriods();
                      },
                      AllBut({4}),
                      {{12, 1.0}}},
        CriterionCase{"RightTransitionEndsBeforeLeftTransition",
                      [](StrideFeet& x) { x.StartAfter(x.Left(), 2, LeftStep(2) + 900); },
                      AllBut({2}),
                      {{13, 1.0}}},
        CriterionCase{"LeftTransitionEndsBeforePreviousRightTransition",
                      [](StrideFeet& x) { x.StartAfter(x.Right(), 1, x.R(1) + 900); },
                      AllBut({2}),
                      {{14, 1.0}}},
        CriterionCase{"TimingFailureStillServesAsPreviousStride",
                      [](StrideFeet& x) {
                        // Candidate 1 fails on timing only (right step 0.16 s
                        // after the left one) and its right transition ends
                        // after left step 2's transition.
                        x.Right().iSteps[1] = LeftStep(1) + 100;
                        x.RebuildPeriods();
                        // The right transition now ends at 3780, after the left transition of step
                        // 2 ends at 3760, so candidate 2 fails criterion 14 even though candidate
                        // 1 itself is dropped.
                        x.StartAfter(x.Right(), 1, LeftStep(1) + 1500);
                      },
                      AllBut({1, 2}),
                      {{11, 1.0}, {14, 1.0}}},
        CriterionCase{"StructuralFailureDoesNotServeAsPreviousStride",
                      [](StrideFeet& x) {
                        // As above, but candidate 1's left step lies in a still
                        // period, so candidate 2 is compared with candidate 0.
                        x.Right().iSteps[1] = LeftStep(1) + 100;
                        x.RebuildPeriods();
                        x.StartAfter(x.Right(), 1, LeftStep(1) + 1500);
                        // Candidate 1 now fails criterion 2, and its short left-to-right time is
                        // no longer counted under criterion 11. Candidate 2 is measured against
                        // candidate 0, whose right transition ends at 1840, and passes.
                        x.Left().iSegments.insert(x.Left().iSegments.begin() + 2,
                                                  {LeftStep(1), LeftStep(1), LeftStep(1), LeftStep(1)});
                      },
                      AllBut({1}),
                      {{2, 1.0}}}),
    [](const ::testing::TestParamInfo<CriterionCase>& info) { return std::string(info.param.name); });

TEST(FindStrides, LastStepsHaveNoNextStep) {
  StrideFeet x;
  x.track->FindStrides();
  ASSERT_FALSE(x.track->strides.empty());
  EXPECT_EQ(x.track->strides.back()[0].iNextStepDetected, -1);
  EXPECT_EQ(x.track->strides.back()[1].iNextStepDetected, -1);
}

TEST(FindStrides, RightStepBeforeLastRightStepKeepsItsNextStep) {
  // One more right step after the last stride: the last stride's right step
  // has a next step although the left one has none.
  StrideFeet x;
  // The sixth right step lies at 8040 and has no left step before it to start a new candidate, so
  // there are still five strides.
  x.Right().iSteps.push_back(x.R(4) + kFootStepSpacing);
  x.RebuildPeriods();
  x.track->FindStrides();
  ASSERT_EQ(x.track->strides.size(), static_cast<std::size_t>(kCandidates));
  EXPECT_EQ(x.track->strides.back()[0].iNextStepDetected, -1);
  EXPECT_EQ(x.track->strides.back()[1].iNextStepDetected, x.R(5));
}

TEST(FindStrides, NoLeftStepsFailWithoutWritingToFiles) {
  StrideFeet x;
  // The periods stay as they were, since RebuildPeriods needs at least one left step.
  x.Left().iSteps.clear();
  const Message message = testing::ThrownMessage([&] { x.track->FindStrides(); });
  EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::FindStrides()");
  EXPECT_EQ(message.specificMessage,
            "No steps were detected that can be used as candidates for left-right step pairs.");
  EXPECT_TRUE(x.track->strides.empty());
  // This error is thrown without being recorded, unlike the INVALID_OBJECT case, which must leave
  // a count in both files.
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Messages"));
}

TEST(FindStrides, StancePeriodOutsideItsRawBoundsIsAnInvalidObject) {
  StrideFeet x;
  // The raw start must not lie after the start; one sample past it is enough to break the rule.
  x.Left().iSegments[1].firstRaw = x.Left().iSegments[1].first + 1;
  const Message message = testing::ThrownMessage([&] { x.track->FindStrides(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::FindStrides()");
  EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
}

TEST(FindStrides, WorksWithoutDetailsFile) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640), false);
  GaitTrack track(*run->monitorSet);
  track.sampleRate = testing::kUpsampledRate;
  // Used only as a source of regular steps and periods; its own run has a details file, but
  // FindStrides is called on the separate track.
  StrideFeet x;
  track.feet[0].iSteps = x.Left().iSteps;
  track.feet[1].iSteps = x.Right().iSteps;
  track.feet[0].iSegments = x.Left().iSegments;
  track.feet[1].iSegments = x.Right().iSegments;
  track.FindStrides();
  EXPECT_EQ(track.strides.size(), static_cast<std::size_t>(kCandidates));
}

}  // namespace
}  // namespace qumo::gt
