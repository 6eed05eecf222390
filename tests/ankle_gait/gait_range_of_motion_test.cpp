/*
 * Checks how gait range-of-motion metrics are made from joint angles, using a still recording of
 * the feet whose angles the tests write themselves. The synthetic angles go into the run's output
 * file under "/Processed/Joint Angles", and stride events in epoch days go into the analyser.
 * FindStepIndices turns those events into sample indices, from which the joint metrics take
 * minimum, maximum and range per stride. Angles and events must therefore be in place before
 * Analyze runs. Sinusoids and ramps are used because their extremes within a stride are known in
 * closed form.
 */
#include "ankle_gait/gait_range_of_motion.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"
#include "trunk_and_wrist_units.h"

namespace qumo {
namespace {

// Also the length of each angle signal, since the analyser wants one angle row per sample of the
// segment. The valid sample indices are thus 0 to 255.
constexpr std::size_t kFeetSamples = 256;

// A still recording with feet only: no trunk or wrist sensor.
std::unique_ptr<testing::GaitRun> FeetRun(bool details = true) { return testing::OpenUnits({}, kFeetSamples, details); }

// The defaults must pass first, otherwise a refusal below could come from a setting the case did
// not touch. Each case then spoils one field of a fresh default object.
TEST(GaitRangeOfMotionSettings, EachSettingOutOfRangeIsRefusedByName) {
  EXPECT_NO_THROW(GaitRangeOfMotionSettings{}.Validate());
  struct Case {
    const char* name;
    std::function<void(GaitRangeOfMotionSettings&)> spoil;
  };
  // The warning limit appears twice because NaN compares false with everything: a range check
  // written as "below the minimum or above the maximum" would refuse -1.5 yet let NaN through.
  const std::vector<Case> cases = {
      {"sampleRate", [](GaitRangeOfMotionSettings& s) { s.sampleRate = 0.0; }},
      {"gravityXWarningLimit", [](GaitRangeOfMotionSettings& s) { s.gravityXWarningLimit = -1.5; }},
      {"gravityXWarningLimit", [](GaitRangeOfMotionSettings& s) { s.gravityXWarningLimit = std::nan(""); }},
      {"headingTrendCutoff", [](GaitRangeOfMotionSettings& s) { s.headingTrendCutoff = -0.5; }},
      {"armGyroscopeCutoff", [](GaitRangeOfMotionSettings& s) { s.armGyroscopeCutoff = 0.0; }},
      {"peakMismatch", [](GaitRangeOfMotionSettings& s) { s.peakMismatch = -0.1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaitRangeOfMotionSettings settings;
    c.spoil(settings);
    const Message refused = testing::ThrownMessage([&] { settings.Validate(); });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    // The spaces on both sides make the test look for the setting's name as a whole word, so a
    // longer name that merely contains it does not match.
    EXPECT_NE(refused.specificMessage.find(std::string(" ") + c.name + " "), std::string::npos)
        << refused.specificMessage;
    // The analyser refuses the settings before it looks at the recording.
    auto run = FeetRun(false);
    EXPECT_EQ(testing::ThrownMessage([&] { GaitRangeOfMotion(*run->monitorSet, settings); }).code, INVALID_ARGUMENT);
  }
}

// FindStepIndices is called directly, without Analyze, and on one analyser for all the cases. Each
// call must therefore replace the indices of the call before, including their number of rows.
TEST(GaitRangeOfMotionIndices, EventsMapToTheFirstSampleNotEarlierThanThem) {
  auto run = FeetRun();
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  ASSERT_EQ(ed.n_elem, kFeetSamples);
  // One sample interval in days, used to place events at fractions of a sample.
  const double step = ed(1) - ed(0);
  struct Case {
    const char* what;
    arma::mat events;
    arma::umat expected;
  };
  // Events round up to a sample: 10.3, 30.9, 50.5 and 70.01 become 11, 31, 51 and 71. In the case
  // where the search does not go back, the second row's right step at 25 becomes 30, where the
  // first row's right step was found, while its left step still maps to 20. So each column keeps
  // its own search position, and one shared by the whole row would fail here.
  const std::vector<Case> cases = {
      {"on samples",
       testing::EventsOnSamples(ed, {{10, 30, 50, 70}, {50, 70, 90, 110}}),
       {{10, 30, 50, 70}, {50, 70, 90, 110}}},
      {"between samples",
       arma::mat{{ed(10) + 0.3 * step, ed(30) + 0.9 * step, ed(50) + 0.5 * step, ed(70) + 0.01 * step}},
       {{11, 31, 51, 71}}},
      {"left step before the segment", arma::mat{{ed(0) - 5 * step, ed(3), ed(8), ed(12)}}, {{0, 3, 8, 12}}},
      {"later row's step before the search position: the search does not go back",
       arma::mat{{ed(10), ed(30), ed(50), ed(70)}, {ed(20), ed(25), ed(90), ed(110)}},
       {{10, 30, 50, 70}, {20, 30, 90, 110}}},
      {"rows out of order are sorted by their left step",
       testing::EventsOnSamples(ed, {{50, 70, 90, 110}, {10, 30, 50, 70}, {30, 50, 70, 90}}),
       {{10, 30, 50, 70}, {30, 50, 70, 90}, {50, 70, 90, 110}}},
      {"last event on the last sample",
       testing::EventsOnSamples(ed, {{200, 220, 240, kFeetSamples - 1}}),
       {{200, 220, 240, kFeetSamples - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    analyser.validStridePairEpochDays = c.events;
    analyser.FindStepIndices();
    // The sizes are asserted before the elementwise comparison below, which needs two matrices of
    // the same shape.
    ASSERT_EQ(analyser.stridePairIndices.n_rows, c.expected.n_rows);
    ASSERT_EQ(analyser.stridePairIndices.n_cols, 4u);
    EXPECT_TRUE(arma::all(arma::vectorise(analyser.stridePairIndices == c.expected))) << analyser.stridePairIndices;
  }
}

// The analyser demands four columns and strictly increasing sample indices within a row. One
// recording serves all the cases, so the look into the details file after the loop covers every
// failure at once.
TEST(GaitRangeOfMotionIndices, MalformedInputFailsBeforeAnyMetric) {
  auto run = FeetRun();
  const arma::vec ed = run->monitorSet->GetEpochDays();
  const double step = ed(1) - ed(0);
  const double nan = arma::datum::nan;
  struct Case {
    const char* what;
    arma::mat events;
  };
  // Some rows have increasing times but still fail, because the check concerns samples: 30.2 and
  // 30.7 both round up to 31, and two events before the segment both map to 0. Events past the end
  // have no sample at or after them. NaN is tried in the left step as well as in another column
  // because the left step is also the sort key.
  const std::vector<Case> cases = {
      {"three columns", arma::mat{{ed(10), ed(30), ed(50)}}},
      {"five columns", arma::mat{{ed(10), ed(30), ed(50), ed(70), ed(90)}}},
      {"right step before left step", arma::mat{{ed(30), ed(10), ed(50), ed(70)}}},
      {"two equal events", arma::mat{{ed(10), ed(30), ed(30), ed(70)}}},
      {"two events between the same samples", arma::mat{{ed(10), ed(30) + 0.2 * step, ed(30) + 0.7 * step, ed(70)}}},
      {"past the end of the segment",
       arma::mat{{ed(200), ed(240), ed(kFeetSamples - 1) + step, ed(kFeetSamples - 1) + 2 * step}}},
      {"two events before the segment", arma::mat{{ed(0) - 2 * step, ed(0) - step, ed(50), ed(70)}}},
      {"NaN left step", arma::mat{{nan, ed(30), ed(50), ed(70)}}},
      {"NaN right step", arma::mat{{ed(10), nan, ed(50), ed(70)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = c.events;
    const Message failure = testing::ThrownMessage([&] { analyser.Analyze(); });
    EXPECT_EQ(failure.code, INVALID_OBJECT);
    // Pinning the origin and the text shows that the index check itself refused the input, not a
    // later step or an exception from the matrix library.
    EXPECT_EQ(failure.origination, "qumo::GaitRangeOfMotion::FindStepIndices()");
    EXPECT_EQ(failure.specificMessage, "Assertion check failed.");
    EXPECT_TRUE(analyser.metrics.empty());
  }
  const H5::H5File details = testing::ReadBack(run->details);
  EXPECT_FALSE(details.nameExists("/Metrics"));
}

// Covers both forms of "no strides": events never assigned, and a matrix with four columns but no
// rows. Neither is an error, unlike the malformed rows above, and calling Analyze a second time on
// the same analyser is allowed.
TEST(GaitRangeOfMotionIndices, NoStridesOrNoSamplesWriteNothing) {
  auto run = FeetRun();
  GaitRangeOfMotion analyser(*run->monitorSet);
  analyser.Analyze();
  EXPECT_TRUE(analyser.metrics.empty());
  EXPECT_TRUE(analyser.stridePairIndices.is_empty());
  analyser.validStridePairEpochDays.set_size(0, 4);
  analyser.Analyze();
  EXPECT_TRUE(analyser.metrics.empty());
  const H5::H5File details = testing::ReadBack(run->details);
  EXPECT_FALSE(details.nameExists("/Metrics"));
}

// One joint angle per sample: offset + amplitude * sin(2 pi n / period + phase).
arma::vec Sinusoid(double offset, double amplitude, double phaseSamples) {
  // With a period of 32 the peak falls where n + phase is 8 and the trough where it is 24, modulo
  // 32. A phase of 3 puts them at samples 5 and 21, so the sampled extremes are exactly offset
  // plus and minus amplitude.
  constexpr double kPeriod = 32.0;
  const arma::vec n = arma::regspace(0.0, double(kFeetSamples) - 1.0);
  return offset + amplitude * arma::sin(2.0 * arma::datum::pi * (n + phaseSamples) / kPeriod);
}

// The amplitude must not be negative, since the expected minimum is computed as offset - amplitude
// and the maximum as offset + amplitude.
struct AxisSignal {
  double offset;
  double amplitude;
  double phase;  // samples; whole samples keep the peaks on samples
};

// X, Y, Z of one side.
struct SideSignals {
  AxisSignal x, y, z;
};

// Writes the three axes of one side as separate datasets below the group, the layout the analyser
// looks for in the output file. Call it before Analyze.
void WriteSide(const std::shared_ptr<H5::H5File>& output, const std::string& group, const SideSignals& side) {
  hdf::WriteH5DataSet(output, group + "/X", Sinusoid(side.x.offset, side.x.amplitude, side.x.phase));
  hdf::WriteH5DataSet(output, group + "/Y", Sinusoid(side.y.offset, side.y.amplitude, side.y.phase));
  hdf::WriteH5DataSet(output, group + "/Z", Sinusoid(side.z.offset, side.z.amplitude, side.z.phase));
}

// The result is null when no metric has this code at this location, so tests assert on the pointer
// before they read through it.
const Metric* JointMetric(const GaitRangeOfMotion& analyser, int code, int location) {
  return testing::FindMetric(analyser.metrics, code, Metric::Location(location));
}

// Stride pairs 40 samples long, longer than the 32-sample period, so every
// stride holds each sinusoid's peak and trough on a sample.
arma::umat LongStrides() { return {{10, 30, 50, 70}, {50, 70, 90, 110}, {90, 110, 130, 150}}; }

// Knee and wrist get identical signals, so any difference between their metrics comes from the
// axis mapping alone. For the left knee, flexion follows Z and runs from -10 to 50, a range of 60;
// for the left wrist it follows X and runs from -5 to 15, a range of 20.
TEST(GaitRangeOfMotionJoints, RangesOfSinusoidsPerStrideAndSide) {
  auto run = FeetRun();
  const SideSignals left{{5.0, 10.0, 0.0}, {-3.0, 4.0, 3.0}, {20.0, 30.0, 7.0}};
  const SideSignals right{{-5.0, 12.0, 2.0}, {1.0, 6.0, 5.0}, {25.0, 35.0, 11.0}};
  for (const std::string joint : {"Knee", "Wrist"}) {
    WriteSide(run->output, "/Processed/Joint Angles/" + joint + "/Left", left);
    WriteSide(run->output, "/Processed/Joint Angles/" + joint + "/Right", right);
  }
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  const arma::umat strides = LongStrides();
  analyser.validStridePairEpochDays = testing::EventsOnSamples(ed, strides);
  testing::LogCapture log(2);
  analyser.Analyze();
  // Ankle, Hip, Shoulder, Elbow, Neck and Back have no angles.
  EXPECT_EQ(log.Count("Could not find the joint angles folder in the HDF file. Returning without doing anything."), 6);
  // Two joints times three movements times minimum, maximum and range.
  ASSERT_EQ(analyser.metrics.size(), 18u);

  struct Joint {
    int location;
    bool wrist;
  };
  // Location 30 is the knee and 34 the wrist.
  for (const Joint joint : {Joint{30, false}, Joint{34, true}}) {
    SCOPED_TRACE(joint.location);
    // Flexion from Z (from X at the wrist), abduction from X (from Z), rotation from Y.
    const auto flexion = [&](const SideSignals& s) { return joint.wrist ? s.x : s.z; };
    const auto abduction = [&](const SideSignals& s) { return joint.wrist ? s.z : s.x; };
    const auto rotation = [](const SideSignals& s) { return s.y; };
    const std::vector<std::pair<int, std::function<AxisSignal(const SideSignals&)>>> axes = {
        {241, rotation}, {244, flexion}, {247, abduction}};
    // Each movement owns three consecutive codes, in the order minimum, maximum, range: flexion,
    // for example, has 244, 245 and 246. The order of the expected array must match this, since
    // its index is added to the first code.
    for (const auto& [firstCode, axis] : axes) {
      const AxisSignal l = axis(left), r = axis(right);
      // One row per stride, left side in column 0 and right side in column 1. All rows are equal
      // because each stride spans more than a full period.
      arma::mat minimum(3, 2), maximum(3, 2);
      minimum.col(0).fill(l.offset - l.amplitude);
      minimum.col(1).fill(r.offset - r.amplitude);
      maximum.col(0).fill(l.offset + l.amplitude);
      maximum.col(1).fill(r.offset + r.amplitude);
      const arma::mat expected[] = {minimum, maximum, maximum - minimum};
      for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(firstCode + m);
        const Metric* metric = JointMetric(analyser, firstCode + m, joint.location);
        ASSERT_NE(metric, nullptr);
        testing::ExpectNear(metric->values, expected[m], 1e-9);
        EXPECT_TRUE(arma::all(arma::vectorise(metric->validityFlags) == 0));
        arma::mat middle(3, 2);
        // A value is dated by the middle of its own side's stride. The left stride runs from
        // column 0 to column 2 and the right one from column 1 to column 3, so the first row gives
        // the times of samples 30 and 50.
        for (arma::uword i = 0; i < 3; ++i) {
          middle(i, 0) = (ed(strides(i, 0)) + ed(strides(i, 2))) * 0.5;
          middle(i, 1) = (ed(strides(i, 1)) + ed(strides(i, 3))) * 0.5;
        }
        testing::ExpectNear(metric->epochDays, middle, 1e-12);
        // Times are seconds since the first sample. The tolerance is wider than for the epoch days
        // because the conversion from days multiplies any rounding error by the seconds in a day.
        testing::ExpectNear(metric->times, arma::mat((middle - ed(0)) * kSecondsPerDay), 1e-6);
      }
    }
  }
  // The knee's flexion range has a catalogue identifier, so an output path.
  EXPECT_FALSE(JointMetric(analyser, 246, 30)->path.empty());
  const H5::H5File details = testing::ReadBack(run->details);
  EXPECT_TRUE(details.nameExists("/Metrics/Gait Range Of Motion/Knee Joints"));
  EXPECT_TRUE(details.nameExists("/Metrics/Gait Range Of Motion/Wrist Joints"));
}

// A joint in the middle of the body has no right side, so its metrics have a single column, taken
// over the left stride. On a ramp, leaving out either end sample of the stride would change an
// extreme, so these values show that both ends count.
TEST(GaitRangeOfMotionJoints, MiddleJointsUseLeftStridesWithBothEnds) {
  auto run = FeetRun();
  // Ramps: the extremes lie on the stride's first and last samples.
  const arma::vec n = arma::regspace(0.0, double(kFeetSamples) - 1.0);
  for (const std::string joint : {"Neck", "Back"}) {
    const std::string group = "/Processed/Joint Angles/" + joint + "/Middle";
    hdf::WriteH5DataSet(run->output, group + "/X", arma::vec(0.5 * n + 1.0));
    hdf::WriteH5DataSet(run->output, group + "/Y", arma::vec(-0.25 * n));
    hdf::WriteH5DataSet(run->output, group + "/Z", arma::vec(2.0 * n - 7.0));
  }
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  // The second left stride is as short as strictly increasing events allow.
  const arma::umat strides = {{10, 30, 50, 70}, {100, 101, 102, 103}};
  analyser.validStridePairEpochDays = testing::EventsOnSamples(ed, strides);
  analyser.Analyze();
  ASSERT_EQ(analyser.metrics.size(), 18u);
  // First and last samples of the two left strides, taken from columns 0 and 2.
  const arma::vec t = {10.0, 100.0}, o = {50.0, 102.0};
  for (const int location : {35, 36}) {
    SCOPED_TRACE(location);
    const Metric* rotationMinimum = JointMetric(analyser, 241, location);
    const Metric* flexionRange = JointMetric(analyser, 246, location);
    const Metric* abductionMaximum = JointMetric(analyser, 248, location);
    ASSERT_NE(rotationMinimum, nullptr);
    ASSERT_NE(flexionRange, nullptr);
    ASSERT_NE(abductionMaximum, nullptr);
    ASSERT_EQ(rotationMinimum->values.n_cols, 1u);
    // Y falls, so its minimum lies on the last sample: -0.25 * 50 = -12.5 for the first stride.
    // The flexion range from Z is 2 * (50 - 10) = 80 there and 2 * (102 - 100) = 4 for the short
    // stride.
    testing::ExpectNear(rotationMinimum->values, arma::mat(-0.25 * o), 1e-12);
    testing::ExpectNear(flexionRange->values, arma::mat(2.0 * (o - t)), 1e-12);
    testing::ExpectNear(abductionMaximum->values, arma::mat(0.5 * o + 1.0), 1e-12);
    const arma::vec middle = {(ed(10) + ed(50)) * 0.5, (ed(100) + ed(102)) * 0.5};
    testing::ExpectNear(flexionRange->epochDays, arma::mat(middle), 1e-12);
  }
}

// Absent angles, or angles of the wrong length, are logged and cost only the joint concerned. A
// side that has X but lacks Y is treated as a broken file and throws.
TEST(GaitRangeOfMotionJoints, MissingOrMismatchedAnglesSkipTheJoint) {
  const arma::umat strides = LongStrides();
  const SideSignals side{{5.0, 10.0, 0.0}, {-3.0, 4.0, 3.0}, {20.0, 30.0, 7.0}};
  {
    SCOPED_TRACE("no joint angles at all");
    auto run = FeetRun();
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), strides);
    testing::LogCapture log(2);
    analyser.Analyze();
    EXPECT_EQ(log.Count("Could not find the joint angles folder in the HDF file. Returning without doing anything."),
              8);
    EXPECT_TRUE(analyser.metrics.empty());
  }
  {
    SCOPED_TRACE("right side without X, and a side of another length");
    auto run = FeetRun();
    WriteSide(run->output, "/Processed/Joint Angles/Knee/Left", side);
    // The right knee's group exists but holds no X, which gives the message about missing angles
    // instead of the one about a missing folder.
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Knee/Right/Y", Sinusoid(0.0, 1.0, 0.0));
    WriteSide(run->output, "/Processed/Joint Angles/Hip/Left", side);
    WriteSide(run->output, "/Processed/Joint Angles/Hip/Right", side);
    // Replaces the Z just written by one of 255 rows, one short of the segment.
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Hip/Right/Z",
                        arma::vec(Sinusoid(0.0, 1.0, 0.0).head(kFeetSamples - 1)));
    // The ankle is complete, so its nine metrics, at location 29, show that the faulty knee and
    // hip do not stop the remaining joints.
    WriteSide(run->output, "/Processed/Joint Angles/Ankle/Left", side);
    WriteSide(run->output, "/Processed/Joint Angles/Ankle/Right", side);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), strides);
    testing::LogCapture log(2);
    analyser.Analyze();
    EXPECT_EQ(log.Count("Could not find the joint angles in the HDF file. Returning without doing anything."), 1);
    EXPECT_EQ(log.Count("do not have one row per sample of the segment"), 1);
    ASSERT_EQ(analyser.metrics.size(), 9u);
    for (const Metric& metric : analyser.metrics) {
      EXPECT_EQ(int(metric.location), 29);
    }
  }
  {
    SCOPED_TRACE("X without Y");
    auto run = FeetRun();
    // X is present, so the joint is not skipped as absent, and the missing Y then ends the
    // analysis with an exception.
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Elbow/Left/X", Sinusoid(0.0, 1.0, 0.0));
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Elbow/Left/Z", Sinusoid(0.0, 1.0, 0.0));
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), strides);
    EXPECT_EQ(testing::ThrownMessage([&] { analyser.Analyze(); }).code, INVALID_FILE);
  }
}

// The details file is optional: without it, WriteMetrics logs a message and returns, but the
// metrics are still computed and stored under their own paths in the output file.
TEST(GaitRangeOfMotionJoints, WithoutDetailsFileTheMetricsReachTheOutputFile) {
  auto run = FeetRun(false);
  const arma::vec n = arma::regspace(0.0, double(kFeetSamples) - 1.0);
  for (const std::string axis : {"/X", "/Y", "/Z"}) {
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Back/Middle" + axis, arma::vec(0.1 * n));
  }
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  const arma::umat strides = LongStrides();
  analyser.validStridePairEpochDays = testing::EventsOnSamples(ed, strides);
  testing::LogCapture log(4);
  analyser.Analyze();
  EXPECT_TRUE(
      log.Contains("qumo::GaitRangeOfMotion::WriteMetrics() called with no details file. Returning without "
                   "writing anything."));
  ASSERT_EQ(analyser.metrics.size(), 9u);
  const Metric* flexionRange = JointMetric(analyser, 246, 36);
  ASSERT_NE(flexionRange, nullptr);
  ASSERT_FALSE(flexionRange->path.empty());
  // The ramp rises by 0.1 per sample and each left stride spans 40 samples, so all three ranges
  // are 4.
  testing::ExpectNear(flexionRange->values, arma::mat(arma::vec(3, arma::fill::value(4.0))), 1e-12);
  const H5::H5File output = testing::ReadBack(run->output);
  // The stored count equals the number of strides.
  EXPECT_EQ(testing::AttributeDouble(output, flexionRange->path, "nValues"), 3.0);
  std::vector<double> middle;
  for (arma::uword i = 0; i < strides.n_rows; ++i) {
    middle.push_back((ed(strides(i, 0)) + ed(strides(i, 2))) * 0.5);
  }
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(output, flexionRange->path + "/epochDays")), arma::vec(middle),
                      1e-12);
  std::vector<double> seconds;
  for (const double m : middle) {
    seconds.push_back((m - ed(0)) * kSecondsPerDay);
  }
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(output, flexionRange->path + "/seconds")), arma::vec(seconds),
                      1e-6);
}

