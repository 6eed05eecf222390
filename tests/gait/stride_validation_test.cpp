/*
 * Tests how GaitTrack judges strides, joins them into bouts and hands them out. StrideFixture
 * builds a plausible straight walk directly in the track's fields, and each test spoils one detail
 * before calling the stage under test. ValidateStrides sets flags on the steps, adds its criteria
 * to the track's list and writes statistics and toe-out warnings; LinkStrides then reads those
 * flags and sets nextStepPartOfBout, so it has to run second. The accessor tests skip both stages
 * and set flags and links by hand.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hand_made_strides.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr int kStrideSamples = 768;  // 1.2 s
constexpr int kLeftToRight = 384;    // 0.6 s

// Sample numbers run at 640 per second. The left steps fall at 640, 1408, 2176, 2944 and 3712, the
// right ones 384 samples later at 1024, 1792, 2560, 3328 and 4096.
int LeftStepSample(int k) { return 640 + kStrideSamples * k; }
int RightStepSample(int k) { return LeftStepSample(k) + kLeftToRight; }

// Each foot stands still from 300 to 150 samples before each of its steps;
// a step's transition runs from the end of that stance to the start of the
// next one.
Segment StanceBeforeStep(int iStep) { return {iStep - 300, iStep - 150, iStep - 320, iStep - 130}; }

// S strides of a straight walk, all plausible: 0.7 m forward, level, no
// change of orientation (identity throughout), toe-out 10 degrees, valid and
// not yet linked.
struct StrideFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  // Expected times and overlaps in the tests rest on this regular layout. A step's transition runs
  // from iStep - 150 to iStep + 468, so the transitions of one foot leave a gap between them while
  // those of the two feet overlap.
  explicit StrideFixture(int S) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    // The arrays reach two strides past the last one, because the last stride's transition ends
    // near a step that is not in the list. For S = 5 that is sample 4564 on the right, well inside
    // the 6016 samples.
    const arma::uword N = static_cast<arma::uword>(LeftStepSample(S + 2));
    track->sampleRate = testing::kUpsampledRate;
    track->derived = GaitTrackDerived::Of(track->settings, track->sampleRate);
    track->epochDays = testing::kTrackStartDay + arma::regspace(0.0, N - 1.0) / testing::kUpsampledRate / 86400.0;
    for (Foot& foot : track->feet) {
      foot.orientation = arma::zeros(N, 4);
      // Quaternions are stored with the scalar part first, so a one in column 0 and zeros
      // elsewhere is the identity rotation.
      foot.orientation.col(0).ones();
    }
    // The stride-finding stage declares its 14 criteria first.
    for (int bit = 5; bit <= 19; ++bit) {
      // These entries stand in front so that the six criteria of ValidateStrides land at positions
      // 15 to 20, the numbers under which the statistics are written.
      if (bit != 13) track->validityCriteria.push_back({"criterion", static_cast<ValidityFlag>(1u << bit)});
    }
    for (int k = 0; k < S; ++k) {
      const int steps[2] = {LeftStepSample(k), RightStepSample(k)};
      const int next[2] = {LeftStepSample(k + 1), RightStepSample(k + 1)};
      Stride stride(2);
      for (int f = 0; f < 2; ++f) {
        Step& step = stride[f];
        step.iStep = steps[f];
        step.stanceBefore = StanceBeforeStep(steps[f]);
        // This equals the stanceBefore that the same foot gets in the next stride. LinkStrides
        // compares the two, so an unequal pair would break the link in a walk meant to be
        // unspoiled.
        step.stanceAfter = StanceBeforeStep(next[f]);
        step.iTransitionStart = step.stanceBefore.last;
        step.iTransitionEnd = step.stanceAfter.first;
        // The last stride has no following step and gets -1; the others name the same foot's step
        // in the next stride, as linking demands.
        step.iNextStepDetected = k + 1 < S ? next[f] : -1;
        // Two rows are enough for a trajectory here: the first is the start, the last the end.
        // Tests change the end row, where column 0 is forward and column 2 is height.
        step.position = arma::mat{{0.0, 0.0, 0.0}, {0.7, 0.0, 0.0}};
        step.toeOutAngleStart = 10.0 * kRadiansPerDegree;
        step.toeOutAngleEnd = 10.0 * kRadiansPerDegree;
      }
      track->strides.push_back(stride);
    }
  }

  Step& At(int stride, int foot) { return track->strides[stride][foot]; }

  // The foot's orientation at the step's transition end becomes a rotation
  // by `degrees` about sensor axis 0 (bank), 1 (elevation) or 2 (heading);
  // `startDegrees` does the same at the transition start.
  void Rotate(int stride, int foot, int axis, double degrees, double startDegrees = 0.0) {
    const Step& step = At(stride, foot);
    // Only the two end samples are altered. They are not shared with the foot's neighbouring
    // strides, so one rotated step leaves the others level: left stride 2 uses samples 2026 and
    // 2644, and left stride 3 starts at 2794.
    SetRotation(foot, step.iTransitionEnd, axis, degrees);
    SetRotation(foot, step.iTransitionStart, axis, startDegrees);
  }

  // Heading `yaw` after bank `roll`, both in degrees: qz(yaw) (x) qx(roll).
  void SetHeadingAndBank(int foot, int sample, double yaw, double roll) {
    const double cz = std::cos(yaw * kRadiansPerDegree / 2.0), sz = std::sin(yaw * kRadiansPerDegree / 2.0);
    const double cx = std::cos(roll * kRadiansPerDegree / 2.0), sx = std::sin(roll * kRadiansPerDegree / 2.0);
    // The product of the two quaternions written out, scalar first; the third component sz * sx
    // comes from multiplying the z axis by the x axis.
    track->feet[foot].orientation.row(sample) = arma::rowvec{cz * cx, cz * sx, sz * sx, sz * cx};
  }

  void SetRotation(int foot, int sample, int axis, double degrees) {
    arma::rowvec q(4, arma::fill::zeros);
    // A rotation by an angle uses the cosine and sine of half that angle. Ninety degrees about
    // axis 2 gives about (0.707, 0, 0, 0.707).
    q(0) = std::cos(degrees * kRadiansPerDegree / 2.0);
    q(1 + axis) = std::sin(degrees * kRadiansPerDegree / 2.0);
    track->feet[foot].orientation.row(sample) = q;
  }

  double Day(int sample) const { return track->epochDays(sample); }
};

std::vector<bool> Links(const GaitTrack& track) {
  std::vector<bool> links;
  for (const Stride& stride : track.strides) {
    // A link belongs to the stride as a whole, so both steps must agree before the left one's
    // value is taken for it.
    EXPECT_EQ(stride[0].nextStepPartOfBout, stride[1].nextStepPartOfBout);
    links.push_back(stride[0].nextStepPartOfBout);
  }
  return links;
}

// Steps missing from invalid are expected to have no flag at all, so a case also fails when a
// neighbouring step is marked by mistake.
struct ValidationCase {
  const char* name;
  int strides;
  std::function<void(StrideFixture&)> change;
  // (stride, foot, flags) of every step that is not valid afterwards.
  std::vector<std::tuple<int, int, std::uint32_t>> invalid;
  std::vector<bool> links;
  int toeOutWarnings;
};

std::vector<ValidationCase> ValidationCases() {
  // Entry i tells whether stride i continues into stride i + 1, so the last entry is false for
  // want of a successor. A left step that fails at stride 2 breaks entries 1 and 2, the links on
  // both sides of it.
  const std::vector<bool> allLinked = {true, true, true, true, false};
  return {
      {"plausible walk", 5, [](StrideFixture&) {}, {}, allLinked, 0},
      {"height change 0.31 m",
       5,
       [](StrideFixture& x) { x.At(2, 0).position(1, 2) = 0.31; },
       {{2, 0, HEIGHT_CHANGE}},
       {true, false, false, true, false},
       0},
      {"height change 0.3 m exactly", 5, [](StrideFixture& x) { x.At(2, 0).position(1, 2) = -0.3; }, {}, allLinked, 0},
      // The right steps' flags do not matter for linking.
      {"right step displaced 0.05 m",
       5,
       [](StrideFixture& x) { x.At(1, 1).position(1, 0) = 0.05; },
       {{1, 1, DISPLACEMENT_TOO_SMALL}},
       allLinked,
       0},
      {"left step displaced 3.5 m",
       5,
       [](StrideFixture& x) { x.At(0, 0).position(1, 0) = 3.5; },
       {{0, 0, DISPLACEMENT_TOO_LARGE}},
       {false, true, true, true, false},
       0},
      {"bank change 25 degrees",
       5,
       [](StrideFixture& x) { x.Rotate(3, 0, 0, 25.0); },
       {{3, 0, BANK_CHANGE}},
       {true, true, false, false, false},
       0},
      {"elevation change 15.5 degrees",
       5,
       [](StrideFixture& x) { x.Rotate(1, 1, 1, 15.5); },
       {{1, 1, ELEVATION_CHANGE}},
       allLinked,
       0},
      {"elevation change 15 degrees", 5, [](StrideFixture& x) { x.Rotate(1, 0, 1, 15.0); }, {}, allLinked, 0},
      {"heading change 20 degrees", 5, [](StrideFixture& x) { x.Rotate(2, 0, 2, 20.0); }, {}, allLinked, 0},
      {"heading change 350 degrees counts as 10",
       5,
       [](StrideFixture& x) { x.Rotate(2, 0, 2, -175.0, 175.0); },
       {},
       allLinked,
       0},
      // A heading change alone keeps the link.
      {"heading change 90 degrees",
       5,
       [](StrideFixture& x) { x.Rotate(2, 0, 2, 90.0); },
       {{2, 0, HEADING_CHANGE}},
       allLinked,
       0},
      {"heading change 90 degrees in a turn, bank 25",
       5,
       [](StrideFixture& x) {
         // The turn spans samples 2026 to 2644. Right stride 1 is in transition from 1642 to 2260
         // and right stride 2 from 2410 to 3028, so both meet it. Inside a turn the 90 degrees
         // raise no HEADING_CHANGE, whereas the bank change is still flagged.
         x.SetHeadingAndBank(0, x.At(2, 0).iTransitionEnd, 90.0, 25.0);
         x.track->turnEpochDays = {{x.Day(x.At(2, 0).iTransitionStart), x.Day(x.At(2, 0).iTransitionEnd)}};
       },
       // The right steps whose transitions meet the turn are marked too;
       // turning strides stay linked.
       {{2, 0, TURN | BANK_CHANGE}, {1, 1, TURN}, {2, 1, TURN}},
       allLinked,
       0},
      {"turn starting at a transition's last instant",
       5,
       [](StrideFixture& x) {
         // Intervals that merely touch count as overlapping. The instant is sample 3796, the end
         // of right stride 3, and left stride 4 is in transition from 3562 to 4180. The added 1e-9
         // days is under a tenth of a millisecond, less than one sample.
         const double t1 = x.Day(x.At(3, 1).iTransitionEnd);
         x.track->turnEpochDays = {{t1, t1 + 1e-9}};
       },
       // The next left step is in its transition at that instant too.
       {{3, 1, TURN}, {4, 0, TURN}},
       allLinked,
       0},
      {"turn ending at a transition's first instant",
       5,
       [](StrideFixture& x) {
         // The mirror case at the other end: the turn stops exactly at sample 490, where the first
         // left transition begins. The first right transition starts at 874, so it stays unmarked.
         const double t0 = x.Day(x.At(0, 0).iTransitionStart);
         x.track->turnEpochDays = {{t0 - 1e-9, t0}};
       },
       {{0, 0, TURN}},
       allLinked,
       0},
      {"toe-out 75 degrees",
       5,
       [](StrideFixture& x) {
         for (Stride& stride : x.track->strides) {
           for (Step& step : stride) {
             // Start and end average to 75 degrees. The warning concerns a foot's mean over the
             // walk, hence one per foot, and it sets no flag on the steps.
             step.toeOutAngleStart = 70.0 * kRadiansPerDegree;
             step.toeOutAngleEnd = 80.0 * kRadiansPerDegree;
           }
         }
       },
       {},
       allLinked,
       2},
      {"toe-out counted on valid and turning steps only",
       3,
       [](StrideFixture& x) {
         x.At(0, 0).toeOutAngleStart = x.At(0, 0).toeOutAngleEnd = 400.0 * kRadiansPerDegree;  // 40 after wrapping
         x.At(1, 0).toeOutAngleStart = x.At(1, 0).toeOutAngleEnd = 170.0 * kRadiansPerDegree;
         // The left mean is then (40 + 10) / 2 = 25 degrees. Without wrapping it would be 205, and
         // with the failed step counted 73.3.
         x.At(1, 0).position(1, 2) = 0.5;  // left out of the mean
       },
       {{1, 0, HEIGHT_CHANGE}},
       {false, false, false},
       0},
      {"stance after differs from the next stance before",
       5,
       [](StrideFixture& x) { x.At(2, 0).stanceBefore.first += 1; },
       {},
       {true, false, true, true, false},
       0},
      {"right stance ends differ",
       5,
       [](StrideFixture& x) { x.At(3, 1).stanceBefore.last -= 1; },
       {},
       {true, true, false, true, false},
       0},
      {"next detected step is not the next stride's",
       5,
       [](StrideFixture& x) { x.At(1, 1).iNextStepDetected += 5; },
       {},
       {true, false, true, true, false},
       0},
      {"right to next left 0.3 s",
       5,
       [](StrideFixture& x) {
         // This puts the left step at sample 1984, exactly 0.3 s after the right step at 1792,
         // which is too short for a link. The next line moves the detected step along, so that the
         // time between the steps remains the sole reason for the broken link.
         x.At(2, 0).iStep = x.At(1, 1).iStep + 192;
         x.At(1, 0).iNextStepDetected = x.At(2, 0).iStep;
       },
       {},
       {true, false, true, true, false},
       0},
      {"one stride", 1, [](StrideFixture&) {}, {}, {false}, 0},
  };
}

TEST(ValidateStrides, FlagsStepsAndLinkStridesDecidesBouts) {
  for (const ValidationCase& c : ValidationCases()) {
    SCOPED_TRACE(c.name);
    StrideFixture x(c.strides);
    c.change(x);
    // Both stages must accept implausible strides without throwing: a failed criterion is recorded
    // in the flags, and exceptions are kept for strides that contradict themselves.
    ASSERT_NO_THROW(x.track->ValidateStrides());
    ASSERT_NO_THROW(x.track->LinkStrides());
    for (int i = 0; i < c.strides; ++i) {
      for (int f = 0; f < 2; ++f) {
        std::uint32_t expected = 0;
        for (const auto& [stride, foot, flags] : c.invalid) {
          if (stride == i && foot == f) expected = flags;
        }
        EXPECT_EQ(x.At(i, f).valid, expected) << "stride " << i << " foot " << f;
      }
    }
    EXPECT_EQ(Links(*x.track), c.links);
    // The count attribute does not exist until a warning has been issued, so its absence is read
    // as zero.
    const int warnings =
        hdf::H5AttributeExists(x.run->details, "/Messages/EXCESSIVE_TOE_OUT_ANGLE", "count")
            ? static_cast<int>(hdf::ReadH5Attribute(x.run->details, "/Messages/EXCESSIVE_TOE_OUT_ANGLE/count"))
            : 0;
    EXPECT_EQ(warnings, c.toeOutWarnings);
    // Fourteen criteria from the fixture plus six from ValidateStrides; LinkStrides adds none.
    ASSERT_EQ(x.track->validityCriteria.size(), 20u);
  }
}

TEST(ValidateStrides, DeclaresItsCriteriaAfterThoseOfStrideFinding) {
  StrideFixture x(2);
  x.track->ValidateStrides();
  const std::vector<std::pair<std::string, ValidityFlag>> expected = {
      {"Height of foot changed by more than  0.30 m", HEIGHT_CHANGE},
      {"Change in foot position was less than  0.10 m", DISPLACEMENT_TOO_SMALL},
      {"Change in foot position was larger than  3.00 m", DISPLACEMENT_TOO_LARGE},
      {"Bank angle changed by more than 20.0$^{\\circ}$", BANK_CHANGE},
      {"Elevation angle changed by more than 15.0$^{\\circ}$", ELEVATION_CHANGE},
      {"Heading angle changed by more than 20.0$^{\\circ}$", HEADING_CHANGE},
  };
  ASSERT_EQ(x.track->validityCriteria.size(), 20u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The texts are compared to the letter, including the two spaces before the metre values. The
    // order is checked too, because a criterion's position becomes its number in the file.
    EXPECT_EQ(x.track->validityCriteria[14 + i].description, expected[i].first);
    EXPECT_EQ(x.track->validityCriteria[14 + i].flag, expected[i].second);
  }
}

TEST(ValidateStrides, WritesTheStatisticsOfItsCriteria) {
  StrideFixture x(4);
  x.At(0, 0).position(1, 2) = 0.5;  // height: left
  x.At(1, 1).position(1, 2) = 0.5;  // height: right
  x.At(2, 0).position(1, 2) = 0.5;  // height: both
  x.At(2, 1).position(1, 2) = 0.5;
  x.At(3, 1).position(1, 0) = 0.05;  // too small and bank: right
  x.Rotate(3, 1, 0, 30.0);
  // A turn of zero length at sample 2794 still marks steps. It also falls into right stride 2
  // (2410 to 3028), which fails on height regardless, so the counts below do not change.
  x.track->turnEpochDays = {{x.Day(x.At(3, 0).iTransitionStart), x.Day(x.At(3, 0).iTransitionStart)}};
  x.track->ValidateStrides();
  const H5::H5File& details = *x.run->details;
  const std::string V = "/Algorithms/Gait/Strides/Validations/Validation2";
  // The three numbers are failures on the left, on the right, and strides failing on at least one
  // foot. Height fails on the left in strides 0 and 2 and on the right in 1 and 2, which makes 2,
  // 2 and 3, not 4.
  testing::ExpectCriterionCounts(details, V,
                                 {{"/Criterion15", 2, 2, 3, "Height of foot changed by more than  0.30 m"},
                                  {"/Criterion16", 0, 1, 1, "Change in foot position was less than  0.10 m"},
                                  {"/Criterion18", 0, 1, 1, "Bank angle changed by more than 20.0$^{\\circ}$"}});
  // Criteria no stride failed, and the turn, which has none, are not written.
  for (const char* absent : {"/Criterion17", "/Criterion19", "/Criterion20", "/Criterion01"}) {
    EXPECT_FALSE(hdf::H5LinkExists(x.run->details, V + absent)) << absent;
  }
  // Stride 3 is marked only for its turn on the left and counts as valid
  // there; every stride fails on one foot or the other.
  EXPECT_EQ(x.At(3, 0).valid, TURN);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nCandidates"), 4.0);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValid"), 0.0);
  // Left strides 1 and 3 pass, the latter despite its turn; on the right stride 0 alone passes. No
  // stride passes on both feet, hence nValid of zero.
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValidLeft"), 2.0);
  EXPECT_EQ(testing::AttributeDouble(details, V, "nValidRight"), 1.0);
}

TEST(ValidateStrides, WithoutStridesWritesZeroStatistics) {
  StrideFixture x(0);
  x.track->ValidateStrides();
  const std::string V = "/Algorithms/Gait/Strides/Validations/Validation2";
  // An empty walk is no error for this stage: the statistics exist with zeros and the six criteria
  // are still declared. LinkStrides, in contrast, refuses it.
  EXPECT_EQ(testing::AttributeDouble(*x.run->details, V, "nCandidates"), 0.0);
  EXPECT_EQ(testing::AttributeDouble(*x.run->details, V, "nValid"), 0.0);
  EXPECT_EQ(x.track->validityCriteria.size(), 20u);
}

TEST(ValidateStrides, RefusesATransitionThatEndsBeforeItStarts) {
  StrideFixture x(3);
  // Swapping the two ends makes the transition run backwards. The exception must also leave one
  // message in each of the two files, which the counts below confirm.
  std::swap(x.At(1, 1).iTransitionStart, x.At(1, 1).iTransitionEnd);
  const Message message = testing::ThrownMessage([&] { x.track->ValidateStrides(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::ValidateStrides()");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
}

TEST(LinkStrides, RefusesNoStridesAndImpossibleLeftToRightTimes) {
  StrideFixture none(0);
  const Message empty = testing::ThrownMessage([&] { none.track->LinkStrides(); });
  EXPECT_EQ(empty.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(empty.origination, "qumo::gt::GaitTrack::LinkStrides()");
  EXPECT_EQ(empty.specificMessage, "No steps were detected that can be used to complete this processing step.");

  // At 640 samples per second the accepted range from left to right step is bounded by 192 and
  // 3520 samples. Outside it the stride itself is impossible, so LinkStrides throws instead of
  // just leaving the link unset.
  for (const int leftToRight : {191, 3521}) {  // just under 0.3 s, just over 5.5 s
    StrideFixture x(3);
    x.At(1, 1).iStep = x.At(1, 0).iStep + leftToRight;
    const Message message = testing::ThrownMessage([&] { x.track->LinkStrides(); });
    EXPECT_EQ(message.code, INVALID_OBJECT) << leftToRight;
  }
}

// Accessors on strides whose flags and links are set by hand.
TEST(GaitTrackAccessors, HandOutValidLinkedStridesAndPairs) {
  struct Case {
    const char* name;
    std::function<void(StrideFixture&)> change;
    std::vector<arma::uword> linked;
    std::vector<int> validLinked;  // strides in GetValidLinkedStepEpochDays
    std::vector<int> pairs;        // first strides of GetValidStridePairEpochDays
  };
  // A turning step is left out here although linking tolerates it: with right step 1 turning,
  // stride 1 disappears, and so do the pairs starting at 0 and 1 that contain it. A pair needs
  // both strides valid but only the first one linked, so an unlinked stride 2 still serves as the
  // second half of pair 1.
  const std::vector<Case> cases = {
      {"all valid", [](StrideFixture&) {}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"last stride invalid",
       [](StrideFixture& x) { x.At(4, 1).valid = HEIGHT_CHANGE; },
       {0, 1, 2, 3},
       {0, 1, 2, 3},
       {0, 1, 2}},
      {"right step turning", [](StrideFixture& x) { x.At(1, 1).valid = TURN; }, {0, 1, 2, 3}, {0, 2, 3}, {2, 3}},
      {"stride 2 unlinked",
       [](StrideFixture& x) { x.At(2, 0).nextStepPartOfBout = x.At(2, 1).nextStepPartOfBout = false; },
       {0, 1, 3},
       {0, 1, 3},
       {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrideFixture x(5);
    // The fifth stride stays unlinked, being the last; it can appear as the second stride of a
    // pair but not as the first.
    for (int i = 0; i < 4; ++i) x.At(i, 0).nextStepPartOfBout = x.At(i, 1).nextStepPartOfBout = true;
    c.change(x);
    const GaitTrack& track = *x.track;
    EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(track.GetLinkedStrides()), c.linked);
    EXPECT_EQ(track.GetNoValidLinkedStrides(), c.validLinked.size());
    arma::mat expectedSteps(c.validLinked.size(), 2);
    for (std::size_t r = 0; r < c.validLinked.size(); ++r) {
      expectedSteps.row(r) = {x.Day(LeftStepSample(c.validLinked[r])), x.Day(RightStepSample(c.validLinked[r]))};
    }
    testing::ExpectNear(track.GetValidLinkedStepEpochDays(), expectedSteps, 0.0);
    arma::mat expectedPairs(c.pairs.size(), 4);
    for (std::size_t r = 0; r < c.pairs.size(); ++r) {
      const int i = c.pairs[r];
      // One row per pair in walking order: left and right step of stride i, then left and right of
      // stride i + 1. The tolerance of zero demands the very values of epochDays.
      expectedPairs.row(r) = {x.Day(LeftStepSample(i)), x.Day(RightStepSample(i)), x.Day(LeftStepSample(i + 1)),
                              x.Day(RightStepSample(i + 1))};
    }
    testing::ExpectNear(track.GetValidStridePairEpochDays(), expectedPairs, 0.0);
    // Every stride, valid or not, linked or not.
    arma::mat all(5, 2);
    for (int i = 0; i < 5; ++i) all.row(i) = {x.Day(LeftStepSample(i)), x.Day(RightStepSample(i))};
    testing::ExpectNear(track.GetStepEpochDays(), all, 0.0);
  }
}

TEST(GaitTrackAccessors, AllStepsComeOutInTimeOrder) {
  StrideFixture x(1);
  // These steps come from each foot's own detection list, not from strides, and the two lists
  // interleave, so joining them without sorting would give the wrong order.
  x.track->feet[0].iSteps = {500, 900};
  x.track->feet[1].iSteps = {100, 700};
  testing::ExpectNear(x.track->GetAllStepsEpochDays(), arma::vec{x.Day(100), x.Day(500), x.Day(700), x.Day(900)}, 0.0);
}

TEST(GaitTrackAccessors, RefuseStridesWhoseStepsDisagreeOnTheLink) {
  StrideFixture x(3);
  // Only the left step is linked, so the stride contradicts itself. The message names
  // GetLinkedStrides although another accessor was called, which shows that the check sits in the
  // function that accessor relies on.
  x.At(1, 0).nextStepPartOfBout = true;
  const Message message = testing::ThrownMessage([&] { x.track->GetValidLinkedStepEpochDays(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::GetLinkedStrides()");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);

  StrideFixture three(3);
  three.At(0, 0).nextStepPartOfBout = three.At(0, 1).nextStepPartOfBout = true;
  // Here the links agree, but the track claims three feet while its strides hold two steps, and
  // that mismatch alone must be refused.
  three.track->nFeet = 3;
  EXPECT_EQ(testing::ThrownMessage([&] { three.track->GetNoValidLinkedStrides(); }).code, INVALID_OBJECT);
}

}  // namespace
}  // namespace qumo::gt
