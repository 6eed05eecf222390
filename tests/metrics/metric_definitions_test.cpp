// The built-in definition table as a metric sees it: identifiers and output
// paths by code, location, cohort and aggregation period, the fields of
// telling entries, and the table-wide counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "metrics/metric.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// One row of the key table: the four numbers that select a definition, and the identifier and path
// they must lead to. An empty identifier together with an empty path is an expectation too. It
// says that this code has no output at that location, cohort or period, not that the row is
// incomplete.
struct KeyCase {
  int code;
  int location;
  int cohort;
  int aggregationPeriod;
  const char* identifier;
  const char* path;

  // GoogleTest prints a parameter through this operator when a case fails. Without it the struct
  // would appear as raw bytes, and the failing row would have to be found by its index.
  friend std::ostream& operator<<(std::ostream& out, const KeyCase& c) {
    return out << "code " << c.code << " location " << c.location << " cohort " << c.cohort << " period "
               << c.aggregationPeriod;
  }
};

// Builds a metric from all four keys, which the two-argument constructor cannot take. It starts at
// code 0, a valid entry with an empty name, and sets the wanted code last, when location, cohort
// and period are already in place. The identifier and path that the callers read therefore come
// from a metric holding the complete key.
Metric KeyedMetric(int code, int location, int cohort, int period) {
  Metric metric(Metric::Code(0), Metric::Location(location));
  metric.SetCohort(Metric::Cohort(cohort));
  metric.SetAggregationPeriod(Metric::AggregationPeriod(period));
  metric.SetCode(Metric::Code(code));
  return metric;
}

class IdentifierAndPath : public ::testing::TestWithParam<KeyCase> {};

