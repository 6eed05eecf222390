// Cadence: zero crossings, residue runs, per-second step frequencies, the
// contact chain's lengths and groups, and the stage's handling of sequences
// it cannot analyse.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"

namespace qumo {
namespace {

// Checks the step-cadence stage at two levels. The static helpers, which turn residues and contact
// times into indices and frequencies, get small hand-made vectors with expected results worked out
// by hand. The instance tests open a simulated day, run the stage on it and look at the gait
// sequences, the log and the details file. A test that reads the details file closes the run first
// and only then opens the file, while the analyser's in-memory results stay usable for comparison.
const std::string kCadenceGroup = "/Algorithms/LumbarPassive/Cadence";
const double kCadenceNan = std::numeric_limits<double>::quiet_NaN();

// Expected crossings are fractional zero-based positions found by linear interpolation. Between -1
// at index 5 and 3 at index 6 the line meets zero a quarter of the way, giving 5.25.
struct ZeroCrossCase {
  std::vector<double> x;
  std::vector<double> crossings;
};

TEST(LumbarPassiveCadence, ZeroCrossPositiveFindsUpwardCrossingsOnly) {
  const std::vector<ZeroCrossCase> cases = {
      {{-1, 1}, {0.5}},     {{0.5, -1, 1, 2, -3, -1, 3}, {1.5, 5.25}}, {{-2, 0}, {1.0}},
      {{0, 1, 0.5, 2}, {}}, {{kCadenceNan, 1}, {kCadenceNan}},
  };
  // The cases fix the treatment of zero: a rise that ends on zero counts, so {-2, 0} crosses at
  // 1.0, but a rise that starts from zero does not, so {0, 1, 0.5, 2} has no crossing. A NaN
  // before a positive value yields a NaN crossing, so the comparison has to accept NaN against
  // NaN.
  for (const ZeroCrossCase& c : cases) {
    testing::ExpectNear(LumbarPassive::ZeroCrossPositive(arma::vec(c.x)), arma::vec(c.crossings), 1e-12);
  }
  // A crossing needs a pair of samples, so a single sample is refused with an exception and not
  // answered with an empty result.
  EXPECT_THROW(LumbarPassive::ZeroCrossPositive(arma::vec{1.0}), std::out_of_range);
}

TEST(LumbarPassiveCadence, EachResidueRunGivesOneContact) {
  arma::vec one(200, arma::fill::zeros);
  one.subvec(50, 60).fill(0.1);
  one(57) = 0.5;
  // The last run contributes its first sample, whatever its maximum.
  testing::ExpectNear(LumbarPassive::ResidueContactIndices(one), arma::vec{50.0}, 0.0);
  // Two runs show the two rules side by side. The first run peaks at 104 and reports the index
  // after its maximum, 105; the last peaks at 226 yet reports its first sample, 220. Callers
  // therefore cannot read each index as a peak position.
  arma::vec two(300, arma::fill::zeros);
  two.subvec(100, 110).fill(0.1);
  two(104) = 0.9;
  two.subvec(220, 230).fill(0.2);
  two(226) = 0.7;
  testing::ExpectNear(LumbarPassive::ResidueContactIndices(two), arma::vec{105.0, 220.0}, 0.0);
  arma::vec flat(100, arma::fill::zeros);
  // Input without a run gives an empty result and no exception, whether it is all zeros, zeros
  // with a lone NaN, or empty.
  EXPECT_TRUE(LumbarPassive::ResidueContactIndices(flat).is_empty());
  flat(40) = kCadenceNan;
  EXPECT_TRUE(LumbarPassive::ResidueContactIndices(flat).is_empty());
  EXPECT_TRUE(LumbarPassive::ResidueContactIndices(arma::vec()).is_empty());
}

TEST(LumbarPassiveCadence, Cad2SecGivesOneFrequencyPerSecond) {
  // Windows [0.5, 1.5], [1.5, 2.5], [2.5, 3.5] hold 0.8 and 1.4, 2.0, 2.6.
  testing::ExpectNear(LumbarPassive::Cad2Sec(arma::vec{0.2, 0.8, 1.4, 2.0, 2.6}, 3.0), arma::vec(3).fill(1.0 / 0.6),
                      1e-12);
  // A window without a contact averages the contacts around it (1.4 s and
  // 2.8 s); spreads too even for the outlier filter to touch.
  const arma::vec gap = LumbarPassive::Cad2Sec(arma::vec{0.6, 1.4, 2.8, 3.2}, 4.0);
  // Each contact counts with the reciprocal of the time to the next one: 0.6 s carries 1/0.8, 1.4
  // s carries 1/1.4 and 2.8 s carries 1/0.4. The first window averages the first two values; the
  // second window is empty and averages those of 1.4 s and 2.8 s. From the third second on the
  // result is 1/0.4 = 2.5.
  testing::ExpectNear(gap, arma::vec{(1.0 / 0.8 + 1.0 / 1.4) * 0.5, (1.0 / 1.4 + 1.0 / 0.4) * 0.5, 2.5, 2.5}, 1e-12);
  // Before the first contact and after the last: the nearest regular second.
  const arma::vec edges = LumbarPassive::Cad2Sec(arma::vec{3.0, 3.5, 4.0, 4.5}, 8.0);
  testing::ExpectNear(edges, arma::vec(8).fill(2.0), 1e-12);
  // Fewer than two contacts: NaN for each second.
  const arma::vec one = LumbarPassive::Cad2Sec(arma::vec{1.0}, 4.0);
  // The length follows the duration and not the number of contacts, so 4.0 s still gives four
  // entries, and no contacts at all over 2.0 s give two.
  ASSERT_EQ(one.n_elem, 4u);
  EXPECT_TRUE(arma::find_finite(one).eval().is_empty());
  EXPECT_EQ(LumbarPassive::Cad2Sec(arma::vec(), 2.0).n_elem, 2u);
  // Non-finite contacts are dropped; fewer than two finite ones, or no second
  // between contacts, cannot be turned into a cadence.
  EXPECT_THROW(LumbarPassive::Cad2Sec(arma::vec{1.0, kCadenceNan}, 3.0), std::runtime_error);
  // Both contacts are finite here, but no whole second lies between 0.1 s and 0.3 s. In the next
  // call the duration of 0.5 s leaves no whole second to report.
  EXPECT_THROW(LumbarPassive::Cad2Sec(arma::vec{0.1, 0.3}, 3.0), std::runtime_error);
  EXPECT_THROW(LumbarPassive::Cad2Sec(arma::vec{1.0, 1.5}, 0.5), std::runtime_error);
  // Dropping the NaN makes 0.8 s and 1.4 s neighbours again, so the 0.6 s step between them
  // survives and the cadence stays at 1/0.6.
  testing::ExpectNear(LumbarPassive::Cad2Sec(arma::vec{0.8, kCadenceNan, 1.4, 2.0}, 2.0), arma::vec(2).fill(1.0 / 0.6),
                      1e-12);
}

// Follows the signal lengths through the chain. Rows 999 to 1999 are 1001 samples at 100 Hz, which
// become 401 at 40 Hz; padding adds 408 on each side, 401 + 816 = 1217. After the padding is
// removed one extra sample remains, 402, and the signal at three times the rate has 3 * 401 + 1.
TEST(LumbarPassiveCadence, ChainLengthsAndGroups) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false, 100.0));
  LumbarPassive lumbar(*run->set);
  const arma::mat rows = run->day.accelerometer.rows(999, 1999);
  lumbar.HKLeeAlgoImproved(rows, "");
  // The second argument is the parent group, so this call writes below /Single and its data sets
  // stay apart from those of the previous call. A one-row matrix is the shortest input that still
  // has a sample.
  lumbar.ShinAlgoImproved(arma::mat(run->day.accelerometer.row(5)), "/Single");
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::string lee = "/Algorithms/LumbarPassive/HKLeeAlgoImproved/";
  EXPECT_EQ(testing::DataSetDoubles(details, lee + "accN40").size(), 401u);
  for (const std::string name :
       {"accN40zp", "accNfilt1", "accNfilt1b", "accNfilt2", "accNfilt3", "accNfilt4", "accNfilt8"}) {
    EXPECT_EQ(testing::DataSetDoubles(details, lee + name).size(), 1217u) << name;
  }
  EXPECT_EQ(testing::DataSetDoubles(details, lee + "accNMultiFiltrmp").size(), 402u);
  EXPECT_EQ(testing::DataSetDoubles(details, lee + "accNMultiFiltrmp120").size(), 3u * 401u + 1u);
  // One row: 817 equal padded samples, two chain samples.
  const std::string shin = "/Single/ShinAlgoImproved/";
  EXPECT_EQ(testing::DataSetDoubles(details, shin + "accN40zp").size(), 817u);
  EXPECT_EQ(testing::DataSetDoubles(details, shin + "accNMultiFiltrmp").size(), 2u);
  // This intermediate signal belongs to the other algorithm, which did write it above, so a reader
  // cannot expect the same set of names from both.
  EXPECT_FALSE(details.nameExists(shin + "accNfilt1b"));
}

