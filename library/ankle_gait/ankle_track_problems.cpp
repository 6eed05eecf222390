// Plausibility checks of the ankle gait analyser: each step's durations, end
// position and end orientation, the intervals to the other leg's next step,
// and the texts of the problems found, written per step to the details file.
#include <cmath>
#include <set>

#include "ankle_gait/ankle_track.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "metrics/range_check.h"
#include "numeric/euler_angles.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Lead, threshold printed with "%3.1f" and unit ending.
std::string Description(const std::string& lead, double threshold, const std::string& ending) {
  // The text shows the threshold rounded to one decimal while the checks compare the full value,
  // so a limit of 0.12 s reads as 0.1 s.
  return lead + NumberToString<double>("%3.1f", threshold) + ending;
}

// Inserts `tooSmall` when the value lies below `minimum` and `tooLarge` when
// above `maximum` (a NaN raises neither).
void InsertOutsideRange(double value, double minimum, double maximum, AnkleTrack::Problem tooSmall,
                        AnkleTrack::Problem tooLarge, std::set<AnkleTrack::Problem>& problems) {
  // A value in range leaves the set untouched. As the problems form a set, finding the same one
  // twice still keeps it once.
  const RangeCheck range = CheckRange(value, minimum, maximum);
  if (range.below) {
    problems.insert(tooSmall);
  }
  if (range.above) {
    problems.insert(tooLarge);
  }
}

}  // namespace

