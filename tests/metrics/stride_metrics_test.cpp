// The stride-metric table of the gait analysers and the one measurement of a
// stride: every code against the definition table's names, every measure on
// a hand-made stride with closed-form values and dates under both datings,
// the checked reads that end a stage, and the series loop with its spread.
#include "metrics/stride_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kStrideTestRate = 100.0;  // Hz
// 180 / pi. The fixed signals hold angles in radians, and the measures are expected in degrees.
constexpr double kStrideTestDegrees = 57.29577951308232;
constexpr double kStrideTestFirstDay = 20000.25;
// Valid sample indices run from 0 to 399, so the value 400 used as an index in the failing cases
// is the first one past the end.
constexpr arma::uword kStrideTestSamples = 400;
// Handed to each StrideReader as the calling function; the failure tests expect it back as the
// origination of the message.
const char* const kStrideTestFunction = "qumo::StrideMetricsTest()";

// One expected row of StrideMetricCodes, together with the name a Metric takes on when it is built
// from that code and its location.
struct NamedStrideCode {
  std::int32_t code;
  StrideMeasure measure;
  const char* name;  // in the metric definition table
};

// The order counts, since the rows are compared position by position. The 27 codes run from 206 to
// 232 without a gap, and the variability (225) directly follows the deviation (224) it is computed
// from.
const std::vector<NamedStrideCode> kFeetStrideCodes{
    {206, StrideMeasure::GaitSpeed, "Gait Speed"},
    {207, StrideMeasure::StrideLength, "Stride Length"},
    {208, StrideMeasure::Cadence, "Cadence"},
    {209, StrideMeasure::StepCadence, "Step Cadence"},
    {210, StrideMeasure::StrideDuration, "Stride Duration"},
    {211, StrideMeasure::StrideDurationPrecise, "Stride Duration Precise"},
    {212, StrideMeasure::StepDuration, "Step Duration"},
    {213, StrideMeasure::SwingDuration, "Swing Duration"},
    {214, StrideMeasure::StanceDuration, "Stance Duration"},
    {215, StrideMeasure::StanceProportion, "Stance Proportion"},
    {216, StrideMeasure::DoubleSupportProportion, "Double Support Proportion"},
    {217, StrideMeasure::InitialDoubleSupportProportion, "Initial Double Support Proportion"},
    {218, StrideMeasure::SingleLimbSupportProportion, "Single Limb Support Proportion"},
    {219, StrideMeasure::TerminalDoubleSupportProportion, "Terminal Double Support Proportion"},
    {220, StrideMeasure::SwingProportion, "Swing Proportion"},
    {221, StrideMeasure::InitialMidSwingProportion, "Initial+Mid Swing Proportion"},
    {222, StrideMeasure::TerminalSwingProportion, "Terminal Swing Proportion"},
    {223, StrideMeasure::ElevationAtMidswing, "Elevation at Midswing"},
    {224, StrideMeasure::LateralStepDeviation, "Lateral Step Deviation"},
    {225, StrideMeasure::LateralStepVariability, "Lateral Step Standard Deviation"},
    {226, StrideMeasure::LateralSwingMaximum, "Lateral Swing Maximum"},
    {227, StrideMeasure::MaximumPitch, "Maximum Pitch"},
    {228, StrideMeasure::PitchAtToeOff, "Pitch at Toe Off"},
    {229, StrideMeasure::PitchAtMidSwing, "Pitch at Mid Swing"},
    {230, StrideMeasure::PitchAtInitialContact, "Pitch at Initial Contact"},
    {231, StrideMeasure::PositivePitchAtInitialContact, "Positive Pitch at Initial Contact"},
    {232, StrideMeasure::ToeOutAngle, "Toe Out Angle"},
};