// The order field is compared in rows without an identifier as well. Code 2 at location 0 has an
// empty identifier and path, yet its order must still be 2, so a missing output does not mean that
// the code was refused.
TEST_P(IdentifierAndPath, FollowFromTheKeys) {
  const KeyCase& c = GetParam();
  const Metric metric = KeyedMetric(c.code, c.location, c.cohort, c.aggregationPeriod);
  EXPECT_EQ(metric.identifier, c.identifier);
  EXPECT_EQ(metric.path, c.path);
  EXPECT_EQ(metric.order, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    CodeRanges, IdentifierAndPath,
    ::testing::Values(
        KeyCase{1, 0, 0, 0, "D", "/Measures/Duration"}, KeyCase{1, 24, 1, 1, "D", "/Measures/Duration"},
        // rotation: one identifier for the feet, one for the wrists
        KeyCase{2, 0, 0, 0, "", ""}, KeyCase{2, 7, 0, 0, "RTFAMP", "/Measures/Rotation/Rotation Amplitude"},
        KeyCase{2, 20, 0, 0, "RTWAMP", "/Measures/Rotation/Rotation Amplitude"},
        KeyCase{3, 6, 0, 0, "RTFRMP", "/Measures/Rotation/Rotation Rate Amplitude"},
        KeyCase{4, 21, 0, 0, "RTWINT", "/Measures/Rotation/Rotation Intervals"}, KeyCase{4, 24, 0, 0, "", ""},
        KeyCase{5, 6, 0, 0, "", ""},
        // leg agility and heel to shin: feet only
        KeyCase{6, 6, 0, 0, "LLLAA", "/Measures/Heel Tapping/Amplitude"},
        KeyCase{8, 7, 0, 0, "LLHTI", "/Measures/Heel Tapping/Intervals"}, KeyCase{6, 20, 0, 0, "", ""},
        KeyCase{68, 7, 0, 0, "HSPAR", "/Measures/Heel Slide/Position Peak-to-Average Ratio"},
        KeyCase{63, 24, 0, 0, "", ""},
        // turns and transitions: everywhere
        KeyCase{13, 0, 0, 0, "TRNNOS", "/Measures/Turn Analysis/No. Steps"},
        KeyCase{27, 3, 0, 0, "TD", "/Measures/Turns/Duration"}, KeyCase{34, 0, 0, 0, "", ""},
        KeyCase{42, 0, 0, 0, "TUGD", "/Measures/TUG Duration"},
        KeyCase{36, 5, 0, 0, "SSTLA", "/Measures/Sit to Stand/Lean Angle"},
        // tremor: site code between "TR" and the stem
        KeyCase{43, 6, 0, 0, "TRLFPMP", "/Measures/Tremor/Left Foot/Position Amplitude"}, KeyCase{43, 0, 0, 0, "", ""},
        KeyCase{46, 25, 0, 0, "TRSTDTC", "/Measures/Tremor/Sternum/Tremor Detected"},
        KeyCase{50, 24, 0, 0, "TRLUINC", "/Measures/Tremor/Lumbar Spine/Inaction Tremor Detected"},
        KeyCase{45, 21, 0, 0, "TRRWFRQ", "/Measures/Tremor/Right Wrist/Frequency"}, KeyCase{47, 6, 0, 0, "", ""},
        // finger tests: wrists only
        KeyCase{51, 20, 0, 0, "FTRRMS", "/Measures/Finger Tapping/Rotation Rate Root Mean Square"},
        KeyCase{51, 6, 0, 0, "", ""},
        KeyCase{62, 21, 0, 0, "FNPPAR", "/Measures/Finger to Nose/Position Peak-to-Average Ratio"},
        KeyCase{70, 0, 0, 0, "", ""}, KeyCase{90, 4, 0, 0, "", ""},
        // sway
        KeyCase{95, 24, 0, 0, "SWMAAXL", "/Measures/Postural Sway/Lumbar Spine/Orientation/Ellipse Major Axis"},
        KeyCase{95, 25, 0, 0, "SWMAAXS", "/Measures/Postural Sway/Sternum/Orientation/Ellipse Major Axis"},
        KeyCase{95, 0, 0, 0, "", ""}, KeyCase{120, 24, 0, 0, "", ""},
        KeyCase{143, 25, 0, 0, "SWTRMSS", "/Measures/Postural Sway/Sternum/Orientation/Trend RMSE - Sagittal"},
        KeyCase{145, 24, 0, 0, "PSAN95ER1", "/Measures/Postural Sway/Lumbar Spine/Angles/95% Ellipse Axis 1 Radius"},
        KeyCase{145, 25, 0, 0, "PSAN95ER1S", "/Measures/Postural Sway/Sternum/Angles/95% Ellipse Axis 1 Radius"},
        KeyCase{176, 24, 0, 0, "PSACSFD", "/Measures/Postural Sway/Lumbar Spine/Acc/Frequency Dispersion (Sagittal)"},
        // gait
        KeyCase{186, 1, 0, 0, "GAS", "/Measures/Gait/Ankles/Stance Proportion"}, KeyCase{179, 1, 0, 0, "", ""},
        KeyCase{205, 0, 0, 0, "GLLN", "/Measures/Gait/Lower Limb/N"},
        KeyCase{233, 2, 0, 0, "GLLWD", "/Measures/Gait/Lower Limb/Walk Distance"}, KeyCase{240, 1, 0, 0, "", ""},
        // joint range of motion, with its exceptions
        KeyCase{241, 29, 0, 0, "GRARM", "/Measures/Gait/Joint/Ankle/Rotation/Minimum"},
        KeyCase{241, 36, 0, 0, "GRBEM", "/Measures/Gait/Joint/Back/Rotation/Minimum"},
        KeyCase{242, 36, 0, 0, "GRBRX", "/Measures/Gait/Joint/Back/Rotation/Maximum"},
        KeyCase{249, 35, 0, 0, "GRNROM", "/Measures/Gait/Joint/Neck/Abduction/ROM"},
        KeyCase{248, 35, 0, 0, "GRNAX", "/Measures/Gait/Joint/Neck/Abduction/Maximum"},
        KeyCase{244, 34, 0, 0, "GRWFM", "/Measures/Gait/Joint/Wrist/Flexion/Minimum"},
        KeyCase{245, 30, 0, 0, "GRKFX", "/Measures/Gait/Joint/Knee/Flexion/Maximum"},
        KeyCase{243, 33, 0, 0, "GRERROM", "/Measures/Gait/Joint/Elbow/Rotation/ROM"}, KeyCase{241, 34, 0, 0, "", ""},
        KeyCase{247, 33, 0, 0, "", ""}, KeyCase{241, 24, 0, 0, "", ""},
        KeyCase{253, 24, 0, 0, "GLCROM", "/Measures/Gait/Lumbar/Coronal Range of Motion"},
        KeyCase{260, 25, 0, 0, "GTTROM", "/Measures/Gait/Trunk/Transverse Range of Motion"},
        KeyCase{257, 0, 0, 0, "", ""}, KeyCase{261, 0, 0, 0, "GULMV", "/Measures/Gait/Upper Limb/Maximum Velocity"},
        KeyCase{264, 0, 0, 0, "", ""},
        KeyCase{265, 0, 0, 0, "APAD", "/Measures/Anticipatory Postural Adjustment/APA Duration"},
        // head-movement test
        KeyCase{270, 25, 0, 0, "TBISSXM", "/Measures/mTBI/Sternum Sagittal Maximum Velocity"},
        KeyCase{270, 26, 0, 0, "TBIFSXV", "/Measures/mTBI/Forehead Sagittal Maximum Velocity"},
        KeyCase{270, 35, 0, 0, "TBINSXV", "/Measures/mTBI/Neck Sagittal Maximum Velocity"},
        KeyCase{270, 24, 0, 0, "", ""},
        KeyCase{274, 24, 0, 0, "TBILMLMX", "/Measures/mTBI/Lumbar ML Sway Angle Maxima"},
        KeyCase{275, 25, 0, 0, "TBISMLMN", "/Measures/mTBI/Sternum ML Sway Angle Minima"},
        KeyCase{276, 26, 0, 0, "TBIHNTUD", "/Measures/mTBI/Head Number of Turn Cycles"},
        KeyCase{277, 26, 0, 0, "TBIHNTSS", "/Measures/mTBI/Head Number of Turn Cycles"}, KeyCase{277, 25, 0, 0, "", ""},
        // actigraphy: "L" at the lumbar spine, with the lumbar gaps
        KeyCase{278, 24, 0, 0, "ACGCTXAL", "/Measures/Actigraphy/Lumbar/Counts x-Axis"},
        KeyCase{278, 0, 0, 0, "ACGCTXA", "/Measures/Actigraphy/Counts x-Axis"},
        KeyCase{289, 24, 0, 0, "ACGFASCL", "/Measures/Actigraphy/Lumbar/Freedson Adult Sedentary Counts"},
        KeyCase{311, 0, 0, 0, "", ""}, KeyCase{327, 24, 0, 0, "", ""},
        KeyCase{327, 20, 0, 0, "ACGCASC", "/Measures/Actigraphy/Crouter Adolescent Sedentary Counts"},
        KeyCase{354, 24, 0, 0, "ADWRTML", "/Measures/Actigraphy/Lumbar/Wear Time"}, KeyCase{356, 24, 0, 0, "", ""},
        KeyCase{356, 0, 0, 0, "ADSTEPS", "/Measures/Actigraphy/Step Count"},
        KeyCase{372, 24, 0, 0, "AHWRTML", "/Measures/Actigraphy/Lumbar/Hourly Wear Time"},
        KeyCase{374, 24, 0, 0, "", ""},
        KeyCase{402, 20, 0, 0, "ACGHCAMVPA", "/Measures/Actigraphy/Hourly Crouter Adolescent MVPA"},
        // daily-life lumbar: cohort and aggregation letters
        KeyCase{403, 0, 0, 0, "LPMWDASHR", "/Measures/LumbarPassive/Walking duration recording, healthy"},
        KeyCase{403, 24, 1, 1, "LPMWDASID", "/Measures/LumbarPassive/Walking duration daily, therapeutic indications"},
        KeyCase{403, 7, 1, 0, "LPMWDASIR",
                "/Measures/LumbarPassive/Walking duration recording, therapeutic indications"},
        KeyCase{403, 0, 0, 2, "", ""}, KeyCase{403, 0, 2, 0, "", ""},
        KeyCase{428, 24, 0, 1, "LPMNWB60HD", "/Measures/LumbarPassive/Number of walking bouts > 60s daily, healthy"},
        // passive summaries
        KeyCase{433, 0, 0, 0, "APSV95C", "/Measures/Gait/Ankles/SV95C"},
        KeyCase{435, 0, 0, 0, "GAN", "/Measures/Gait/Ankles/N"},
        KeyCase{442, 0, 0, 0, "GFN", "/Measures/Passive/Foot/Number of Valid Strides"},
        KeyCase{443, 0, 0, 0, "FPHWD", "/Measures/Passive/Foot/Walk Distance"}));

// The fields expected for one code at one location. NaN in a limit or tolerance means that the
// table sets none, and a decimalPrecision of -1 is the value a metric has when its entry sets no
// precision. The group member is compared with the metric's algorithm field. Cohort and
// aggregation period are not part of the row, so they keep the values the constructor gives them.
struct FieldCase {
  int code;
  int location;
  const char* name;
  const char* group;
  const char* units;
  const char* unitsLaTeX;
  int decimalPrecision;
  double lowerLimit, upperLimit, lowerTolerance, upperTolerance;
  bool nonNegative;

  friend std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << "code " << c.code << " location " << c.location;
  }
};

