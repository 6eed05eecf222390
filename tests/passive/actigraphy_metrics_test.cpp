// Daily and hourly metrics: the bounds of each cut-point set, Kim at a wrist
// and at the lumbar spine, Crouter on 5-second epochs, steps inside the
// count epochs, wear on the y axis, totals and the records' shape.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Tests fill the analyser's series by hand through Minutes() and then run CalculateMetrics(), so
// no recording has to produce the counts. Minutes() overwrites every series and interval table it
// covers, so a test makes its own changes after that call; iSteps, location and metrics keep their
// values across it.
class ActigraphyMetrics : public ::testing::Test {
 protected:
  ActigraphyMetrics()
      : run_(testing::OpenLumbarRecording(testing::ActivityRecording({}), false)), actigraphy_(*run_->set) {
    actigraphy_.location = monitors::LeftWrist;
  }

  // One day and one hour covering every minute of `perMinute` (M x 3), with
  // the 5-second epochs and 1-second counts of the same span, all worn.
  void Minutes(const arma::mat& perMinute) {
    // At least one row is needed: m is unsigned, so m - 1 in the interval tables would wrap around
    // for an empty matrix.
    const arma::uword m = perMinute.n_rows;
    actigraphy_.countsPerMinute = perMinute;
    actigraphy_.epochDaysCountsPerMinute = 18262.0 + arma::regspace<arma::vec>(0.0, m - 1.0) / 1440.0;
    actigraphy_.secondsCountsPerMinute = 0.45 + 60.0 * arma::regspace<arma::vec>(0.0, m - 1.0);
    actigraphy_.weartime = arma::mat(m, 3, arma::fill::ones);
    // The finer series stay zero whatever perMinute holds; a test of 5-second epochs has to fill
    // them itself. Only their lengths agree: 12 epochs and 60 counts a minute.
    actigraphy_.countsPer5s = arma::mat(12 * m, 3, arma::fill::zeros);
    actigraphy_.counts = arma::mat(60 * m, 3, arma::fill::zeros);
    // Interval rows hold first and last index, both inclusive, so 2 minutes give {0, 1}, {0, 23}
    // and {0, 119} in the three series.
    actigraphy_.iDayIntervalsMinute = arma::umat{{0, m - 1}};
    actigraphy_.iHourIntervalsMinute = actigraphy_.iDayIntervalsMinute;
    actigraphy_.iDayIntervals5s = arma::umat{{0, 12 * m - 1}};
    actigraphy_.iHourIntervals5s = actigraphy_.iDayIntervals5s;
    actigraphy_.iDayIntervals = arma::umat{{0, 60 * m - 1}};
    actigraphy_.iHourIntervals = actigraphy_.iDayIntervals;
  }

  // The value of the one interval of `code` after a fresh calculation.
  double Value(int code) {
    // The search below returns the first match, so no record of an earlier calculation may stand
    // in front of the new ones.
    actigraphy_.metrics.clear();
    actigraphy_.CalculateMetrics();
    for (const Metric& metric : actigraphy_.metrics) {
      if (static_cast<int>(metric.code) == code) return metric.values(0);
    }
    ADD_FAILURE() << "no metric " << code;
    // ADD_FAILURE does not end the test; -1 equals no expected value here, so the caller's
    // comparison fails as well.
    return -1.0;
  }

  // Declared before actigraphy_, which is built from *run_->set: members are constructed in this
  // order and destroyed in reverse.
  std::unique_ptr<testing::LumbarRun> run_;
  Actigraphy actigraphy_;
};

// With y and z at zero, only the x axis can put a minute into a class.
arma::mat XCounts(const std::vector<double>& x) {
  arma::mat perMinute(x.size(), 3, arma::fill::zeros);
  perMinute.col(0) = arma::vec(x);
  return perMinute;
}

// The fixture's day and hour cover the same minutes, so both codes must give the same value.
struct CutPointCase {
  int dayCode;
  int hourCode;
  double expected;
};

TEST_F(ActigraphyMetrics, FreedsonAdultBoundsOnRoundedXCounts) {
  // Rounding comes before the bounds: 99.5 becomes 100 and joins 100 and 1951 in the second class
  // (3 minutes), while 99.4 stays with 99 in the first (2). The last case adds the upper three
  // classes, 2 + 2 + 1 = 5.
  Minutes(XCounts({99, 100, 1951, 1952, 5724, 5725, 9498, 9499, 99.5, 99.4}));
  for (const CutPointCase& c : {CutPointCase{289, 361, 2}, CutPointCase{290, 362, 3}, CutPointCase{291, 363, 2},
                                CutPointCase{292, 364, 2}, CutPointCase{293, 365, 1}, CutPointCase{294, 366, 5}}) {
    EXPECT_EQ(Value(c.dayCode), c.expected) << c.dayCode;
    EXPECT_EQ(Value(c.hourCode), c.expected) << c.hourCode;
  }
}