TEST(GaitRangeOfMotionJoints, UnmappedLocationIsRefused) {
  auto run = FeetRun();
  GaitRangeOfMotion analyser(*run->monitorSet);
  analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), LongStrides());
  // Sets the stride indices first, so that the refusal below is about the location and not about
  // absent strides.
  analyser.FindStepIndices();
  const Message refusal = testing::ThrownMessage([&] { analyser.CalculateJointMetrics(Metric::Location(4)); });
  EXPECT_EQ(refusal.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(refusal.specificMessage,
            "This function was probably called with a metric location that was not yet mapped.");
}

// Writes the indices directly, bypassing the checks in FindStepIndices, to show that
// CalculateJointMetrics guards its own access to the angle rows. In the first case the left stride
// ends at 256, one past the last row; in the second it would run backwards, from 50 to 40.
TEST(GaitRangeOfMotionJoints, StridesOutsideTheAnglesAreRefused) {
  auto run = FeetRun();
  const arma::vec n = arma::regspace(0.0, double(kFeetSamples) - 1.0);
  for (const std::string axis : {"/X", "/Y", "/Z"}) {
    hdf::WriteH5DataSet(run->output, "/Processed/Joint Angles/Back/Middle" + axis, n);
  }
  GaitRangeOfMotion analyser(*run->monitorSet);
  for (const arma::umat& strides :
       {arma::umat{{200, 220, kFeetSamples, kFeetSamples + 20}}, arma::umat{{50, 70, 40, 90}}}) {
    analyser.stridePairIndices = strides;
    const Message refusal = testing::ThrownMessage([&] { analyser.CalculateJointMetrics(Metric::Location(36)); });
    EXPECT_EQ(refusal.code, INVALID_OBJECT);
  }
  // A refused stride must not leave a partly filled metric behind.
  EXPECT_TRUE(analyser.metrics.empty());
}

}  // namespace
}  // namespace qumo