// Reads the stance and maximum indices of each step and the last rows of its position and
// orientation, so it has to run after EstimateStepTrajectories has filled those. Problems are only
// added here and earlier ones are not cleared. The steps themselves stay in place whatever is
// found, and one step can collect several problems.
void AnkleTrack::FindStepProblems(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::FindProblems()";
  const AnkleTrackSettings& c = settings;
  // The texts are set for every problem this method can insert, whether or not a step shows it,
  // because WriteStepProblems raises an error for a problem without a text. A new check therefore
  // needs its text here as well.
  problemDescriptions[NoNextStep] = "There was no step detected after the current step";
  problemDescriptions[StanceToMaximumTooShort] =
      Description("Duration stance-to-maximum rotational rate less than ", c.minimumStanceToMaximum, " s");
  problemDescriptions[MaximumToStanceTooShort] =
      Description("Duration maximum rotational rate-to-stance less than ", c.minimumMaximumToStance, " s");
  problemDescriptions[StanceToStanceTooShort] =
      Description("Duration stance-to-stance less than ", c.minimumStanceToStance, " s");
  problemDescriptions[StanceToStanceTooLong] =
      Description("Duration stance-to-stance greater than ", c.maximumStanceToStance, " s");
  problemDescriptions[HeightChangeTooLarge] = Description("Height change greater than ", c.maximumHeightChange, " m");
  problemDescriptions[PositionChangeTooSmall] =
      Description("Position change less than ", c.minimumPositionChange, " m");
  problemDescriptions[PositionChangeTooLarge] =
      Description("Position change greater than ", c.maximumPositionChange, " m");
  // The angle limits are kept in radians and converted for the text only: a limit of 0.5236 is
  // described as 30.0 degrees, while the comparisons further down use the radians.
  problemDescriptions[BankChangeTooLarge] =
      Description("Bank change greater than ", c.maximumBankChange * kDegreesPerRadian, " degrees");
  problemDescriptions[ElevationChangeTooLarge] =
      Description("Elevation change greater than ", c.maximumElevationChange * kDegreesPerRadian, " degrees");
  problemDescriptions[HeadingChangeTooLarge] =
      Description("Heading change greater than ", c.maximumHeadingChange * kDegreesPerRadian, " degrees");

  // The indices are whole samples. Dividing by this double gives seconds with their fraction, for
  // example 64 samples at 128 Hz are 0.5 s.
  const double fs = monitorSet.sampleRate;
  for (Side side : sides) {
    for (Step& step : steps[side]) {
      // An index of -1 marks a step that no step of the other leg follows. FindTemporalProblems
      // relies on this entry being present when it skips such a step.
      if (step.iNextStep == -1) {
        step.problems.insert(NoNextStep);
      }
      // The comparison is strict, so a duration equal to the minimum passes. The maximum splits
      // the swing in two parts, each with its own minimum, so a step of acceptable total length
      // can still fail on one part.
      if ((step.iMaximum - step.iStanceBefore) / fs < c.minimumStanceToMaximum) {
        step.problems.insert(StanceToMaximumTooShort);
      }
      if ((step.iStanceAfter - step.iMaximum) / fs < c.minimumMaximumToStance) {
        step.problems.insert(MaximumToStanceTooShort);
      }
      InsertOutsideRange((step.iStanceAfter - step.iStanceBefore) / fs, c.minimumStanceToStance,
                         c.maximumStanceToStance, StanceToStanceTooShort, StanceToStanceTooLong, step.problems);

      // Must hold before the last rows are read: the row count is unsigned, so subtracting 1 from
      // an empty matrix would wrap to a huge index. Position needs x, y and z, orientation the
      // four quaternion components.
      AssertCondition(step.position.n_rows > 0 && step.position.n_cols >= 3 && step.orientation.n_rows > 0 &&
                          step.orientation.n_cols >= 4,
                      kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      // Falls and rises, turns to either side count alike.
      const double x = step.position(step.position.n_rows - 1, 0);
      // The last row holds the net displacement over the step. Its x is compared without abs
      // because the subject frame points +x along that displacement, whereas z can have either
      // sign.
      const double z = step.position(step.position.n_rows - 1, 2);
      InsertOutsideRange(x, c.minimumPositionChange, c.maximumPositionChange, PositionChangeTooSmall,
                         PositionChangeTooLarge, step.problems);
      if (std::abs(z) > c.maximumHeightChange) {
        step.problems.insert(HeightChangeTooLarge);
      }
      // The orientations are stored relative to the step's first sample, so the last row is the
      // change over the whole step and not an attitude in the earth frame. The angles come in the
      // order bank, elevation, heading and are compared in radians.
      const arma::vec angles =
          QuaternionToEulerAngles(arma::vec(step.orientation.row(step.orientation.n_rows - 1).t()), true);
      if (std::abs(angles(0)) > c.maximumBankChange) {
        step.problems.insert(BankChangeTooLarge);
      }
      if (std::abs(angles(1)) > c.maximumElevationChange) {
        step.problems.insert(ElevationChangeTooLarge);
      }
      if (std::abs(angles(2)) > c.maximumHeadingChange) {
        step.problems.insert(HeadingChangeTooLarge);
      }
    }
  }
}

// Has to run after FindStepProblems, whose NoNextStep entries it checks. It adds to the same
// problem sets, and its own texts to the same descriptions.
void AnkleTrack::FindTemporalProblems(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::FindTemporalProblems()";
  const AnkleTrackSettings& c = settings;
  problemDescriptions[StepToStepTooShort] = Description("Duration step-to-step less than ", c.minimumStepToStep, " s");
  problemDescriptions[StepToStepTooLong] =
      Description("Duration step-to-step greater than ", c.maximumStepToStep, " s");
  problemDescriptions[ToeOffToMidSwingTooShort] =
      Description("Interval from toe off to mid-swing was less than ", c.minimumToeOffToMidSwing, " s");
  problemDescriptions[ToeOffToMidSwingTooLong] =
      Description("Interval from toe off to mid-swing was greater than ", c.maximumToeOffToMidSwing, " s");
  problemDescriptions[MidSwingToInitialContactTooShort] =
      Description("Interval from mid-swing to initial contact was less than ", c.minimumMidSwingToContact, " s");
  problemDescriptions[MidSwingToInitialContactTooLong] =
      Description("Interval from mid-swing to initial contact was greater than ", c.maximumMidSwingToContact, " s");
  problemDescriptions[InitialContactToToeOffTooShort] =
      Description("Interval from initial contact to toe off was less than ", c.minimumContactToToeOff, " s");
  problemDescriptions[InitialContactToToeOffTooLong] =
      Description("Interval from initial contact to toe off was greater than ", c.maximumContactToToeOff, " s");

  const double fs = monitorSet.sampleRate;
  for (Side side : sides) {
    // A step's next step belongs to the opposite leg, so iNextStep indexes this vector and not the
    // one being looped over.
    const std::vector<Step>& other = steps[side == Left ? Right : Left];
    for (Step& step : steps[side]) {
      if (step.iNextStep == -1) {
        // A missing next step must already have been reported. Such a step then skips all checks
        // below, including the two swing intervals that need only its own indices.
        AssertCondition(step.problems.count(NoNextStep) != 0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
        continue;
      }
      // Rejects other negative indices and those past the end before the element is taken. The
      // size is cast to int so that the comparison is signed.
      AssertCondition(step.iNextStep >= 0 && step.iNextStep < static_cast<int>(other.size()), kFunctionName, outputFile,
                      detailsFile, INVALID_OBJECT);
      const Step& next = other[static_cast<std::size_t>(step.iNextStep)];
      // Time between the steps of the two legs, not between two steps of one leg: iStep 1000 here
      // and 1064 on the other leg at 128 Hz give 0.5 s.
      InsertOutsideRange((next.iStep - step.iStep) / fs, c.minimumStepToStep, c.maximumStepToStep, StepToStepTooShort,
                         StepToStepTooLong, step.problems);
      // Mid-swing is the sample of maximum rotational rate. This interval and the following one
      // split the swing of this leg at that sample.
      InsertOutsideRange((step.iMaximum - step.iToeOff) / fs, c.minimumToeOffToMidSwing, c.maximumToeOffToMidSwing,
                         ToeOffToMidSwingTooShort, ToeOffToMidSwingTooLong, step.problems);
      InsertOutsideRange((step.iInitialContact - step.iMaximum) / fs, c.minimumMidSwingToContact,
                         c.maximumMidSwingToContact, MidSwingToInitialContactTooShort, MidSwingToInitialContactTooLong,
                         step.problems);
      // Runs across the legs, from this foot's contact to the other foot's toe off. If the other
      // foot leaves the ground before this contact, the interval is negative and falls below any
      // minimum of zero or more.
      InsertOutsideRange((next.iToeOff - step.iInitialContact) / fs, c.minimumContactToToeOff, c.maximumContactToToeOff,
                         InitialContactToToeOffTooShort, InitialContactToToeOffTooLong, step.problems);
    }
  }
}

// Run this after the methods that find the problems, since they fill both the sets and the texts
// looked up here.
void AnkleTrack::WriteStepProblems(int stage) {
  static const std::string kFunctionName = "qumo::AnkleTrack::WriteStepProblems()";
  static const std::string kTitle = "Step Problems";
  for (Side side : sides) {
    const DetailsGroup sideGroup = SideGroup(stage, kTitle, side);
    const std::vector<Step>& legSteps = steps[side];
    // Counts all steps of the leg, also those without problems, which get no child of their own
    // below.
    sideGroup.Attribute("nSteps", double(legSteps.size()));
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      // Numbering restarts at each step and follows the order of the set, not the order in which
      // the checks ran.
      int k = 0;
      for (Problem problem : legSteps[i].problems) {
        const auto found = problemDescriptions.find(problem);
        // Reached when a check inserts a problem whose text was never set. Stopping here keeps a
        // problem from being dropped silently.
        if (found == problemDescriptions.end()) {
          Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
                "Tried to find a description for a problem that is not yet provided");
        }
        // The group name is the step's index within its leg, padded as in the trajectory output:
        // the first problem of step 7 goes to Steps/00007 as problem000.
        sideGroup.Child("Steps/" + NumberToString<unsigned int>("%05u", static_cast<unsigned int>(i)))
            .Attribute(NumberToString<int>("problem%03d", k), found->second, false);
        ++k;
      }
    }
  }
}

}  // namespace qumo