// The 25 codes run from 177 to 201 and follow the order of the feet table, but stop before the
// positive pitch and the toe-out angle. The variability has another name here than in the feet
// table, so the names cannot be shared between the two.
const std::vector<NamedStrideCode> kAnkleStrideCodes{
    {177, StrideMeasure::GaitSpeed, "Gait Speed"},
    {178, StrideMeasure::StrideLength, "Stride Length"},
    {179, StrideMeasure::Cadence, "Cadence"},
    {180, StrideMeasure::StepCadence, "Step Cadence"},
    {181, StrideMeasure::StrideDuration, "Stride Duration"},
    {182, StrideMeasure::StrideDurationPrecise, "Stride Duration Precise"},
    {183, StrideMeasure::StepDuration, "Step Duration"},
    {184, StrideMeasure::SwingDuration, "Swing Duration"},
    {185, StrideMeasure::StanceDuration, "Stance Duration"},
    {186, StrideMeasure::StanceProportion, "Stance Proportion"},
    {187, StrideMeasure::DoubleSupportProportion, "Double Support Proportion"},
    {188, StrideMeasure::InitialDoubleSupportProportion, "Initial Double Support Proportion"},
    {189, StrideMeasure::SingleLimbSupportProportion, "Single Limb Support Proportion"},
    {190, StrideMeasure::TerminalDoubleSupportProportion, "Terminal Double Support Proportion"},
    {191, StrideMeasure::SwingProportion, "Swing Proportion"},
    {192, StrideMeasure::InitialMidSwingProportion, "Initial+Mid Swing Proportion"},
    {193, StrideMeasure::TerminalSwingProportion, "Terminal Swing Proportion"},
    {194, StrideMeasure::ElevationAtMidswing, "Elevation at Midswing"},
    {195, StrideMeasure::LateralStepDeviation, "Lateral Step Deviation"},
    {196, StrideMeasure::LateralStepVariability, "Lateral Step Variability"},
    {197, StrideMeasure::LateralSwingMaximum, "Lateral Swing Maximum"},
    {198, StrideMeasure::MaximumPitch, "Maximum Pitch"},
    {199, StrideMeasure::PitchAtToeOff, "Pitch at Toe Off"},
    {200, StrideMeasure::PitchAtMidSwing, "Pitch at Mid Swing"},
    {201, StrideMeasure::PitchAtInitialContact, "Pitch at Initial Contact"},
};

TEST(StrideMetricCodes, EachLocationsCodesInTheirOrderWithTheDefinitionTableNames) {
  const std::pair<Metric::Location, const std::vector<NamedStrideCode>*> locations[] = {
      {kFeetLocation, &kFeetStrideCodes}, {kAnklesLocation, &kAnkleStrideCodes}};
  for (const auto& [location, expected] : locations) {
    SCOPED_TRACE(static_cast<int>(location));
    const std::vector<StrideMetricCode> rows = StrideMetricCodes(location);
    // Must stop the test on a mismatch, because the loop indexes the expected table with the
    // positions of the returned rows.
    ASSERT_EQ(rows.size(), expected->size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE((*expected)[i].name);
      EXPECT_EQ(rows[i].code, (*expected)[i].code);
      EXPECT_EQ(rows[i].location, location);
      EXPECT_EQ(rows[i].measure, (*expected)[i].measure);
      // The name comes from the Metric constructor and not from the row, so this line ties the
      // code table to the metric definition table: a code moved in one of them alone fails here.
      EXPECT_EQ(Metric(Metric::Code(rows[i].code), location).name, (*expected)[i].name);
    }
  }
}

// An unsupported location is answered with an empty table rather than an error, so a loop over the
// rows simply does nothing.
TEST(StrideMetricCodes, ALocationWithoutStrideMetricsHasNoRows) {
  EXPECT_TRUE(StrideMetricCodes(Metric::Location(0)).empty());
  EXPECT_TRUE(StrideMetricCodes(Metric::Location(3)).empty());
}

// The analyser's own quantities as fixed numbers; remembers which were asked
// for, so a test sees that a measure asks only for what it needs.
class FixedStrideSignals final : public StrideSignals {
 public:
  double GaitSpeed() const override { return Asked("GaitSpeed", 1.1); }
  double StrideLength() const override { return Asked("StrideLength", 1.4); }
  StanceDisplacements Displacements() const override {
    asked.insert("Displacements");
    return displacements;
  }
  // Carries its own date, which fits no sample of the hand-made stride: day 20001.5 is more than a
  // day after the first sample, while the 400 samples span 4 seconds. A date recomputed from the
  // stride would therefore show.
  StrideValue LateralSwingMaximum() const override {
    asked.insert("LateralSwingMaximum");
    return StrideValue{3.0, 20001.5, 1.9};
  }
  // Gives the sample along with the angle, because the maximum lies at no gait event: 205 falls
  // between mid-swing (200) and contact (227), and the measure is expected to be dated at 205.
  PitchSample MaximumPitch() const override {
    asked.insert("MaximumPitch");
    return PitchSample{0.5, 205};
  }
  double PitchAtToeOff() const override { return Asked("PitchAtToeOff", 0.2); }
  double PitchAtMidSwing() const override { return Asked("PitchAtMidSwing", 0.3); }
  double PitchAtInitialContact() const override { return Asked("PitchAtInitialContact", pitchAtInitialContact); }