TEST(LumbarPassiveCadence, ResultsDoNotDependOnTheDetailsFile) {
  const testing::LumbarDaySettings settings = testing::ThreeBoutDay(2, true);
  const auto withDetails = testing::OpenLumbarDay(settings, true);
  const auto without = testing::OpenLumbarDay(settings, false);
  // Both analysers get the very same rows, and the two days come from the same settings, so
  // writing details is the one difference left. The tolerance of 0.0 demands identical results.
  const arma::mat rows = withDetails->day.accelerometer.rows(2000, 4000);
  LumbarPassive a(*withDetails->set);
  LumbarPassive b(*without->set);
  EXPECT_TRUE(arma::approx_equal(a.HKLeeAlgoImproved(rows, ""), b.HKLeeAlgoImproved(rows, ""), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(a.ShinAlgoImproved(rows, ""), b.ShinAlgoImproved(rows, ""), "absdiff", 0.0));
}

TEST(LumbarPassiveCadence, SequencesThatCannotBeAnalysedGetFailureValues) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  const double recordingEnd = static_cast<double>(run->day.accelerometer.n_rows) / run->day.sampleRate;
  const testing::LumbarBoutTruth& bout = run->day.truth.bouts[0];
  LumbarPassive lumbar(*run->set);
  // One sequence encloses a true bout by a second on each side, one starts 5 s after the recording
  // ends, and one lasts only half a second. The good one comes first, and the two failures must
  // neither stop the stage nor disturb its result.
  lumbar.SetGaitSequences(testing::Sequences(
      {{bout.start - 1.0, bout.end + 1.0}, {recordingEnd + 5.0, recordingEnd + 20.0}, {bout.start, bout.start + 0.5}}));
  testing::LogCapture log(1);
  lumbar.EstimateCadence(LumbarPassive::ShinImproved);
  EXPECT_TRUE(lumbar.cadenceEstimated);
  EXPECT_GT(lumbar.gaitSequences[0].numberOfSteps, 0);
  // These are zero-based positions in gaitSequences, and the log message uses the same numbering.
  for (const std::size_t failed : {std::size_t{1}, std::size_t{2}}) {
    const LumbarPassive::GaitSequence& s = lumbar.gaitSequences[failed];
    ASSERT_EQ(s.cadencePerSecond.n_elem, 1u);
    EXPECT_TRUE(std::isnan(s.cadencePerSecond(0)));
    EXPECT_TRUE(std::isnan(s.meanCadence) && std::isnan(s.cadenceStandardDeviation));
    // An integer cannot hold NaN, so the smallest 32-bit value marks a failed count. In the
    // details file the same failure appears as NaN, as checked below.
    EXPECT_EQ(s.numberOfSteps, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(log.Contains("Error on Analysis of walking sequence " + std::to_string(failed) + " in Cadence"));
  }
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  EXPECT_FALSE(details.nameExists(kCadenceGroup + "/GS001/IC"));  // Shin keeps its contacts in its own group
  EXPECT_TRUE(details.nameExists(kCadenceGroup + "/GS001/ShinAlgoImproved/IC"));
  // Although it lies under GS001, this data set has one entry for each of the three sequences, in
  // their order.
  const arma::vec steps(testing::DataSetDoubles(details, kCadenceGroup + "/GS001/steps"));
  ASSERT_EQ(steps.n_elem, 3u);
  EXPECT_EQ(steps(0), lumbar.gaitSequences[0].numberOfSteps);
  EXPECT_TRUE(std::isnan(steps(1)) && std::isnan(steps(2)));
  // Unlike the step count, the stop entry of a failed sequence is 0.0 and not NaN, so it cannot
  // serve to detect a failure.
  EXPECT_EQ(arma::vec(testing::DataSetDoubles(details, kCadenceGroup + "/GS001/stopvec"))(1), 0.0);
  // The summary vectors must not be repeated under a second group. GS002 itself may or may not
  // exist, and is asked for first because HDF5 expects the parent of a path to exist when looking
  // up its last part.
  for (const std::string name : {"cadSec", "startvec", "Start", "stopvec", "steps"}) {
    EXPECT_FALSE(details.nameExists(kCadenceGroup + "/GS002") && details.nameExists(kCadenceGroup + "/GS002/" + name))
        << name;
  }
}

TEST(LumbarPassiveCadence, AnUnknownAlgorithmFailsEverySequenceAndReturns) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{20.0, 40.0}, {60.0, 70.0}}));
  testing::LogCapture log(1);
  // The value 2 matches no implemented algorithm. The error is handled sequence by sequence, hence
  // two log entries for two sequences, and the stage still ends as estimated instead of throwing.
  lumbar.EstimateCadence(static_cast<LumbarPassive::CadenceAlgorithm>(2));
  EXPECT_TRUE(lumbar.cadenceEstimated);
  EXPECT_EQ(log.Count("Cadence Algorithm does not match one of the implemented options"), 2);
  for (const auto& s : lumbar.gaitSequences) EXPECT_EQ(s.numberOfSteps, std::numeric_limits<std::int32_t>::min());
}

// No sequences are set before the call. The stage must still count as done, so that having found
// no gait is told apart from not having run, and must leave no group behind.
TEST(LumbarPassiveCadence, NoSequenceWritesNothing) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  LumbarPassive lumbar(*run->set);
  testing::LogCapture log(1);
  lumbar.EstimateCadence(LumbarPassive::HKLeeImproved);
  EXPECT_TRUE(lumbar.cadenceEstimated);
  EXPECT_TRUE(log.Contains("BN.size() = 0"));
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // The path is tested one level at a time, and && stops at the first missing group, since an HDF5
  // lookup through a missing parent is an error and not a plain no.
  EXPECT_FALSE(details.nameExists("/Algorithms") && details.nameExists("/Algorithms/LumbarPassive") &&
               details.nameExists(kCadenceGroup));
}

}  // namespace
}  // namespace qumo