TEST_F(ActigraphyMetrics, ChildrenSetsAndTheirBounds) {
  Minutes(XCounts({100,  101,  149,  150,  499,  500,  799,  800,  2295, 2296, 3199, 3200,
                   3580, 3581, 3999, 4000, 4011, 4012, 6129, 6130, 7599, 7600, 8199, 8200}));
  // Within each set all cases but the last split the 24 minutes without gap or overlap, for
  // example 3 + 2 + 10 + 6 + 3. The last one sums the upper classes: 10 + 6 + 3 = 19 for Freedson,
  // 12 + 1 = 13 for Puyau.
  const std::vector<CutPointCase> cases = {
      // Freedson children.
      {300, 375, 3},
      {301, 376, 2},
      {302, 377, 10},
      {303, 378, 6},
      {304, 379, 3},
      {305, 380, 19},
      // Puyau.
      {306, 381, 7},
      {307, 382, 4},
      {308, 383, 12},
      {309, 384, 1},
      {310, 385, 13},
      // Mattocks.
      {315, 386, 1},
      {316, 387, 12},
      {317, 388, 6},
      {318, 389, 5},
      {319, 390, 11},
      // Evenson.
      {320, 391, 1},
      {321, 392, 8},
      {322, 393, 8},
      {323, 394, 7},
      {324, 395, 15},
  };
  for (const CutPointCase& c : cases) {
    EXPECT_EQ(Value(c.dayCode), c.expected) << c.dayCode;
    EXPECT_EQ(Value(c.hourCode), c.expected) << c.hourCode;
  }
}

TEST_F(ActigraphyMetrics, VectorMagnitudeSetsAndKimByPlace) {
  // Vector magnitudes 2690, 2691, 6166, 6167, 9642, 9643 and 1000.
  arma::mat perMinute = {{2690, 0, 0}, {2691, 0, 0}, {0, 6166, 0}, {0, 0, 6167},
                         {9642, 0, 0}, {9643, 0, 0}, {600, 800, 0}};
  Minutes(perMinute);
  for (const CutPointCase& c : {CutPointCase{295, 367, 2}, CutPointCase{296, 368, 2}, CutPointCase{297, 369, 2},
                                CutPointCase{298, 370, 1}, CutPointCase{299, 371, 5}}) {
    EXPECT_EQ(Value(c.dayCode), c.expected) << c.dayCode;
    EXPECT_EQ(Value(c.hourCode), c.expected) << c.hourCode;
  }
  // A single minute of magnitude 1000 moves from code 325 to 326 when only the location changes,
  // so the place must be read at each calculation.
  Minutes(arma::mat{{600, 800, 0}});
  EXPECT_EQ(Value(325), 1.0);
  EXPECT_EQ(Value(326), 0.0);
  actigraphy_.location = monitors::LumbarSpine;
  EXPECT_EQ(Value(325), 0.0);
  EXPECT_EQ(Value(396), 0.0);
  EXPECT_EQ(Value(326), 1.0);
  EXPECT_EQ(Value(397), 1.0);
}

TEST_F(ActigraphyMetrics, CrouterCountsFiveSecondEpochsAsMinutes) {
  Minutes(arma::mat(2, 3, arma::fill::zeros));
  // 24 epochs: 18 in (609, 1809], one of 100, one of 101, four of 0.
  actigraphy_.countsPer5s.col(2).head(18).fill(1000.0);
  actigraphy_.countsPer5s(18, 2) = 100.0;
  actigraphy_.countsPer5s(19, 2) = 101.0;
  // Twelve epochs make a minute: the four zeros and the 100 give 5/12, the 101 alone 1/12, and the
  // 18 epochs 1.5. The values sit in column 2, the axis this set reads.
  for (const CutPointCase& c :
       {CutPointCase{327, 398, 5.0 / 12.0}, CutPointCase{328, 399, 1.0 / 12.0}, CutPointCase{329, 400, 1.5},
        CutPointCase{330, 401, 0.0}, CutPointCase{331, 402, 1.5}}) {
    EXPECT_DOUBLE_EQ(Value(c.dayCode), c.expected) << c.dayCode;
    EXPECT_DOUBLE_EQ(Value(c.hourCode), c.expected) << c.hourCode;
  }
}

TEST_F(ActigraphyMetrics, StepsCountInsideTheCountEpochsOfEachInterval) {
  Minutes(arma::mat(1, 3, arma::fill::zeros));
  actigraphy_.iSteps = {0, 299, 300, 1000};
  // Counts 0 to 9 span samples 0 to 299 at 30 samples a count, so step 300 is already outside.
  // Below, counts 2 and 3 span samples 60 to 119, which leaves out 59 and 120.
  actigraphy_.iDayIntervals = arma::umat{{0, 9}};
  actigraphy_.iHourIntervals = arma::umat{{2, 3}};
  EXPECT_EQ(Value(356), 2.0);
  actigraphy_.iSteps = {59, 60, 119, 120};
  EXPECT_EQ(Value(374), 2.0);
}