  // d1 = (0.3, 0.4, 0) and d2 = (0.8, 0.6, 0): the middle stance lies
  // (0.8 * 0.4 - 0.6 * 0.3) / |d2| = 0.14 m off the line.
  StanceDisplacements displacements{arma::rowvec{0.3, 0.4, 0.0}, arma::rowvec{0.8, 0.6, 0.0}};
  // Negative, so that the plain and the positive pitch at initial contact have different expected
  // values. Not const, because a test replaces it with NaN.
  double pitchAtInitialContact = -0.1;
  // Mutable because the overrides that record into it are const. Names pile up over calls, so a
  // test that checks a single measure has to clear the set first.
  mutable std::set<std::string> asked;

 private:
  // Notes the name before handing out the fixed number, so a signal counts as asked for even if
  // the measure then drops the value.
  double Asked(const char* name, double value) const {
    asked.insert(name);
    return value;
  }
};

// A stride at 100 Hz: A's contact at 100, the other side's toe-off at 110
// and contact at 163, B's toe-off at 170, mid-swing at 200, contact at 227
// (127 samples, 1.27 s). B's trajectory runs from 150 to 240 and is 4 cm
// high at mid-swing (row 50).
class StrideMeasurement : public ::testing::Test {
 protected:
  // The 91 rows are samples 150 to 240 with both ends included, so mid-swing at sample 200 is row
  // 200 - 150 = 50. Column 2 is the height in metres; 0.04 there is expected back as 4.0
  // centimetres.
  StrideMeasurement() : positionOfB(arma::zeros<arma::mat>(91, 3)) { positionOfB(50, 2) = 0.04; }

  // Builds the stride anew from the current trajectory and toe-out angle, so a test has to change
  // those members before it calls this. In each group of three events the order is toe-off,
  // mid-swing, initial contact; the step sample and the first and last trajectory samples follow.
  StrideSteps Stride() const {
    return StrideSteps{StrideStep{{20, 60, 100}, 98, 80, 130}, StrideStep{{170, 200, 227}, 226, 150, 240},
                       StepEvents{110, 140, 163}, positionOfB, toeOutAngleOfA};
  }

  // The rate is a parameter so that a failing case can pass NaN while the stride itself stays
  // intact.
  StrideReader Reader(StrideDating dating, double rate = kStrideTestRate) const {
    return StrideReader(kStrideTestFunction, nullptr, nullptr, epochDays, rate, dating);
  }

  // The epoch day and time of a value dated halfway between two samples (the
  // same sample twice for a value dated at one sample).
  void ExpectDated(const StrideValue& value, int first, int second) const {
    // One sample is about 1.2e-7 days, so a tolerance of 1e-9 still tells neighbouring samples and
    // even half samples apart, while leaving room for rounding at day numbers near 20000.
    testing::ExpectNear(value.epochDay, (epochDays(first) + epochDays(second)) / 2.0, 1e-9);
    // Time counts from sample 0. A step duration dated between 163 and 227 is at (163 + 227) / 200
    // = 1.95 s.
    testing::ExpectNear(value.time, (first + second) / (2.0 * kStrideTestRate), 1e-12);
  }

  // One epoch day per sample: a day of 8 640 000 samples at 100 Hz.
  arma::vec epochDays = kStrideTestFirstDay + arma::regspace(0.0, double(kStrideTestSamples - 1)) / 8.64e6;
  arma::mat positionOfB;
  // In radians; the measure is expected as 0.1 x 57.3 = 5.73 degrees.
  double toeOutAngleOfA = 0.1;
  // Held by the fixture so that a test can change its numbers beforehand and look afterwards at
  // what was asked for.
  FixedStrideSignals signals;
};

// A value of the measurement and where it is dated: samples first and
// second, or the stride (kWholeStride) as the dating says.
constexpr int kWholeStride = -1;

