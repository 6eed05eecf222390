// Plausibility checks of the ankle gait analyser on steps made by hand, each
// case at or beside a threshold, and the problem texts in the details file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "ankle_gait/ankle_track.h"
#include "ankle_track_fixture.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace {

using Problems = std::set<qumo::AnkleTrack::Problem>;

// A plausible step of 1 s at 128 Hz: stance, toe off, rate maximum and
// contact well apart, 0.7 m forward, no height or angle change.
qumo::AnkleTrack::Step GoodStep(int start) {
  // The link iNextStep is not set here, so a test that depends on it sets it itself. All event
  // fields are sample numbers of the whole recording, while the rows of position and orientation
  // count from the start of the step.
  qumo::AnkleTrack::Step step;
  step.iStanceBefore = start;
  step.iMinimumBefore = start + 20;
  step.iToeOff = start + 20;
  step.iStep = start + 30;
  step.iMaximum = start + 40;
  // No case moves this sample. The toe-off-to-mid-swing cases move iToeOff or iMaximum instead: a
  // toe off at 40, equal to iMaximum, is expected to be too short although this field is still 45,
  // so the interval ends at iMaximum.
  step.iMidSwing = start + 45;
  step.iInitialContact = start + 60;
  step.iMinimaAfter = start + 70;
  step.iStanceAfter = start + 128;
  // Both end samples count: start to start + 128 is 129 rows, which makes row 128 the end of the
  // step that the cases below edit.
  const arma::uword n = 129;
  step.position = arma::zeros<arma::mat>(n, 3);
  step.position(n - 1, 0) = 0.7;
  step.orientation = arma::zeros<arma::mat>(n, 4);
  // The quaternion (-1, 0, 0, 0) is the same rotation as (1, 0, 0, 0). EndRotation writes a last
  // row with a positive scalar part, so the angle checks must give the small angle even when the
  // two ends of a step differ in sign.
  step.orientation.col(0).fill(-1.0);
  return step;
}

// End orientation turned by `angle` about axis 1 (roll), 2 (pitch) or 3 (yaw).
void EndRotation(qumo::AnkleTrack::Step& step, int axis, double angle) {
  // The scalar part comes first, so the axis number is also the column of its vector part. The
  // half angles make a unit quaternion: a roll of 0.35 rad gives (0.985, 0.174, 0, 0). Only the
  // last row changes, as the step's start keeps its orientation.
  arma::rowvec q(4, arma::fill::zeros);
  q(0) = std::cos(angle / 2.0);
  q(axis) = std::sin(angle / 2.0);
  step.orientation.row(step.orientation.n_rows - 1) = q;
}

// One row of the table: `change` spoils a plausible left step, and `expected` is the complete set
// of problems that must follow, empty if the step stays plausible.
struct ProblemCase {
  std::string name;
  std::function<void(qumo::AnkleTrack::Step&)> change;
  Problems expected;
};

// One left step followed by a right step 0.5 s later, linked both ways.
Problems ProblemsOf(const std::function<void(qumo::AnkleTrack::Step&)>& change) {
  qumo::testing::AnkleRecording recording(512, false, false);
  qumo::AnkleTrack track(recording.set());
  qumo::AnkleTrack::Step left = GoodStep(0);
  qumo::AnkleTrack::Step right = GoodStep(64);
  // A link is an index into the other leg's steps, so 0 here means the only right step and 0 below
  // means the only left step.
  left.iNextStep = 0;
  right.iNextStep = 0;
  // The change has to come before the step is copied into the track, since later edits of `left`
  // would not reach the copy.
  change(left);
  track.steps[qumo::AnkleTrack::Left] = {left};
  track.steps[qumo::AnkleTrack::Right] = {right};
  // The spatial checks must run first. They mark a link of -1 as NoNextStep, and the temporal
  // checks throw on such a link when it is not marked.
  track.FindStepProblems(11);
  track.FindTemporalProblems(12);
  // The right step's problems are left out on purpose of the comparison: it links back to a left
  // step that lies before it, 64 samples earlier, so its own intervals do not describe a real
  // walk.
  return track.steps[qumo::AnkleTrack::Left][0].problems;
}