using qumo::testing::ExpectNear;
using qumo::testing::kNaN;

class DefinitionFields : public ::testing::TestWithParam<FieldCase> {};

// Checks the text fields and precision directly and sends the four limits through a helper,
// because many of them are expected to be NaN. NaN compares unequal even to itself, so a plain
// EXPECT_EQ would fail on a correct entry.
TEST_P(DefinitionFields, MatchTheTable) {
  const FieldCase& c = GetParam();
  const Metric metric(Metric::Code(c.code), Metric::Location(c.location));
  EXPECT_EQ(metric.name, c.name);
  EXPECT_EQ(metric.algorithm, c.group);
  EXPECT_EQ(metric.units, c.units);
  EXPECT_EQ(metric.unitsLaTeX, c.unitsLaTeX);
  EXPECT_EQ(metric.decimalPrecision, c.decimalPrecision);
  // Each limit travels with its name because the loop sees just the numbers. Keep the three parts
  // of an entry in step: a name beside the wrong member would misdirect whoever reads the failure.
  const std::tuple<const char*, double, double> limits[] = {
      {"lowerLimit", metric.lowerLimit, c.lowerLimit},
      {"upperLimit", metric.upperLimit, c.upperLimit},
      {"lowerTolerance", metric.lowerTolerance, c.lowerTolerance},
      {"upperTolerance", metric.upperTolerance, c.upperTolerance},
  };
  for (const auto& [what, actual, expected] : limits) {
    // Adds the field name to a failure raised inside the helper, where the message alone could not
    // tell which of the four limits was off.
    SCOPED_TRACE(what);
    // The tolerance of zero is deliberate: these are table constants, not computed results, so
    // there is no rounding to allow for.
    ExpectNear(actual, expected, 0.0);
  }
  EXPECT_EQ(metric.nonNegative, c.nonNegative);
}