struct StrideValueCase {
  StrideMeasure measure;
  double value;
  int first;
  int second;
  const char* asks;  // the one signal the measure needs, or ""
};

// Durations are sample differences over 100 Hz and proportions are percentages of the 127-sample
// stride: the stance from 100 to 170 is 70 samples, so 7000 / 127 = 55.1 %. Its parts add up, 10 +
// 53 + 7 = 70, as do the swing's, 30 + 27 = 57. The cadence counts strides per minute, 60 / 1.27 =
// 47.2, and the step cadence is twice that. The lateral swing maximum and the variability are left
// out because they do not follow the dating rules used here and have tests of their own.
const StrideValueCase kStrideValueCases[] = {
    {StrideMeasure::GaitSpeed, 1.1, kWholeStride, kWholeStride, "GaitSpeed"},
    {StrideMeasure::StrideLength, 1.4, kWholeStride, kWholeStride, "StrideLength"},
    {StrideMeasure::Cadence, 60.0 / 1.27, kWholeStride, kWholeStride, ""},
    {StrideMeasure::StepCadence, 120.0 / 1.27, kWholeStride, kWholeStride, ""},
    {StrideMeasure::StrideDuration, 1.27, kWholeStride, kWholeStride, ""},
    {StrideMeasure::StrideDurationPrecise, 1.28, kWholeStride, kWholeStride, ""},  // steps at 98 and 226
    {StrideMeasure::StepDuration, 0.64, 163, 227, ""},
    {StrideMeasure::SwingDuration, 0.57, 170, 227, ""},
    {StrideMeasure::StanceDuration, 0.70, 100, 170, ""},
    {StrideMeasure::StanceProportion, 7000.0 / 127, 100, 170, ""},
    {StrideMeasure::DoubleSupportProportion, 1700.0 / 127, kWholeStride, kWholeStride, ""},  // 10 + 7 samples
    {StrideMeasure::InitialDoubleSupportProportion, 1000.0 / 127, 100, 170, ""},
    {StrideMeasure::SingleLimbSupportProportion, 5300.0 / 127, 110, 163, ""},
    {StrideMeasure::TerminalDoubleSupportProportion, 700.0 / 127, 163, 170, ""},
    {StrideMeasure::SwingProportion, 5700.0 / 127, 170, 227, ""},
    {StrideMeasure::InitialMidSwingProportion, 3000.0 / 127, 170, 200, ""},
    {StrideMeasure::TerminalSwingProportion, 2700.0 / 127, 200, 227, ""},
    {StrideMeasure::ElevationAtMidswing, 4.0, 200, 200, ""},
    {StrideMeasure::LateralStepDeviation, 14.0, 80, 240, "Displacements"},  // A's first sample to B's last
    {StrideMeasure::MaximumPitch, 0.5 * kStrideTestDegrees, 205, 205, "MaximumPitch"},
    {StrideMeasure::PitchAtToeOff, 0.2 * kStrideTestDegrees, 170, 170, "PitchAtToeOff"},
    {StrideMeasure::PitchAtMidSwing, 0.3 * kStrideTestDegrees, 200, 200, "PitchAtMidSwing"},
    {StrideMeasure::PitchAtInitialContact, -0.1 * kStrideTestDegrees, 227, 227, "PitchAtInitialContact"},
    {StrideMeasure::PositivePitchAtInitialContact, 0.1 * kStrideTestDegrees, 227, 227, "PitchAtInitialContact"},
    {StrideMeasure::ToeOutAngle, 0.1 * kStrideTestDegrees, 150, 240, ""},  // dated through B's trajectory
};