TEST_F(ActigraphyMetrics, WearComesFromTheYAxisAndTotalsFromRoundedMinutes) {
  Minutes(arma::mat(60, 3, arma::fill::zeros));
  actigraphy_.weartime.col(1).tail(15).zeros();
  // With x never worn, reading that axis by mistake would give 0 worn minutes instead of 45.
  actigraphy_.weartime.col(0).zeros();
  EXPECT_EQ(Value(372), 45.0);
  EXPECT_EQ(Value(373), 15.0);
  EXPECT_EQ(Value(354), 45.0);
  EXPECT_EQ(Value(355), 15.0);
  // Magnitudes 5 and sqrt(3) rounded to 2: 7, not the magnitude of the sums.
  Minutes(arma::mat{{3, 4, 0}, {1, 1, 1}});
  // The axis sums 4, 5 and 1 would have a magnitude of about 6.48.
  EXPECT_EQ(Value(281), 7.0);
  EXPECT_EQ(Value(360), 7.0);
  EXPECT_EQ(Value(278), 4.0);
  EXPECT_EQ(Value(279), 5.0);
  EXPECT_EQ(Value(280), 1.0);
}

TEST_F(ActigraphyMetrics, NinetyTwoValidRecordsAtTheMiddleOfEachInterval) {
  Minutes(arma::mat(120, 3, arma::fill::value(10.0)));
  // The three tables must split at the same moment: 60 minutes are 720 epochs and 3600 counts.
  actigraphy_.iHourIntervalsMinute = arma::umat{{0, 59}, {60, 119}};
  actigraphy_.iHourIntervals5s = arma::umat{{0, 719}, {720, 1439}};
  actigraphy_.iHourIntervals = arma::umat{{0, 3599}, {3600, 7199}};
  actigraphy_.CalculateMetrics();
  ASSERT_EQ(actigraphy_.metrics.size(), 92u);
  const std::vector<int> leading = {278, 279, 280, 281, 354, 355, 357, 358, 359, 360, 372, 373, 289};
  for (std::size_t k = 0; k < leading.size(); ++k) EXPECT_EQ(static_cast<int>(actigraphy_.metrics[k].code), leading[k]);
  for (const Metric& metric : actigraphy_.metrics) {
    const bool hourly = metric.code >= 357;
    ASSERT_EQ(metric.values.n_elem, hourly ? 2u : 1u) << metric.code;
    EXPECT_EQ(arma::accu(metric.validityFlags), 0u);
    // The time is the mean of the interval's first and last minute times: 1770.45 s for the first
    // hour, 3570.45 s for the day.
    EXPECT_DOUBLE_EQ(metric.times(0), hourly ? (0.45 + 0.45 + 60.0 * 59) * 0.5 : (0.45 + 0.45 + 60.0 * 119) * 0.5);
    EXPECT_EQ(metric.algorithm, "Actigraphy");
  }
  EXPECT_EQ(actigraphy_.metrics[0].identifier, "ACGCTXA");
}

TEST_F(ActigraphyMetrics, LumbarIdentifiersAndOnesWithoutOutput) {
  Minutes(arma::mat(2, 3, arma::fill::zeros));
  actigraphy_.location = monitors::LumbarSpine;
  actigraphy_.CalculateMetrics();
  for (const Metric& metric : actigraphy_.metrics) {
    const int code = static_cast<int>(metric.code);
    const bool detailsOnly = (code >= 327 && code <= 331) || code == 356 || code == 374 || code >= 398;
    if (detailsOnly) {
      EXPECT_TRUE(metric.identifier.empty()) << code;
      EXPECT_TRUE(metric.path.empty()) << code;
    } else {
      // Must stop the test here, as back() on an empty string is undefined.
      ASSERT_FALSE(metric.identifier.empty()) << code;
      EXPECT_EQ(metric.identifier.back(), 'L') << code;
    }
  }
  EXPECT_EQ(actigraphy_.metrics[0].identifier, "ACGCTXAL");
}

TEST_F(ActigraphyMetrics, IntervalsOutsideTheirSeriesAreRefused) {
  Minutes(arma::mat(3, 3, arma::fill::zeros));
  // Three minutes hold 36 epochs, so the last valid index is 35. Minutes() is called again before
  // each further case so that only one thing is wrong at a time.
  actigraphy_.iDayIntervals5s = arma::umat{{0, 36}};
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy_.CalculateMetrics(); }).code, INVALID_OBJECT);
  Minutes(arma::mat(3, 3, arma::fill::zeros));
  // Both indices exist, but the first lies after the last.
  actigraphy_.iHourIntervalsMinute = arma::umat{{2, 1}};
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy_.CalculateMetrics(); }).code, INVALID_OBJECT);
  Minutes(arma::mat(3, 3, arma::fill::zeros));
  // Two times for three minutes; the refusal must come before any record is added, which the empty
  // list at the end shows.
  actigraphy_.secondsCountsPerMinute.zeros(2);
  actigraphy_.metrics.clear();
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy_.CalculateMetrics(); }).code, INVALID_OBJECT);
  EXPECT_TRUE(actigraphy_.metrics.empty());
}

}  // namespace
}  // namespace qumo