TEST(AnkleTrackProblems, EachCheckAtItsThreshold) {
  using P = qumo::AnkleTrack;
  // At 128 Hz, 0.1 s is 12.8 samples, so 12 is too short and 13 passes; 641 samples are 5.008 s.
  // Against 20 degrees, 0.35 rad is 20.05 and 0.34 is 19.5; against 15 degrees, 0.27 rad is 15.5
  // and 0.26 is 14.9. A change that breaks a second interval lists both problems: a maximum at
  // sample 12 lies before the toe off at 20, and a stance at 52 also shortens stance to stance.
  const ProblemCase cases[] = {
      {"plausible", [](qumo::AnkleTrack::Step&) {}, {}},
      {"stance to maximum 12 samples",
       [](qumo::AnkleTrack::Step& s) { s.iMaximum = s.iStanceBefore + 12; },
       {P::StanceToMaximumTooShort, P::ToeOffToMidSwingTooShort}},
      {"stance to maximum 13 samples",
       [](qumo::AnkleTrack::Step& s) {
         s.iMaximum = s.iStanceBefore + 13;
         // Left at 20, the toe off would follow the maximum at 13 and raise
         // ToeOffToMidSwingTooShort, as in the case before.
         s.iToeOff = 0;
       },
       {}},
      {"maximum to stance 12 samples",
       [](qumo::AnkleTrack::Step& s) { s.iStanceAfter = s.iMaximum + 12; },
       {P::MaximumToStanceTooShort, P::StanceToStanceTooShort}},
      {"stance to stance over 5 s",
       [](qumo::AnkleTrack::Step& s) { s.iStanceAfter = 641; },
       {P::StanceToStanceTooLong}},
      {"no next step", [](qumo::AnkleTrack::Step& s) { s.iNextStep = -1; }, {P::NoNextStep}},
      {"end x exactly 0.1 m", [](qumo::AnkleTrack::Step& s) { s.position(128, 0) = 0.1; }, {}},
      {"end x below 0.1 m",
       [](qumo::AnkleTrack::Step& s) { s.position(128, 0) = 0.0999; },
       {P::PositionChangeTooSmall}},
      {"end x beyond 3 m", [](qumo::AnkleTrack::Step& s) { s.position(128, 0) = 3.01; }, {P::PositionChangeTooLarge}},
      {"0.5 m higher", [](qumo::AnkleTrack::Step& s) { s.position(128, 2) = 0.5; }, {P::HeightChangeTooLarge}},
      {"0.5 m lower", [](qumo::AnkleTrack::Step& s) { s.position(128, 2) = -0.5; }, {P::HeightChangeTooLarge}},
      {"0.3 m lower", [](qumo::AnkleTrack::Step& s) { s.position(128, 2) = -0.3; }, {}},
      {"roll +0.35 rad", [](qumo::AnkleTrack::Step& s) { EndRotation(s, 1, 0.35); }, {P::BankChangeTooLarge}},
      {"roll -0.5 rad", [](qumo::AnkleTrack::Step& s) { EndRotation(s, 1, -0.5); }, {P::BankChangeTooLarge}},
      {"roll -0.34 rad", [](qumo::AnkleTrack::Step& s) { EndRotation(s, 1, -0.34); }, {}},
      {"pitch -0.27 rad", [](qumo::AnkleTrack::Step& s) { EndRotation(s, 2, -0.27); }, {P::ElevationChangeTooLarge}},
      {"pitch 0.26 rad", [](qumo::AnkleTrack::Step& s) { EndRotation(s, 2, 0.26); }, {}},
      {"turned 40 degrees right",
       [](qumo::AnkleTrack::Step& s) { EndRotation(s, 3, -40.0 * M_PI / 180.0); },
       {P::HeadingChangeTooLarge}},
      {"turned 40 degrees left",
       [](qumo::AnkleTrack::Step& s) { EndRotation(s, 3, 40.0 * M_PI / 180.0); },
       {P::HeadingChangeTooLarge}},
      {"a NaN end position raises nothing",
       [](qumo::AnkleTrack::Step& s) { s.position.row(128).fill(arma::datum::nan); },
       {}},
      // The right step's template sample is 94; 0.3 s is 38.4 samples.
      {"step to step 39 samples", [](qumo::AnkleTrack::Step& s) { s.iStep = 94 - 39; }, {}},
      {"step to step 38 samples", [](qumo::AnkleTrack::Step& s) { s.iStep = 94 - 38; }, {P::StepToStepTooShort}},
      {"toe off at the maximum",
       [](qumo::AnkleTrack::Step& s) { s.iToeOff = s.iMaximum; },
       {P::ToeOffToMidSwingTooShort}},
      {"toe off 65 samples before the maximum",
       [](qumo::AnkleTrack::Step& s) {
         // From 0 to 65 is 0.508 s. The default toe off at 20 would leave only 45 samples, or 0.35
         // s.
         s.iToeOff = 0;
         s.iMaximum = 65;
         // The default contact at 60 would now precede the maximum and raise a second problem. At
         // 67 it follows the maximum and still lies before the right step's toe off at 84.
         s.iInitialContact = 67;
       },
       {P::ToeOffToMidSwingTooLong}},
      {"contact at the maximum",
       [](qumo::AnkleTrack::Step& s) { s.iInitialContact = s.iMaximum; },
       {P::MidSwingToInitialContactTooShort}},
      // The right step's toe off is sample 84.
      {"contact one sample after the other leg's toe off",
       [](qumo::AnkleTrack::Step& s) { s.iInitialContact = 85; },
       {P::InitialContactToToeOffTooShort}},
      {"contact on the other leg's toe off", [](qumo::AnkleTrack::Step& s) { s.iInitialContact = 84; }, {}},
      {"contact one sample before the other leg's toe off",
       [](qumo::AnkleTrack::Step& s) { s.iInitialContact = 83; },
       {}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole sets catches an extra problem as well as a missing one. Each case gets its
    // own recording and track, so nothing carries over.
    EXPECT_EQ(ProblemsOf(c.change), c.expected);
  }
}

TEST(AnkleTrackProblems, TemporalChecksRefuseLinksTheyCannotFollow) {
  qumo::testing::AnkleRecording recording(512, false, false);
  qumo::AnkleTrack track(recording.set());
  track.steps[qumo::AnkleTrack::Left] = {GoodStep(0)};
  track.steps[qumo::AnkleTrack::Right] = {GoodStep(64)};
  track.steps[qumo::AnkleTrack::Left][0].iNextStep = -1;  // not marked by the spatial checks
  // FindStepProblems is skipped here, so the step has the link -1 without the NoNextStep mark that
  // would excuse it.
  qumo::Message unmarked = qumo::testing::ThrownMessage([&] { track.FindTemporalProblems(12); });
  EXPECT_EQ(unmarked.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(unmarked.origination, "qumo::AnkleTrack::FindTemporalProblems()");

  // With one right step the only valid index is 0, so 1 is the first one past the end.
  track.steps[qumo::AnkleTrack::Left][0].iNextStep = 1;  // beyond the one right step
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { track.FindTemporalProblems(12); }).code, qumo::INVALID_OBJECT);
}