TEST_F(StrideMeasurement, EveryMeasureOfAHandMadeStrideUnderBothDatings) {
  struct DatingCase {
    StrideDating dating;
    int first;  // samples that date a value of the whole stride
    int second;
  };
  // The middle sample of 100 and 227 is 163 (163.5 with the fraction dropped).
  const DatingCase datings[] = {{StrideDating::MiddleSample, 163, 163}, {StrideDating::MiddleOfContacts, 100, 227}};
  // The two datings differ by half a sample, 1.63 s against 100 and 227 averaged to 1.635 s. That
  // is far above the time tolerance, so mixing them up fails.
  for (const DatingCase& dating : datings) {
    const StrideReader read = Reader(dating.dating);
    for (const StrideValueCase& c : kStrideValueCases) {
      SCOPED_TRACE(::testing::Message() << "measure " << static_cast<int>(c.measure) << " dating "
                                        << static_cast<int>(dating.dating));
      // The fixture lives through the whole double loop; without this the set would still hold the
      // names asked for by earlier measures.
      signals.asked.clear();
      const StrideValue value = MeasureStride(c.measure, Stride(), signals, read);
      testing::ExpectNear(value.value, c.value, 1e-12);
      // Values of the whole stride follow the reader's dating, so their expected samples come from
      // the outer case.
      if (c.first == kWholeStride) {
        ExpectDated(value, dating.first, dating.second);
      } else {
        // Values tied to an event or a phase have fixed samples, and the same date is expected in
        // both passes of the outer loop.
        ExpectDated(value, c.first, c.second);
      }
      const std::set<std::string> asks =
          std::string(c.asks).empty() ? std::set<std::string>{} : std::set<std::string>{c.asks};
      // Compares the whole set, so a measure fails both when it skips its signal and when it asks
      // for an extra one. The event-based measures must leave the set empty.
      EXPECT_EQ(signals.asked, asks);
    }
  }
}

// Exact comparisons, since the analyser's value, day and time have to come through unchanged: no
// conversion from metres to centimetres and no date taken from the epoch days, although the reader
// is set to a dating.
TEST_F(StrideMeasurement, TheLateralSwingMaximumKeepsTheAnalysersOwnDate) {
  const StrideValue value =
      MeasureStride(StrideMeasure::LateralSwingMaximum, Stride(), signals, Reader(StrideDating::MiddleSample));
  EXPECT_EQ(value.value, 3.0);
  EXPECT_EQ(value.epochDay, 20001.5);
  EXPECT_EQ(value.time, 1.9);
}

TEST_F(StrideMeasurement, MissingAnglesStayMissingAndAreStillDated) {
  // Both angles have to be set before Stride() and MeasureStride run, as those read the fixture's
  // members at the time of the call.
  toeOutAngleOfA = arma::datum::nan;
  signals.pitchAtInitialContact = arma::datum::nan;
  const StrideReader read = Reader(StrideDating::MiddleOfContacts);
  const StrideValue toeOut = MeasureStride(StrideMeasure::ToeOutAngle, Stride(), signals, read);
  EXPECT_TRUE(std::isnan(toeOut.value));
  ExpectDated(toeOut, 150, 240);
  // Turning the pitch positive must not turn NaN into a number: -0.1 is expected as 0.1 in the
  // value table, but a missing angle has to stay missing. The date still comes from the contact at
  // 227.
  const StrideValue positive = MeasureStride(StrideMeasure::PositivePitchAtInitialContact, Stride(), signals, read);
  EXPECT_TRUE(std::isnan(positive.value));
  ExpectDated(positive, 227, 227);
}

// The sign comes from the horizontal cross product d2x * d1y - d2y * d1x, and the result is
// converted from metres to centimetres. Vectors of two and of three elements are both accepted.
// Without movement the result is 0 and not the NaN of a division by zero length. In the last case
// the vertical part of d1 lengthens the result, whereas the -0.5 in d2 leaves it alone.
TEST(LateralStepDeviationOf, SignedDistanceOfTheMiddleStanceFromTheLine) {
  struct DeviationCase {
    arma::rowvec toMiddleStance;
    arma::rowvec toEnd;
    double centimetres;
  };
  const DeviationCase cases[] = {
      // (0.8 * 0.4 - 0.6 * 0.3) / |(0.8, 0.6)| m.
      {{0.3, 0.4}, {0.8, 0.6}, 14.0},
      // The other side of the line: (0.8 * 0.2 - 0.6 * 0.6) / 1 m.
      {{0.6, 0.2}, {0.8, 0.6}, -20.0},
      // On the line.
      {{0.4, 0.3}, {1.6, 1.2}, 0.0},
      // No movement at all.
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0},
      // The length of d1 takes its vertical part: 14 x |(0.3, 0.4, 1.2)| / |(0.3, 0.4)| = 14 x 1.3 / 0.5.
      {{0.3, 0.4, 1.2}, {0.8, 0.6, -0.5}, 36.4},
  };
  for (const DeviationCase& c : cases) {
    SCOPED_TRACE(c.centimetres);
    testing::ExpectNear(LateralStepDeviationOf(StanceDisplacements{c.toMiddleStance, c.toEnd}), c.centimetres, 1e-12);
  }
}