// Stands in the table as an upper limit that no finite value can exceed. It is still an ordinary
// finite number, so unlike NaN it counts as a limit that is set, as for code 205.
constexpr double kLargest = std::numeric_limits<double>::max();

// Code 2 shows how far location reaches into an entry: at 0 it has no limits and precision -1, at
// 7 it has 8 to 25 and precision 1, at 21 it has 50 to 200. Name, units and group stay the same
// throughout. An entry can also carry limits where it has no identifier, as code 43 does at
// location 0 with 0 to 0.2 and precision 3. Unit strings are compared character by character, so
// plain and LaTeX forms must be edited separately.
INSTANTIATE_TEST_SUITE_P(
    TellingEntries, DefinitionFields,
    ::testing::Values(
        FieldCase{0, 0, "", "", "", "", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{1, 0, "Duration", "Common", "s", "s", -1, 0, 30, kNaN, kNaN, true},
        FieldCase{2, 0, "Rotation Amplitude", "Rotation Analysis", "degrees", "$\\degree$", -1, kNaN, kNaN, kNaN, kNaN,
                  true},
        FieldCase{2, 7, "Rotation Amplitude", "Rotation Analysis", "degrees", "$\\degree$", 1, 8, 25, kNaN, kNaN, true},
        FieldCase{2, 21, "Rotation Amplitude", "Rotation Analysis", "degrees", "$\\degree$", 1, 50, 200, kNaN, kNaN,
                  true},
        FieldCase{3, 6, "Rotation Rate Amplitude", "Rotation Analysis", "degrees/s", "$\\degree$/s", 0, 150, 600, kNaN,
                  kNaN, true},
        FieldCase{4, 20, "Rotation Intervals", "Rotation Analysis", "s", "s", 2, 0.3, 1.2, kNaN, kNaN, true},
        FieldCase{5, 6, "Average Translational Variation", "Rotation Analysis", "m", "\\degree", 4, 0, 0.01, kNaN, kNaN,
                  true},
        FieldCase{5, 21, "Average Translational Variation", "Rotation Analysis", "m", "\\degree", 3, 0, 0.05, kNaN,
                  kNaN, true},
        FieldCase{5, 24, "Average Translational Variation", "Rotation Analysis", "m", "\\degree", -1, kNaN, kNaN, kNaN,
                  kNaN, true},
        FieldCase{12, 0, "Turn Angle", "Turn Analysis", "degrees", "\\degree", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{20, 0, "Turn Direction", "Turn Analysis", "0=CW,1=CCW", "0=CW,1=CCW", -1, 0, 1, kNaN, kNaN, false},
        FieldCase{22, 0, "Turn Angle Per Step Max", "Turn Analysis", "degrees", "$\\degree$", -1, 0, 200, kNaN, kNaN,
                  false},
        FieldCase{43, 0, "Position Amplitude", "Tremor Analysis", "cm", "cm", 3, 0, 0.2, kNaN, kNaN, true},
        FieldCase{46, 25, "Tremor Detected", "Tremor Analysis", "N.A.", "N.A.", 0, 0, 100, kNaN, kNaN, true},
        FieldCase{87, 0, "Gyroscope x Variance Explained", "Coordination Analysis", "Percent", "\\%", -1, 0, 100, kNaN,
                  kNaN, false},
        FieldCase{108, 24, "Cartesian Jerk", "Sway", "degrees^2/s^5", "$\\degree^2$/s$^5$", 0, 0, 50000, kNaN, kNaN,
                  true},
        // Twice the stride rate: steps, not strides, per minute.
        FieldCase{180, 0, "Step Cadence", "Gait", "steps/min", "steps/min", -1, 0, 200, kNaN, kNaN, true},
        FieldCase{209, 0, "Step Cadence", "Gait", "steps/min", "steps/min", -1, 0, 200, kNaN, kNaN, true},
        FieldCase{147, 24, "Angle Ellipse Rotation Legacy", "Sway", "radians", "rads", -1, 0, 100, kNaN, kNaN, true},
        FieldCase{154, 24, "Acceleration Ellipse Rotation Legacy", "Sway", "radians", "radians", -1, 0, 100, kNaN, kNaN,
                  true},
        FieldCase{155, 25, "Acceleration Ellipse Area Legacy", "Sway", "m^2/s^4", "m$^2$/s$^4$", -1, 0, 100, kNaN, kNaN,
                  true},
        FieldCase{184, 0, "Swing Duration", "Gait", "s", "s", -1, 0, 1, 0.05, 4, true},
        FieldCase{186, 0, "Stance Proportion", "Gait", "%", "\\%", -1, 40, 80, 20, 90, true},
        FieldCase{195, 0, "Lateral Step Deviation", "Gait", "cm", "cm", -1, -10, 10, -20, 20, false},
        FieldCase{205, 0, "No. Valid Stride Pairs", "Gait", "No.", "No.", -1, 0, kLargest, kNaN, kNaN, true},
        FieldCase{241, 29, "Minimum Rotation Angle", "Gait Range of Motion", "degrees", "$\\degree$", -1, -360, 360,
                  kNaN, kNaN, false},
        FieldCase{261, 0, "Arm Swing Maximum Rate", "Gait Range of Motion", "degrees/s", "$\\degree$/s", -1, 0, 45, 0,
                  600, true},
        FieldCase{268, 0, "Maximum AP Acceleration", "APA", "m/s^2", "m/s$^2$", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{276, 26, "Number of Turn Cycles", "MTBI", "No.", "No.", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{289, 0, "Freedson Adult Sedentary Counts", "Actigraphy", "min/day", "min/day", 0, 0, 1440, kNaN, kNaN,
                  true},
        FieldCase{355, 24, "Nonwear Time", "Actigraphy", "min/day", "", -1, kNaN, kNaN, kNaN, kNaN, false},
        FieldCase{373, 24, "Hourly Nonwear Time", "Actigraphy", "min/hr", "min/hr", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{375, 0, "Hourly Freedson Children Sedentary Counts", "Actigraphy", "min/hr", "min/hr", 0, 0, 60, kNaN,
                  kNaN, true},
        FieldCase{403, 0, "MOBILISED_WALK_DURATION_ALL_SUM", "LumbarPassive", "", "", -1, kNaN, kNaN, kNaN, kNaN,
                  false},
        FieldCase{434, 0, "Percent Walk Time", "Passive", "\\%", "\\%", -1, kNaN, kNaN, kNaN, kNaN, true},
        FieldCase{436, 0, "Wear Time", "Passive", "", "", -1, kNaN, kNaN, kNaN, kNaN, false},
        FieldCase{443, 0, "Walk distance", "Passive", "", "", -1, kNaN, kNaN, kNaN, kNaN, false}));

// Descriptions are compared in full, punctuation included, so a change of wording in the table
// needs the same change here. The two empty strings, for 403 and 443, assert that these codes have
// no description.
TEST(MetricConfigure, QuotedDescriptions) {
  // The map sorts by code, so 355 is checked before 390 and 402 although it is written after them.
  // A code listed twice would keep a single entry and silently drop the other text.
  const std::map<int, std::string> quoted = {
      {1, "The duration of the trial. Any start and/or end delay periods are not included."},
      {20, "Direction of the turn expressed as clockwise (0) or counter-clockwise (1)."},
      {289, "Counts of sedentary activity according to the cut points specified by Freedson et al. (1997)."},
      {293, "Counts of very vigorous activity according to the cut points specified by Feedson et al. (1997)."},
      {299, "Counts of very vigorous activity according to the cut points specified by Freedson et al. (2011)."},
      {305,
       "Counts of moderate to vigorous activity according to the cut points specified by Freedson et al. "
       "(2005)."},
      {326, "Counts of Non-sedentary activity according to the cut points specified by Kim et al. (2014)"},
      {337, "Counts of moderate activity according to the cut points specified by Trost et al. (2011)."},
      {390, "Counts of vigorous activity according to the cut points specified by Mattocks et al. (2007)."},
      {402,
       "Counts of moderate to vigorous activity according to the cut points specified by Crouter et al. "
       "(2015)"},
      {355, "Minutes not worn calculated using default parameters from Choi et al. (2011)."},
      {433, "Stride Velocity 95th percentile"},
      {403, ""},
      {443, ""},
  };
  for (const auto& [code, text] : quoted) {
    EXPECT_EQ(Metric(Metric::Code(code), Metric::Location(0)).description, text) << "code " << code;
  }
}

// The ranges join without gap or overlap from 1 to 443, each first code being one more than the
// last code before it. The test does not check that joining itself, so a range shortened by
// mistake would leave codes untested without a failure. A new code at the end needs the last range
// extended.
TEST(MetricConfigure, GroupsCoverContiguousCodeRanges) {
  const std::vector<std::tuple<int, int, std::string>> groups = {{1, 1, "Common"},
                                                                 {2, 5, "Rotation Analysis"},
                                                                 {6, 8, "Leg Agility"},
                                                                 {9, 31, "Turn Analysis"},
                                                                 {32, 42, "Postural Transitions"},
                                                                 {43, 50, "Tremor Analysis"},
                                                                 {51, 56, "Finger Tap Analysis"},
                                                                 {57, 62, "Finger To Nose Analysis"},
                                                                 {63, 68, "Heel-to-Shin Analysis"},
                                                                 {69, 86, "General Analysis"},
                                                                 {87, 94, "Coordination Analysis"},
                                                                 {95, 176, "Sway"},
                                                                 {177, 240, "Gait"},
                                                                 {241, 264, "Gait Range of Motion"},
                                                                 {265, 269, "APA"},
                                                                 {270, 277, "MTBI"},
                                                                 {278, 402, "Actigraphy"},
                                                                 {403, 428, "LumbarPassive"},
                                                                 {429, 443, "Passive"}};
  for (const auto& [first, last, group] : groups) {
    for (int code = first; code <= last; ++code) {
      // Location 0 is enough here, because name, group and order are set even where the code has
      // no identifier. Code 2 is such a case.
      const Metric metric(Metric::Code(code), Metric::Location(0));
      EXPECT_EQ(metric.algorithm, group) << "code " << code;
      EXPECT_FALSE(metric.name.empty()) << "code " << code;
      EXPECT_EQ(metric.order, code);
    }
  }
}

// A refused code does not roll the metric back. The new key is stored, the fields are cleared, and
// then the exception leaves Configure(), so a caller that catches it holds a blank metric with the
// bad code and not the earlier one. The values tried lie on both sides of the valid range: 444 is
// the first past the end, and -1 is below zero.
TEST(MetricConfigure, CodeAboveTheTableIsRefusedAfterTheReset) {
  for (int code : {444, 1000, -1}) {
    Metric metric(Metric::Code(1), Metric::Location(0));
    // A marker that no definition would produce. Finding the path empty afterwards proves that the
    // refused call cleared it, since the caller wrote this value after the metric was built.
    metric.path = "/kept?";
    const Message message = testing::ThrownMessage([&] { metric.SetCode(Metric::Code(code)); });
    EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY) << code;
    EXPECT_EQ(message.origination, "qumo::Metric::Configure()");
    EXPECT_EQ(message.specificMessage, "Impossible case encountered in metrics.");
    EXPECT_EQ(GetMetricCodeInteger(metric.code), code) << "the new key stays stored";
    EXPECT_TRUE(metric.name.empty());
    EXPECT_TRUE(metric.path.empty());
    // An accepted code always copies itself into order, so 0 here shows that the call stopped
    // before that step, for 444 as well as for -1.
    EXPECT_EQ(metric.order, 0);
    EXPECT_EQ(metric.decimalPrecision, -1);
    // Code 1 had this flag true, and the entry of code 0 has it true as well. False is therefore
    // the reset value itself, not a leftover and not a fallback to entry 0.
    EXPECT_FALSE(metric.nonNegative);
    EXPECT_TRUE(std::isnan(metric.lowerLimit));
    EXPECT_TRUE(std::isnan(metric.upperTolerance));
  }
  // The constructor refuses a bad code just as SetCode() does, so no object comes into being
  // there. It also fixes kCodeEnd as an exclusive bound: the last valid code is one below it.
  EXPECT_EQ(testing::ThrownMessage([] { Metric(Metric::Code(Metric::kCodeEnd), Metric::Location(0)); }).code,
            UNDEVELOPED_FUNCTIONALITY);
}

// Guards against values of an earlier key leaking into a later one. The same object is moved from
// a rich entry to a sparse one, then from a location with limits to one without, and the fields
// that the new entry leaves out must be back at their defaults.
TEST(MetricConfigure, ResetsEveryFieldItSetsAndEmptiesThePath) {
  Metric metric(Metric::Code(186), Metric::Location(1));
  ASSERT_EQ(metric.path, "/Measures/Gait/Ankles/Stance Proportion");
  // Calling Configure() directly leaves the identifier in place but empties the path, which the
  // constructor had filled for the same keys. Code that needs the path must therefore not end on a
  // bare Configure() call; the constructor and SetCode() do leave it filled.
  metric.Configure();
  EXPECT_TRUE(metric.path.empty());
  EXPECT_EQ(metric.identifier, "GAS");

  // From a code with tolerances and precision to one with neither.
  metric.SetCode(Metric::Code(403));
  // Code 186 had limits of 40 and 80 and tolerances of 20 and 90, and was marked non-negative.
  // Code 403 sets none of these, so NaN and false can come from the reset alone.
  EXPECT_TRUE(std::isnan(metric.lowerTolerance));
  EXPECT_TRUE(std::isnan(metric.lowerLimit));
  EXPECT_TRUE(metric.units.empty());
  EXPECT_TRUE(metric.description.empty());
  EXPECT_FALSE(metric.nonNegative);
  metric.SetCode(Metric::Code(2));
  // A change of location reworks the entry without the code being set again: precision goes to 1
  // at location 6 and returns to -1 at location 0.
  metric.SetLocation(Metric::Location(6));
  EXPECT_EQ(metric.decimalPrecision, 1);
  metric.SetLocation(Metric::Location(0));
  EXPECT_EQ(metric.decimalPrecision, -1);
  EXPECT_TRUE(std::isnan(metric.upperLimit));
}

TEST(MetricConfigure, AlgorithmVersionChangesNothing) {
  Metric metric(Metric::Code(289), Metric::Location(24));
  const Metric before = metric;
  metric.SetAlgorithmVersion(Metric::AlgorithmVersion(7));
  EXPECT_EQ(metric.identifier, before.identifier);
  EXPECT_EQ(metric.path, before.path);
  EXPECT_EQ(metric.name, before.name);
  EXPECT_EQ(metric.decimalPrecision, before.decimalPrecision);
  // This comparison needs an entry with a real upper limit at the chosen location. With a code
  // whose limit is NaN it would fail even though nothing had changed.
  EXPECT_EQ(metric.upperLimit, before.upperLimit);
  EXPECT_EQ(static_cast<int>(metric.algorithmVersion), 7);
}

// NaN breaks the ordering of a set; no limit of the table is -infinity.
double Orderable(double value) { return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value; }

// Every key combination: all codes, all metric locations, cohort and
// aggregation period 0 and 1. One row per distinct result of a code.
TEST(MetricConfigure, IdentifiersAreUniqueToACodeAndAllHaveAPath) {
  // Remembers the first code that produced each identifier, across the whole sweep, while the
  // counters below add up per code.
  std::map<std::string, int> codeOfIdentifier;
  int codesWithoutIdentifier = 0;
  int distinctRows = 0;
  int rowsWithIdentifier = 0;
  int sameEverywhere = 0;
  int varyWithLocationOnly = 0;
  // Code 0 is left out because its entry is blank. The code bound is exclusive and the location
  // bound in the next loop is inclusive, so the two loop conditions differ on purpose.
  for (int code = 1; code < Metric::kCodeEnd; ++code) {
    using Result = std::tuple<std::string, int, double, double>;
    // Collapses all key combinations of one code into its distinct outcomes. Code 2 has at least
    // three: no identifier at location 0, RTFAMP with the limits for feet, and RTWAMP with those
    // for wrists. The path is not part of a result, so two combinations that differ in the path
    // alone count as one.
    std::set<Result> results;
    std::set<Result> resultsAtCohortZero;
    bool cohortMatters = false;
    for (int location = 0; location <= Metric::kLastLocation; ++location) {
      Result first;
      for (int cohort = 0; cohort <= 1; ++cohort) {
        for (int period = 0; period <= 1; ++period) {
          const Metric metric = KeyedMetric(code, location, cohort, period);
          const Result result{metric.identifier, metric.decimalPrecision, Orderable(metric.lowerLimit),
                              Orderable(metric.upperLimit)};
          // Cohort 0 with period 0 is the first combination the inner loops reach, so the
          // reference is set before anything is compared with it. Starting either loop elsewhere
          // would compare against an empty result.
          if (cohort == 0 && period == 0) {
            first = result;
          } else {
            // The flag covers the aggregation period as well as the cohort. The reference is taken
            // anew at each location, so a difference between two locations does not set it.
            cohortMatters |= result != first;
          }
          results.insert(result);
          if (metric.identifier.empty()) {
            EXPECT_TRUE(metric.path.empty());
            // The result was already inserted, so outcomes without an identifier still count as
            // rows. Going on would enter the empty string under the first such code and then
            // report every later one as a clash.
            continue;
          }
          // Searching backwards from position 0 can match at the start of the string alone, which
          // makes this a prefix test.
          EXPECT_EQ(metric.path.rfind("/Measures/", 0), 0u) << metric.identifier << " " << metric.path;
          // An identifier already present is left untouched, and the returned iterator points to
          // the older entry. Meeting D again for code 1 at another location is fine; meeting it
          // for code 2 would compare 1 with 2 and fail.
          const auto known = codeOfIdentifier.emplace(metric.identifier, code);
          EXPECT_EQ(known.first->second, code) << metric.identifier << " belongs to two codes";
        }
      }
    }
    distinctRows += static_cast<int>(results.size());
    int withIdentifier = 0;
    for (const auto& result : results) {
      withIdentifier += !std::get<0>(result).empty();
    }
    rowsWithIdentifier += withIdentifier;
    // Comparisons are added as 0 or 1. A code with no identifier anywhere can still count as the
    // same everywhere, so these counters overlap.
    codesWithoutIdentifier += withIdentifier == 0;
    sameEverywhere += results.size() == 1;
    varyWithLocationOnly += results.size() > 1 && !cohortMatters;
  }
  // These totals describe the whole table, so adding, removing or splitting an entry means working
  // them out again. Of the 909 rows, 667 have an identifier and 242 do not.
  EXPECT_EQ(codeOfIdentifier.size(), 667u);
  EXPECT_EQ(codesWithoutIdentifier, 113);
  EXPECT_EQ(distinctRows, 909);
  // Matching the number of identifiers is a check in itself. If one identifier had different
  // limits at two locations, it would add a second row and give 668 here, while the map would stay
  // at 667.
  EXPECT_EQ(rowsWithIdentifier, 667);
  EXPECT_EQ(sameEverywhere, 202);
  // Together with the 202 codes that are the same everywhere this makes 417 of 443. The other 26
  // change with cohort or period, as many as there are codes in the LumbarPassive range from 403
  // to 428.
  EXPECT_EQ(varyWithLocationOnly, 215);
}

}  // namespace
}  // namespace qumo
