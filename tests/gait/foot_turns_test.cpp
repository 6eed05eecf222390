/*
 * Checks how foot turns are found, judged and reported, from bare lists of heading changes up to a
 * track with its HDF files. Hand-made heading changes go straight into TurnsFromHeadingChanges, or
 * through TurnFixture, which writes them as quaternions into the stance periods that FindTurns
 * reads. FindTurns leaves its results in footTurns, in the gaitTurn flags of the steps and in the
 * details file. CheckForExcessiveTurning and CalculateFootTurnMetrics work on those results, but
 * their tests set the flags or turns by hand, so a failure there does not depend on the turn
 * search.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/heading_change_turns.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// Sample numbers in these tests assume 640 samples per second, so 768 / 640 = 1.2 s. The right
// step falls exactly half a stride after the left, which keeps left and right steps alternating in
// time.
constexpr int kTurnStrideSamples = 768;  // 1.2 s
constexpr int kTurnLeftToRight = 384;    // 0.6 s

// Foot 0 is the left, foot 1 the right. The steps run 640, 1024, 1408, 1792 and so on; the offset
// of 640 keeps the first stance, which begins 300 samples before its step, at sample 340 and so
// inside the track.
int StepSample(int stride, int foot) { return 640 + kTurnStrideSamples * stride + kTurnLeftToRight * foot; }

// Each foot stands still from 300 to 150 samples before each of its steps.
Segment StanceBefore(int iStep) { return {iStep - 300, iStep - 150, iStep - 300, iStep - 150}; }

// The turn a test expects, by its records and results.
struct ExpectedTurn {
  // Start and end are both inclusive and name the first and last step of the turn. Direction is 0
  // for positive heading changes (counter-clockwise) and 1 for negative ones; the angles are
  // magnitudes, so a clockwise turn also has a positive angle.
  int startStride, startFoot, endStride, endFoot, direction;
  double angle, nSteps, anglePerStep, maxStepAngle;
};

// Compares the turns in order, without their start and end times, which a FindTurns test checks
// separately. The size check is an ASSERT because the loop indexes both lists; it leaves this
// function alone, and the calling test goes on.
void ExpectTurns(const std::vector<Turn>& actual, const std::vector<ExpectedTurn>& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE("turn " + std::to_string(t));
    const Turn& a = actual[t];
    const ExpectedTurn& e = expected[t];
    EXPECT_EQ(a.startStride, e.startStride);
    EXPECT_EQ(a.startFoot, e.startFoot);
    EXPECT_EQ(a.endStride, e.endStride);
    EXPECT_EQ(a.endFoot, e.endFoot);
    EXPECT_EQ(a.direction, e.direction);
    testing::ExpectNear(a.angle, e.angle, tolerance);
    // The step count is a whole number held in a double, so it has to match exactly, whatever the
    // tolerance of the angles.
    testing::ExpectNear(a.nSteps, e.nSteps, 0.0);
    testing::ExpectNear(a.anglePerStep, e.anglePerStep, tolerance);
    testing::ExpectNear(a.maxStepAngle, e.maxStepAngle, tolerance);
  }
}

// Records in step order: stride k's left step is record 2k, its right 2k+1.
std::vector<StepHeadingChange> Records(const std::vector<double>& degrees) {
  std::vector<StepHeadingChange> records;
  for (std::size_t i = 0; i < degrees.size(); ++i) {
    // Integer division and remainder give stride and foot: record 5 becomes stride 2, foot 1.
    records.push_back({degrees[i], static_cast<int>(i / 2), static_cast<int>(i % 2)});
  }
  return records;
}

// A turn is a run of changes of one sign, each larger than 5 degrees in magnitude. It is kept once
// a later step has ended it and half the sum of its changes exceeds 40 degrees. The sum is halved
// because each foot makes the whole turn, so adding left and right changes counts it twice.
TEST(TurnsFromHeadingChanges, GroupsRunsOfOneSignAtTheirThresholds) {
  struct Case {
    const char* name;
    std::vector<double> degrees;
    std::vector<ExpectedTurn> turns;
  };
  // In the second case records 0 to 4 sum to 100, so the angle is 50 over 5 steps, or 10 per step,
  // and the last step is record 4: stride 2, left foot. The angle per step therefore comes from
  // the halved sum, while the largest step, 20, is the plain change of one foot.
  const std::vector<Case> cases = {
      {"5 degrees per step start no turn", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, -5, -5, -5, -5, -5, -5, -5, -5, 0}, {}},
      // The 20 after the 5 opens a turn that is still open at the end.
      {"a turn ends at the first change of 5 or less",
       {20, 20, 20, 20, 20, 5, 20},
       {{0, 0, 2, 0, 0, 50.0, 5, 10.0, 20.0}}},
      {"a clockwise turn ends at the first change of -5 or more",
       {1, -30, -30, -30, -5, -40},
       {{0, 1, 1, 1, 1, 45.0, 3, 15.0, 30.0}}},
      {"half-sum exactly 40 is not kept", {20, 20, 20, 20, 0}, {}},
      {"half-sum just above 40 is kept", {20, 20, 20, 20.5, 0}, {{0, 0, 1, 1, 0, 40.25, 4, 10.0625, 20.5}}},
      {"a reversal ends one turn and starts the other at the same step",
       {30, 30, 30, -30, -30, -30, 0},
       {{0, 0, 1, 0, 0, 45.0, 3, 15.0, 30.0}, {1, 1, 2, 1, 1, 45.0, 3, 15.0, 30.0}}},
      {"a turn open at the last step is dropped", {0, 30, 30, 30, 30, 30}, {}},
      {"eight steps of 20 then one of 2",
       {20, 20, 20, 20, 20, 20, 20, 20, 2, 0},
       {{0, 0, 3, 1, 0, 80.0, 8, 10.0, 20.0}}},
      {"the largest step is taken by magnitude", {-10, -60, -30, 0}, {{0, 0, 1, 0, 1, 50.0, 3, 50.0 / 3.0, 60.0}}},
      {"no steps", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTurns(TurnsFromHeadingChanges(Records(c.degrees)), c.turns, 1e-12);
  }
}

// Were the NaN at record 3 simply skipped, records 1, 2 and 4 would give a half-sum of 45 and a
// turn above the threshold; none is expected. Records 6 to 8 must still form their turn, so a NaN
// may not carry over into later runs.
TEST(TurnsFromHeadingChanges, ANaNChangeSpoilsOnlyTheTurnItFallsIn) {
  const double nan = arma::datum::nan;
  ExpectTurns(TurnsFromHeadingChanges(Records({nan, 30, 30, nan, 30, 0, 30, 30, 30, 0})),
              {{3, 0, 4, 0, 0, 45.0, 3, 15.0, 30.0}}, 1e-12);
}

// S strides of hand-made steps on a 640 Hz time base; each foot keeps one
// heading throughout each stance period, so a step's heading change is the
// difference between the stances around it.
struct TurnFixture {
  // Declared before the track, which is built from its monitor set, so that it is destroyed after
  // the track.
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  // Builds S strides with their stances and transitions, but leaves both feet at heading 0 until
  // SetHeadingChanges is called. Pass false for files to get a run without HDF files; tests that
  // read the details or output need the default.
  TurnFixture(int S, bool files = true) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    // The last stance used ends 150 samples before step S of the right foot. One further stride of
    // samples leaves room after it, and even S = 0 gives a non-empty track of 1792 samples.
    const arma::uword N = static_cast<arma::uword>(StepSample(S + 1, 1));
    track->sampleRate = testing::kUpsampledRate;
    track->epochDays = testing::kTrackStartDay + arma::regspace(0.0, N - 1.0) / testing::kUpsampledRate / 86400.0;
    // Ones in the scalar column make each row the identity quaternion. Samples outside the stances
    // keep it, so a heading read from outside a stance would show up as a wrong change.
    for (Foot& foot : track->feet) {
      foot.orientation = arma::zeros(N, 4);
      foot.orientation.col(0).ones();
    }
    for (int k = 0; k < S; ++k) {
      Stride stride(2);
      for (int f = 0; f < 2; ++f) {
        Step& step = stride[f];
        step.iStep = StepSample(k, f);
        step.stanceBefore = StanceBefore(StepSample(k, f));
        // The stance after a step is the same segment as the stance before that foot's next step.
        // Neighbouring strides thus share a stance, and the changes of one foot add up without
        // gaps.
        step.stanceAfter = StanceBefore(StepSample(k + 1, f));
        // The transition runs from the last sample of one stance to the first of the next, the
        // same samples that time a turn.
        step.iTransitionStart = step.stanceBefore.last;
        step.iTransitionEnd = step.stanceAfter.first;
      }
      track->strides.push_back(stride);
    }
  }

  // Heading changes in step order (left, right, left, ...), degrees; both
  // feet start at `startDegrees`.
  void SetHeadingChanges(const std::vector<double>& degrees, double startDegrees) {
    // Each foot accumulates its own heading. A change of 30 for step i alters just the stance
    // after that step, and the later changes of that foot build on it. The list may be at most two
    // entries per stride for each change to belong to a step of the track.
    double heading[2] = {startDegrees, startDegrees};
    for (int f = 0; f < 2; ++f) {
      SetHeading(f, StanceBefore(StepSample(0, f)), heading[f]);
    }
    for (std::size_t i = 0; i < degrees.size(); ++i) {
      const int k = static_cast<int>(i / 2);
      const int f = static_cast<int>(i % 2);
      heading[f] += degrees[i];
      SetHeading(f, StanceBefore(StepSample(k + 1, f)), heading[f]);
    }
  }

  void SetHeading(int foot, const Segment& stance, double degrees) {
    // A rotation about the vertical axis, scalar first, hence the half angles. Headings may grow
    // past 180 degrees: 200 gives the same orientation as -160, which is how the cases exercise
    // the wrapping of differences.
    const arma::rowvec q = {std::cos(degrees * kRadiansPerDegree / 2.0), 0.0, 0.0,
                            std::sin(degrees * kRadiansPerDegree / 2.0)};
    // The last sample of the segment belongs to the stance.
    for (int r = stance.first; r <= stance.last; ++r) {
      track->feet[foot].orientation.row(r) = q;
    }
  }

  const Step& At(int stride, int foot) const { return track->strides[stride][foot]; }
};

// One entry per stride, left foot first, in the layout of the expected flags.
std::vector<std::vector<bool>> TurnFlags(const GaitTrack& track) {
  std::vector<std::vector<bool>> flags;
  for (const Stride& stride : track.strides) flags.push_back({stride[0].gaitTurn, stride[1].gaitTurn});
  return flags;
}

TEST(FindTurns, FindsTurnsFromTheFeetsHeadings) {
  struct Case {
    const char* name;
    int strides;
    double startDegrees;
    std::vector<double> degrees;
    std::vector<ExpectedTurn> turns;
    std::vector<std::vector<bool>> flags;
  };
  // The flags mark the steps from the first to the last of a turn, both included. In the last case
  // the turn runs from the right step of stride 0 to the left step of stride 1, so one foot is
  // flagged in each. Its changes sum to 340, giving an angle of 170 and 85 per step.
  const std::vector<Case> cases = {
      {"straight",
       4,
       30.0,
       {2, -2, 1, -1, 3, 0, 0, 0},
       {},
       {{false, false}, {false, false}, {false, false}, {false, false}}},
      // The headings pass +-180 on the way.
      {"a 90 degree turn to the left",
       5,
       170.0,
       {0, 0, 30, 30, 30, 30, 30, 30, 0, 0},
       {{1, 0, 3, 1, 0, 90.0, 6, 15.0, 30.0}},
       {{false, false}, {true, true}, {true, true}, {true, true}, {false, false}}},
      // From -175 a change of -12 reads 348 degrees before wrapping.
      {"a clockwise turn across 180 degrees",
       5,
       -175.0,
       {-12, -12, -12, -12, -12, -12, -12, -12, 0, 0},
       {{0, 0, 3, 1, 1, 48.0, 8, 6.0, 12.0}},
       {{true, true}, {true, true}, {true, true}, {true, true}, {false, false}}},
      // From 95 a change of 170 reads -190 degrees before wrapping.
      {"a change read as -190 degrees is 170",
       3,
       95.0,
       {0, 170, 170, 0, 0, 0},
       {{0, 1, 1, 0, 0, 170.0, 2, 85.0, 170.0}},
       {{false, true}, {true, false}, {false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TurnFixture x(c.strides);
    x.SetHeadingChanges(c.degrees, c.startDegrees);
    x.track->FindTurns();
    // Looser than in the tests on bare heading changes, because here the angles pass through sines
    // and cosines and back.
    ExpectTurns(x.track->footTurns, c.turns, 1e-9);
    EXPECT_EQ(TurnFlags(*x.track), c.flags);
  }
}

TEST(FindTurns, TimesTheTurnFromItsFirstAndLastStepAndWritesThemToTheDetails) {
  TurnFixture x(5);
  x.SetHeadingChanges({0, 0, 30, 30, 30, 30, 30, 30, 0, 0}, 0.0);
  x.track->FindTurns();
  ASSERT_EQ(x.track->footTurns.size(), 1u);
  const Turn& turn = x.track->footTurns[0];
  // The turn starts when the foot leaves the stance before its first step and ends when the foot
  // of the last step reaches its next stance. Here that is sample 1408 - 150 = 1258 to sample 4096
  // - 300 = 3796.
  const int first = x.At(1, 0).stanceBefore.last;
  const int last = x.At(3, 1).stanceAfter.first;
  EXPECT_EQ(first, StepSample(1, 0) - 150);
  EXPECT_EQ(last, StepSample(4, 1) - 300);
  testing::ExpectNear(turn.startTime, first / testing::kUpsampledRate, 0.0);
  testing::ExpectNear(turn.endTime, last / testing::kUpsampledRate, 0.0);
  testing::ExpectNear(turn.startEpochDay, x.track->epochDays(first), 0.0);
  testing::ExpectNear(turn.endEpochDay, x.track->epochDays(last), 0.0);

  const H5::H5File& details = *x.run->details;
  const std::string path = "/Algorithms/Gait/Foot Turns/epochDays";
  // One row per turn, with start and end as the two columns.
  EXPECT_EQ(testing::DataSetDims(details, path), (std::vector<hsize_t>{1, 2}));
  const std::vector<double> days = testing::DataSetDoubles(details, path);
  EXPECT_EQ(days, (std::vector<double>{x.track->epochDays(first), x.track->epochDays(last)}));
}

TEST(FindTurns, WithoutTurnsEmptiesTheListAndWritesAnEmptyTable) {
  for (const int S : {0, 3}) {
    SCOPED_TRACE(S);
    TurnFixture x(S);
    // Two stale turns are put in first, so an empty result proves that FindTurns replaces the list
    // instead of appending to it.
    x.track->footTurns.resize(2);
    x.track->FindTurns();
    EXPECT_TRUE(x.track->footTurns.empty());
    EXPECT_EQ(testing::DataSetDims(*x.run->details, "/Algorithms/Gait/Foot Turns/epochDays"),
              (std::vector<hsize_t>{0, 2}));
  }
}

TEST(FindTurns, AStanceBeyondTheOrientationIsABoundsError) {
  TurnFixture x(2);
  // Rows count from 0, so n_rows is the first index past the end. The stance of the right foot in
  // the last stride is the one moved.
  x.track->strides[1][1].stanceAfter.first = static_cast<int>(x.track->feet[1].orientation.n_rows);
  EXPECT_THROW(x.track->FindTurns(), std::logic_error);
}

// Strides with links and turn flags set by hand: `linked` strides from the
// first, and a turning right step in each stride of `turning`.
struct TurningCase {
  const char* name;
  int strides;
  int linked;
  std::vector<int> turning;
  double fraction;
  std::string warning;  // empty: none
};

// A linked stride counts as turning when it or the next stride has a flagged step, and the
// fraction is taken over the linked strides. With strides 0 to 9 linked and turns in 2 to 9,
// strides 1 to 9 count, so 9 / 10 = 0.9. The cases warn at 0.9 but not at 0.8, and ten strides are
// too few for a warning even at 1.0.
TEST(CheckForExcessiveTurning, WarnsWhenMostLinkedStridesTouchATurn) {
  const std::vector<TurningCase> cases = {
      {"ten strides, all turning", 10, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1.0, ""},
      // Stride 1 touches the turn of stride 2; stride 0 touches none.
      {"eleven strides, ten linked, nine turning",
       11,
       10,
       {2, 3, 4, 5, 6, 7, 8, 9},
       0.9,
       "Of the 11 detected, 90.0 percent of the strides included a turn."},
      {"eleven strides, eight of ten linked turning", 11, 10, {3, 4, 5, 6, 7, 8, 9}, 0.8, ""},
      // Turns on unlinked strides do not count.
      {"turns after the linked strides", 12, 5, {6, 7, 8, 9, 10, 11}, 0.0, ""},
      {"no linked stride", 12, 0, {0, 1, 2}, arma::datum::nan, ""},
  };
  for (const TurningCase& c : cases) {
    SCOPED_TRACE(c.name);
    TurnFixture x(c.strides);
    for (int i = 0; i < c.linked; ++i) {
      // Both steps are linked, so the stride as a whole counts as linked.
      x.track->strides[i][0].nextStepPartOfBout = x.track->strides[i][1].nextStepPartOfBout = true;
    }
    for (const int i : c.turning) x.track->strides[i][1].gaitTurn = true;
    ASSERT_NO_THROW(x.track->CheckForExcessiveTurning());
    const H5::H5File& details = *x.run->details;
    // The attribute holds all strides, linked or not, as does the number in the warning text; the
    // percentage there refers to the linked strides.
    EXPECT_EQ(testing::AttributeDouble(details, "/Algorithms/Gait", "nStrides"), c.strides);
    testing::ExpectNear(testing::AttributeDouble(details, "/Algorithms/Gait", "turningFraction"), c.fraction, 1e-15);
    const std::string group = "/Messages/MOST_GAIT_DURING_TURNING";
    // The warning has to reach both files, and without one neither file may contain the message
    // group.
    for (const auto& file : {x.run->details, x.run->output}) {
      if (c.warning.empty()) {
        EXPECT_FALSE(hdf::H5LinkExists(file, group));
        continue;
      }
      EXPECT_EQ(hdf::ReadH5Attribute(file, group + "/count"), 1.0);
      EXPECT_EQ(hdf::ReadH5AttributeString(file, group + "/Occurrence00001/specificMessage"), c.warning);
      EXPECT_EQ(hdf::ReadH5AttributeString(file, group + "/Occurrence00001/origination"),
                "qumo::gt::GaitTrack::CheckForExcessiveTurns()");
    }
  }
}

TEST(CheckForExcessiveTurning, RefusesMoreTurningStridesThanStrides) {
  // Only when even the last stride is marked linked can every stride turn.
  TurnFixture x(3);
  // Flags on the left foot here, on the right in the table above: a flagged step of either foot
  // makes the stride a turning one.
  for (Stride& stride : x.track->strides) {
    stride[0].nextStepPartOfBout = stride[1].nextStepPartOfBout = true;
    stride[0].gaitTurn = true;
  }
  // All three strides count as turning, which equals the number of strides and is refused. The
  // error is also recorded in both files, not just thrown.
  const Message message = testing::ThrownMessage([&] { x.track->CheckForExcessiveTurning(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::CheckForExcessiveTurns()");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
}

TEST(CheckForExcessiveTurning, WithoutFilesOnlyLogs) {
  TurnFixture x(12, false);
  // The last stride stays unlinked, so 11 turning strides out of 12 pass the check that refuses a
  // full count, and 11 of 11 linked strides give 100 percent.
  for (int i = 0; i < 11; ++i) {
    x.track->strides[i][0].nextStepPartOfBout = x.track->strides[i][1].nextStepPartOfBout = true;
    x.track->strides[i][0].gaitTurn = true;
  }
  testing::LogCapture log(4);
  EXPECT_NO_THROW(x.track->CheckForExcessiveTurning());
  EXPECT_TRUE(log.Contains("Of the 12 detected, 100.0 percent of the strides included a turn.")) << log.Text();
}

TEST(CalculateFootTurnMetrics, GivesSevenSeriesOneRowPerTurn) {
  // The fixture merely supplies a track; the metrics are computed from the footTurns set below, so
  // no headings are needed.
  TurnFixture x(1);
  Turn left;
  left.startTime = 2.0;
  left.endTime = 5.0;
  left.startEpochDay = testing::kTrackStartDay + 2.0 / 86400.0;
  left.endEpochDay = testing::kTrackStartDay + 5.0 / 86400.0;
  left.direction = 0;
  left.angle = 180.0;
  left.nSteps = 6.0;
  left.anglePerStep = 30.0;
  left.maxStepAngle = 45.0;
  Turn right = left;
  right.startTime = 9.0;
  right.endTime = 13.0;
  right.startEpochDay = testing::kTrackStartDay + 9.0 / 86400.0;
  right.endEpochDay = testing::kTrackStartDay + 13.0 / 86400.0;
  right.direction = 1;
  right.angle = 90.0;
  right.nSteps = 4.0;
  right.anglePerStep = 22.5;
  right.maxStepAngle = 25.0;
  x.track->footTurns = {left, right};
  x.track->metrics.emplace_back(Metric::Code(233), Metric::Location(1));  // earlier metrics stay first
  x.track->CalculateFootTurnMetrics();

  struct Expected {
    int code;
    const char* name;
    double left, right;
  };
  // Duration is end minus start, and rate is angle over duration: 180 / 3 = 60 and 90 / 4 = 22.5
  // degrees per second. The direction metric is the reverse of the field in Turn: direction 0 is
  // reported as 1 and direction 1 as 0.
  const std::vector<Expected> expected = {
      {234, "Foot Turn Duration", 3.0, 4.0},   {235, "Foot Turn Rate", 60.0, 22.5},
      {236, "Foot Turn Angle", 180.0, 90.0},   {237, "Steps in Foot Turn", 6.0, 4.0},
      {238, "Foot Turn Per Step", 30.0, 22.5}, {239, "Foot Turn Per Step Maximum", 45.0, 25.0},
      {240, "Foot Turn Direction", 1.0, 0.0},
  };
  const std::vector<Metric>& metrics = x.track->metrics;
  ASSERT_EQ(metrics.size(), 8u);
  EXPECT_EQ(static_cast<int>(metrics[0].code), 233);
  for (std::size_t m = 0; m < expected.size(); ++m) {
    // Index 0 holds the metric that was there before the call.
    const Metric& metric = metrics[m + 1];
    SCOPED_TRACE(expected[m].name);
    EXPECT_EQ(static_cast<int>(metric.code), expected[m].code);
    EXPECT_EQ(metric.name, expected[m].name);
    EXPECT_EQ(metric.GetLocationString(), "Feet");
    testing::ExpectNear(metric.values, arma::mat(arma::vec{expected[m].left, expected[m].right}), 1e-12);
    EXPECT_TRUE(arma::all(arma::vectorise(metric.validityFlags) == 0));
    // Checked apart from the values, since flags that are all zero do not show that there is one
    // for each turn.
    EXPECT_EQ(metric.validityFlags.n_rows, 2u);
    // Each turn is placed at its midpoint: (2 + 5) / 2 = 3.5 s and (9 + 13) / 2 = 11 s, and
    // likewise in epoch days.
    testing::ExpectNear(metric.times, arma::mat(arma::vec{3.5, 11.0}), 1e-12);
    testing::ExpectNear(
        metric.epochDays,
        arma::mat(arma::vec{testing::kTrackStartDay + 3.5 / 86400.0, testing::kTrackStartDay + 11.0 / 86400.0}), 1e-12);
  }
}

TEST(CalculateFootTurnMetrics, WithoutTurnsAppendsSevenEmptySeries) {
  TurnFixture x(1);
  x.track->CalculateFootTurnMetrics();
  ASSERT_EQ(x.track->metrics.size(), 7u);
  for (std::size_t m = 0; m < 7; ++m) {
    const Metric& metric = x.track->metrics[m];
    // The codes run from 234 to 240 in the same order as with turns, so an empty list changes the
    // number of rows but not the set of series.
    EXPECT_EQ(static_cast<int>(metric.code), 234 + static_cast<int>(m));
    EXPECT_EQ(metric.values.n_rows, 0u);
    EXPECT_EQ(metric.validityFlags.n_rows, 0u);
    EXPECT_EQ(metric.times.n_rows, 0u);
    EXPECT_EQ(metric.epochDays.n_rows, 0u);
  }
}

}  // namespace
}  // namespace qumo::gt