// A stride made unmeasurable in one way, and the measure that meets it.
struct UnmeasurableStrideCase {
  const char* what;
  StrideMeasure measure;
  // Changes a stride that was built correctly, so each case has one defect, named by its label.
  std::function<void(StrideSteps&)> damage;
  // Passed to the reader; NaN stands for a missing sample rate.
  double rate;
};

// Every case must end in the same message code, with the name given to the reader as origination.
// This shows that the bad index or duration was met by a checked read and did not surface as a
// plain Armadillo bounds error or as an infinite or negative value.
TEST_F(StrideMeasurement, ACheckedReadThatFailsEndsTheStageWithACodedMessage) {
  // For the cases whose only defect is the sample rate.
  const auto nothing = [](StrideSteps&) {};
  // A duration has to be positive: a contact at 90 gives 90 - 100 = -10 samples and one at 100
  // gives 0, and both fail. The elevation reads row mid-swing minus trajectory start: a start at
  // 201 gives row -1, and a start at 100 gives row 100, past the last row 90. The trajectory cases
  // fail through the dating, because the first and last trajectory samples are looked up in the
  // epoch days even where the value itself could be computed.
  const UnmeasurableStrideCase cases[] = {
      {"B's contact before A's", StrideMeasure::Cadence, [](StrideSteps& s) { s.B.events.initialContact = 90; },
       kStrideTestRate},
      {"B's contact before A's", StrideMeasure::StepCadence, [](StrideSteps& s) { s.B.events.initialContact = 90; },
       kStrideTestRate},
      {"a stride of no samples", StrideMeasure::StrideDuration, [](StrideSteps& s) { s.B.events.initialContact = 100; },
       kStrideTestRate},
      {"both steps found at one sample", StrideMeasure::StrideDurationPrecise, [](StrideSteps& s) { s.B.iStep = 98; },
       kStrideTestRate},
      {"no sample rate", StrideMeasure::Cadence, nothing, arma::datum::nan},
      {"no sample rate", StrideMeasure::StrideDurationPrecise, nothing, arma::datum::nan},
      {"a contact after the last sample", StrideMeasure::StepDuration,
       [](StrideSteps& s) { s.C.initialContact = static_cast<int>(kStrideTestSamples); }, kStrideTestRate},
      {"a toe-off before the first sample", StrideMeasure::PitchAtToeOff,
       [](StrideSteps& s) { s.B.events.toeOff = -1; }, kStrideTestRate},
      {"a mid-swing before B's trajectory", StrideMeasure::ElevationAtMidswing,
       [](StrideSteps& s) { s.B.iFirst = 201; }, kStrideTestRate},
      {"a mid-swing after B's trajectory", StrideMeasure::ElevationAtMidswing, [](StrideSteps& s) { s.B.iFirst = 100; },
       kStrideTestRate},
      {"a trajectory start after the last sample", StrideMeasure::LateralStepDeviation,
       [](StrideSteps& s) { s.A.iFirst = static_cast<int>(kStrideTestSamples) + 5; }, kStrideTestRate},
      {"a trajectory end before the first sample", StrideMeasure::ToeOutAngle, [](StrideSteps& s) { s.B.iLast = -3; },
       kStrideTestRate},
  };
  for (const UnmeasurableStrideCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh stride for each case, so that the damage of one does not carry over to the next.
    StrideSteps stride = Stride();
    c.damage(stride);
    const StrideReader read = Reader(StrideDating::MiddleSample, c.rate);
    const Message message = testing::ThrownMessage([&] { MeasureStride(c.measure, stride, signals, read); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.origination, kStrideTestFunction);
  }
}

TEST_F(StrideMeasurement, ATrajectoryWithoutItsHeightColumnIsACodedMessage) {
  // With two columns there is no column 2 to read the height from, although row 50 exists. The
  // replacement has to come before Stride() is called.
  positionOfB = arma::zeros<arma::mat>(91, 2);
  EXPECT_EQ(testing::ThrownMessage([&] {
              MeasureStride(StrideMeasure::ElevationAtMidswing, Stride(), signals, Reader(StrideDating::MiddleSample));
            }).code,
            INVALID_OBJECT);
}

// A spread needs several strides, so a single one cannot supply it; AppendStrideMetrics derives it
// from the finished deviation series. The code differs from INVALID_OBJECT, which lets a caller
// tell an unsupported measure from an unusable stride.
TEST_F(StrideMeasurement, TheVariabilityIsNoPerStrideValue) {
  const Message message = testing::ThrownMessage([&] {
    MeasureStride(StrideMeasure::LateralStepVariability, Stride(), signals, Reader(StrideDating::MiddleOfContacts));
  });
  EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(message.origination, kStrideTestFunction);
  EXPECT_EQ(message.specificMessage, "Tried to calculate a foot gait metric that is not yet implemented.");
}

TEST(StrideReader, ElementReadsInsideTheMatrixOnly) {
  const arma::vec days(10, arma::fill::zeros);
  const StrideReader read(kStrideTestFunction, nullptr, nullptr, days, kStrideTestRate, StrideDating::MiddleSample);
  const arma::mat m{{1.0, 2.0}, {3.0, 4.0}};
  EXPECT_EQ(read.Element(m, 1, 0), 3.0);
  // The row is a signed int, so a row computed as a difference of samples can arrive negative and
  // has to be refused before it is used as an unsigned index. The column is unsigned and can only
  // be too large.
  const auto outside = [&](int row, arma::uword column) {
    return testing::ThrownMessage([&] { read.Element(m, row, column); }).code;
  };
  EXPECT_EQ(outside(-1, 0), INVALID_OBJECT);
  EXPECT_EQ(outside(2, 0), INVALID_OBJECT);
  EXPECT_EQ(outside(0, 2), INVALID_OBJECT);
  // An empty matrix has no element (0, 0), so even the smallest indices must fail.
  EXPECT_EQ(testing::ThrownMessage([&] { read.Element(arma::mat(), 0, 0); }).code, INVALID_OBJECT);
}

TEST(EmptyStrideSeries, MissingValuesAndValidFlagsOfTheGivenShape) {
  // The arguments are rows, then columns. Unequal numbers make a swapped shape visible in the
  // comparisons below.
  const Metric series = EmptyStrideSeries(195, kAnklesLocation, 3, 2);
  EXPECT_EQ(series.code, Metric::Code(195));
  EXPECT_EQ(series.location, kAnklesLocation);
  EXPECT_EQ(series.name, "Lateral Step Deviation");
  testing::ExpectNear(series.values, arma::mat(3, 2, arma::fill::value(arma::datum::nan)), 0.0);
  testing::ExpectNear(series.epochDays, arma::mat(3, 2, arma::fill::value(arma::datum::nan)), 0.0);
  testing::ExpectNear(series.times, arma::mat(3, 2, arma::fill::value(arma::datum::nan)), 0.0);
  // Flattened first, because arma::all of a matrix gives one result per column and not a single
  // truth value. It says nothing about the shape, which is why rows and columns are checked
  // separately.
  EXPECT_TRUE(arma::all(arma::vectorise(series.validityFlags) == 0));
  EXPECT_EQ(series.validityFlags.n_rows, 3u);
  EXPECT_EQ(series.validityFlags.n_cols, 2u);
}

// Keeps the order of the metrics, so comparing the result checks which series are there and also
// where they stand.
std::vector<std::int32_t> CodesOf(const std::vector<Metric>& metrics) {
  std::vector<std::int32_t> codes;
  for (const Metric& metric : metrics) {
    codes.push_back(metric.code);
  }
  return codes;
}

// Fills every series with row r, column c = 10 r + c, except the lateral
// step deviation, which gets `deviation`.
std::function<void(StrideMeasure, Metric&)> FillStrideSeries(const arma::mat& deviation) {
  // Captures the matrix by value, so the returned function does not depend on the caller's
  // argument staying alive.
  return [deviation](StrideMeasure measure, Metric& series) {
    // The loop bounds come from the series and not from the deviation matrix. A series without
    // rows therefore reads nothing from it, and an empty matrix will do.
    for (arma::uword r = 0; r < series.values.n_rows; ++r) {
      for (arma::uword c = 0; c < series.values.n_cols; ++c) {
        series.values(r, c) = measure == StrideMeasure::LateralStepDeviation ? deviation(r, c) : 10.0 * r + c;
        // Rows are one day and 60 seconds apart and the same in both columns, which makes the date
        // of a value combined over the rows easy to work out.
        series.epochDays(r, c) = kStrideTestFirstDay + r;
        series.times(r, c) = 60.0 * r;
      }
    }
  };
}

TEST(AppendStrideMetrics, SeriesInTableOrderWithTheDeviationSpreadAfterIt) {
  std::vector<Metric> metrics{Metric(Metric::Code(204), kAnklesLocation)};  // kept in front
  const arma::mat deviation{{1.0, -1.0}, {2.0, 0.0}, {4.0, 1.0}};
  AppendStrideMetrics(metrics, kAnklesLocation, 3, 2, FillStrideSeries(deviation));
  std::vector<std::int32_t> expected{204};
  // The range includes 196, so the spread is expected between the deviation (195) and the next
  // table entry (197), not at the end of the list.
  for (std::int32_t code = 177; code <= 201; ++code) {
    expected.push_back(code);
  }
  ASSERT_EQ(CodesOf(metrics), expected);
  // One metric was there before the call and code 196 is the 20th of the codes from 177, so it
  // sits at index 1 + (196 - 177) = 20.
  const Metric& spread = metrics[20];  // code 196
  EXPECT_EQ(spread.location, kAnklesLocation);
  // Sample deviations of {1, 2, 4} and {-1, 0, 1}.
  testing::ExpectNear(spread.values, arma::mat{{std::sqrt(7.0 / 3.0), 1.0}}, 1e-12);
  // The spread is a single row dated at the mean of its rows' times: (0 + 60 + 120) / 3 = 60 s in
  // each column.
  testing::ExpectNear(spread.times, arma::mat{{60.0, 60.0}}, 1e-12);
  // Index 1 is the first appended series, code 177. It must still hold the filled values
  // unchanged.
  testing::ExpectNear(metrics[1].values, arma::mat{{0.0, 1.0}, {10.0, 11.0}, {20.0, 21.0}}, 0.0);
}

// Three rows gave a spread in the test above and two do not. The metric is then left out of the
// list altogether instead of being added with missing values, so positions after it shift by one.
TEST(AppendStrideMetrics, NoSpreadOfTwoRows) {
  std::vector<Metric> metrics;
  AppendStrideMetrics(metrics, kFeetLocation, 2, 2, FillStrideSeries(arma::mat{{1.0, 2.0}, {3.0, 5.0}}));
  std::vector<std::int32_t> expected;
  for (std::int32_t code = 206; code <= 232; ++code) {
    if (code != 225) {
      expected.push_back(code);
    }
  }
  EXPECT_EQ(CodesOf(metrics), expected);
}

TEST(AppendStrideMetrics, NoRowsGiveEmptySeriesAndNoSpread) {
  std::vector<Metric> metrics;
  AppendStrideMetrics(metrics, kFeetLocation, 0, 2, FillStrideSeries(arma::mat()));
  // The 27 codes of the feet table without the variability.
  ASSERT_EQ(metrics.size(), 26u);
  for (const Metric& metric : metrics) {
    EXPECT_NE(metric.code, Metric::Code(225));
    EXPECT_EQ(metric.values.n_rows, 0u);
    // The series keep their two columns even without rows, so later code can still rely on the
    // column count.
    EXPECT_EQ(metric.values.n_cols, 2u);
  }
}

// The cadence is the third measure of the ankle table. The exception reaches the caller unchanged,
// and the vector holds the two series filled before it but not the one that failed, so a series
// joins the list only after its fill has succeeded. Nothing is rolled back, and a caller that
// catches the error has to expect a partly extended vector.
TEST(AppendStrideMetrics, AFailingSeriesEndsTheLoopAndKeepsTheSeriesBeforeIt) {
  std::vector<Metric> metrics;
  const auto failAtCadence = [](StrideMeasure measure, Metric&) {
    if (measure == StrideMeasure::Cadence) {
      throw std::runtime_error("cadence");
    }
  };
  EXPECT_THROW(AppendStrideMetrics(metrics, kAnklesLocation, 1, 2, failAtCadence), std::runtime_error);
  EXPECT_EQ(CodesOf(metrics), (std::vector<std::int32_t>{177, 178}));
}

}  // namespace
}  // namespace qumo