TEST(AnkleTrackProblems, SpatialChecksNeedTheStepTrajectories) {
  qumo::testing::AnkleRecording recording(512, false, false);
  qumo::AnkleTrack track(recording.set());
  qumo::AnkleTrack::Step step = GoodStep(0);
  // Only the position is emptied; the orientation keeps its 129 rows, so the missing position
  // alone must cause the refusal.
  step.position.reset();
  track.steps[qumo::AnkleTrack::Left] = {step};
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { track.FindStepProblems(11); }).code, qumo::INVALID_OBJECT);
}

TEST(AnkleTrackProblems, TextsOfEveryProblemGoToTheDetailsFile) {
  qumo::testing::AnkleRecording recording(512, false, true);
  {
    // The inner block ends the track's life before the recording is closed and its details file is
    // opened for reading.
    qumo::AnkleTrack track(recording.set());
    qumo::AnkleTrack::Step left = GoodStep(0);
    left.iNextStep = -1;
    left.position(128, 0) = 0.05;
    // 0.3 rad is 17.2 degrees, above the 15 degree limit, which gives this step its third problem.
    EndRotation(left, 2, 0.3);
    track.steps[qumo::AnkleTrack::Left] = {left, GoodStep(200)};
    track.steps[qumo::AnkleTrack::Right] = {};
    // With no right steps, any index would point past the end and make the temporal checks throw,
    // so both left steps need -1.
    track.steps[qumo::AnkleTrack::Left][1].iNextStep = -1;
    track.FindStepProblems(11);
    track.FindTemporalProblems(12);
    track.WriteStepProblems(13);
    // The count covers the texts registered by both checks, not just the few problems raised on
    // these two steps.
    EXPECT_EQ(track.problemDescriptions.size(), 19u);
  }
  recording.Close();
  const H5::H5File details = qumo::testing::OpenForReading(recording.DetailsPath());
  // The 13 in the group name is the number passed to WriteStepProblems.
  const std::string side = "/Algorithms/AnkleTrack/13 Step Problems/Left Ankle";
  EXPECT_EQ(qumo::testing::AttributeDouble(details, side, "nSteps"), 2.0);
  EXPECT_EQ(qumo::testing::AttributeString(details, side + "/Steps/00000", "problem000"),
            "There was no step detected after the current step");
  EXPECT_EQ(qumo::testing::AttributeString(details, side + "/Steps/00000", "problem001"),
            "Position change less than 0.1 m");
  EXPECT_EQ(qumo::testing::AttributeString(details, side + "/Steps/00000", "problem002"),
            "Elevation change greater than 15.0 degrees");
  // Numbering starts again at 000 for each step, so the second step's single problem is problem000
  // too.
  EXPECT_EQ(qumo::testing::AttributeString(details, side + "/Steps/00001", "problem000"),
            "There was no step detected after the current step");
  // A leg without steps still gets its group, with no members in it.
  EXPECT_EQ(qumo::testing::GroupMembers(details, "/Algorithms/AnkleTrack/13 Step Problems/Right Ankle").size(), 0u);
}

TEST(AnkleTrackProblems, DescriptionsPrintTheirThresholds) {
  qumo::testing::AnkleRecording recording(512, false, false);
  qumo::AnkleTrack track(recording.set());
  // No step is put into the track: the checks register their descriptions even when there is
  // nothing to examine.
  track.FindStepProblems(11);
  track.FindTemporalProblems(12);
  // No case in the threshold table raises StepToStepTooLong, MidSwingToInitialContactTooLong or
  // InitialContactToToeOffTooLong, so their limits are held by these texts alone. Angle limits are
  // printed in degrees, though the cases turn the step in radians.
  const std::pair<qumo::AnkleTrack::Problem, std::string> expected[] = {
      {qumo::AnkleTrack::StanceToMaximumTooShort, "Duration stance-to-maximum rotational rate less than 0.1 s"},
      {qumo::AnkleTrack::StanceToStanceTooLong, "Duration stance-to-stance greater than 5.0 s"},
      {qumo::AnkleTrack::BankChangeTooLarge, "Bank change greater than 20.0 degrees"},
      {qumo::AnkleTrack::HeadingChangeTooLarge, "Heading change greater than 20.0 degrees"},
      {qumo::AnkleTrack::StepToStepTooLong, "Duration step-to-step greater than 5.5 s"},
      {qumo::AnkleTrack::ToeOffToMidSwingTooShort, "Interval from toe off to mid-swing was less than 0.0 s"},
      {qumo::AnkleTrack::MidSwingToInitialContactTooLong,
       "Interval from mid-swing to initial contact was greater than 0.5 s"},
      {qumo::AnkleTrack::InitialContactToToeOffTooShort,
       "Interval from initial contact to toe off was less than 0.0 s"},
      {qumo::AnkleTrack::InitialContactToToeOffTooLong,
       "Interval from initial contact to toe off was greater than 0.9 s"},
  };
  for (const auto& [problem, text] : expected) {
    EXPECT_EQ(track.problemDescriptions.at(problem), text);
  }
}

TEST(AnkleTrackProblems, AProblemWithoutADescriptionFailsWithOrWithoutDetails) {
  for (bool withDetails : {false, true}) {
    qumo::testing::AnkleRecording recording(512, false, withDetails);
    qumo::AnkleTrack track(recording.set());
    qumo::AnkleTrack::Step step = GoodStep(0);
    // The problem is inserted by hand and neither check runs, so no description has been
    // registered for it.
    step.problems.insert(qumo::AnkleTrack::StepToStepTooShort);
    track.steps[qumo::AnkleTrack::Left] = {step};
    track.steps[qumo::AnkleTrack::Right] = {};
    // The lookup must fail in both rounds, so a missing text shows up even when no details are
    // written.
    const qumo::Message message = qumo::testing::ThrownMessage([&] { track.WriteStepProblems(13); });
    EXPECT_EQ(message.code, qumo::UNDEVELOPED_FUNCTIONALITY);
    EXPECT_EQ(message.specificMessage, "Tried to find a description for a problem that is not yet provided");
  }
}

}  // namespace
