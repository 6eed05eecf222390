/*
 * Runs the gyroscope bias removal on synthetic recordings and checks the returned signal as well
 * as the output and details files. A generator builds a signal with a known offset, and the
 * fixture writes it as a one-unit recording, opens a MonitorSet on it, declares the gyroscope and
 * turns bias removal on. A test requests the gyroscope first and reads the files afterwards. The
 * cases differ in where the sensor is still: around a movement, at two levels, nowhere, too
 * briefly, or throughout. The last test builds its own recording of two units with unequal
 * lengths.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/message.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/temp_directory.h"

namespace qumo::monitors {
namespace {

using testing::Recording;
using testing::StillUnit;

// Samples per second, used to turn seconds into rows: 200 s make 25600 rows.
constexpr double kRate = 128.0;
// The value differs by axis and one is negative, so swapped axes or a lost sign show up in the
// comparisons.
const arma::rowvec kOffset{0.02, -0.01, 0.03};

// Gyroscope rows: the constant offset, plus a 2 Hz swing of 1 rad/s on every
// axis between `moveFrom` and `moveTo` seconds.
arma::mat GyroscopeSignal(double seconds, double moveFrom, double moveTo, const arma::rowvec& offset) {
  const auto n = static_cast<arma::uword>(seconds * kRate);
  arma::mat gyro = arma::repmat(offset, n, 1);
  for (arma::uword i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The interval is half open. With 80 and 110 seconds the swing covers rows 10240 to 14079, and
    // with equal limits no row moves.
    if (t >= moveFrom && t < moveTo) {
      // The phase counts from moveFrom, so the swing starts at zero. One swing takes 64 rows, and
      // a movement of whole seconds holds whole swings, which average to zero and leave the offset
      // as the mean. The peaks are 1.0, 0.7 and, with opposite sign, 0.5.
      gyro.row(i) += std::sin(2 * M_PI * 2.0 * (t - moveFrom)) * arma::rowvec{1.0, 0.7, -0.5};
    }
  }
  return gyro;
}

class DebiasTest : public ::testing::Test {
 protected:
  // Each call numbers its input, output and details files anew, so a test can open several sets in
  // a loop without reusing a name. The returned reference holds until the next call, which
  // replaces the set.
  MonitorSet& Open(const arma::mat& gyroscope) {
    Recording recording;
    // The unit gets as many samples as the signal has rows, so its time stamps and its gyroscope
    // agree in length.
    recording.units = {StillUnit("SI-000001", "Lumbar", gyroscope.n_rows)};
    recording.units[0].gyroscope = gyroscope;
    const std::string run = std::to_string(++runs_);
    output_ = testing::CreateFile(folder_, "output" + run + ".h5");
    details_ = testing::CreateFile(folder_, "details" + run + ".h5");
    set_ = std::make_unique<MonitorSet>(testing::WriteAndOpen(folder_, "input" + run + ".h5", recording), output_,
                                        details_);
    Requirement requirement;
    requirement.location = LumbarSpine;
    requirement.gyroscope = true;
    // The requirement has to be declared before a test asks for the gyroscope, since a request
    // that no entry covers is refused.
    set_->CheckRequirements({requirement});
    set_->SetBiasRemoval(true);
    return *set_;
  }
  // The set still holds the file open, so buffered data is flushed before the same file is opened
  // a second time by name.
  H5::H5File Read(const std::shared_ptr<H5::H5File>& file) {
    file->flush(H5F_SCOPE_GLOBAL);
    return testing::OpenForReading(file->getFileName());
  }
  // Members are destroyed in reverse order, so the folder declared first outlives the set and the
  // file handles that use it.
  testing::TempDirectory folder_;
  std::shared_ptr<H5::H5File> output_;
  std::shared_ptr<H5::H5File> details_;
  std::unique_ptr<MonitorSet> set_;
  int runs_ = 0;
};

// The sensor is still at the same level from 0 to 80 s and from 110 to 200 s. The bias between the
// two periods is therefore flat, which is why the exact offset can be expected during the movement
// as well.
TEST_F(DebiasTest, ConstantOffsetAroundMovementIsRemoved) {
  const arma::mat raw = GyroscopeSignal(200.0, 80.0, 110.0, kOffset);
  MonitorSet& set = Open(raw);
  const arma::mat debiased = set.GetSensorData(LumbarSpine, Gyroscope);
  ASSERT_EQ(debiased.n_rows, raw.n_rows);
  EXPECT_TRUE(set.monitors.at(LumbarSpine).sensors.at(Gyroscope).biasRemoved);
  // Exactly the offset is removed everywhere, also where the sensor moved.
  EXPECT_TRUE(arma::approx_equal(debiased, raw.each_row() - kOffset, "absdiff", 1e-12));

  const auto details = Read(details_);
  // The group carries the display text of the location, not the label "Lumbar" that the unit was
  // given.
  const std::string p = "/Monitors/DebiasGyroscopes/Lumbar Spine";
  EXPECT_EQ(testing::AttributeDouble(details, p, "sigmaThreshold"), 0.01);
  EXPECT_EQ(testing::AttributeDouble(details, p, "finishedProcessing"), 1.0);
  // Two still periods: before and after the movement.
  EXPECT_EQ(testing::DataSetDims(details, p + "/edStillSegments")[0], 2u);
  // The bias is stored for each row and axis, here 25600 by 3, and not once per still period.
  EXPECT_EQ(testing::DataSetDims(details, p + "/biases"), (std::vector<hsize_t>{raw.n_rows, 3}));
}

TEST_F(DebiasTest, TwoStillLevelsAreJoinedByALine) {
  arma::mat raw = GyroscopeSignal(200.0, 80.0, 110.0, kOffset);
  const arma::uword after = static_cast<arma::uword>(110.0 * kRate);
  // From row 14080 on the signal lies 0.01 higher, so the x axis rests at 0.02 before the movement
  // and at 0.03 after it.
  raw.rows(after, raw.n_rows - 1).each_row() += arma::rowvec{0.01, 0.01, 0.01};
  MonitorSet& set = Open(raw);
  const arma::mat debiased = set.GetSensorData(LumbarSpine, Gyroscope);
  // Before the first and after the last still period the bias is held.
  EXPECT_NEAR(raw(10, 0) - debiased(10, 0), kOffset(0), 1e-12);
  EXPECT_NEAR(raw(raw.n_rows - 1, 0) - debiased(raw.n_rows - 1, 0), kOffset(0) + 0.01, 1e-12);
  // In between it rises monotonically.
  const arma::vec bias = raw.col(0) - debiased.col(0);
  // The bias is recovered by subtraction, so a step down of up to 1e-12 is accepted as rounding.
  EXPECT_TRUE(arma::all(arma::diff(bias) >= -1e-12));
}

TEST_F(DebiasTest, LargeBiasWithoutStillPeriodIsReportedInBothDirections) {
  struct Case {
    double degreesPerSecond;
  };
  // 30 degrees per second are about 0.524 rad/s. The negative case shows that the size of the bias
  // decides and not its sign.
  for (const Case c : {Case{30.0}, Case{-30.0}}) {
    SCOPED_TRACE(c.degreesPerSecond);
    const double bias = c.degreesPerSecond * M_PI / 180.0;
    // Moving throughout: no still period.
    const arma::mat raw = GyroscopeSignal(120.0, 0.0, 120.0, arma::rowvec{bias, 0.0, 0.0});
    MonitorSet& set = Open(raw);
    const arma::mat result = set.GetSensorData(LumbarSpine, Gyroscope);
    // A tolerance of zero means that the signal must come back unchanged when no bias could be
    // estimated.
    EXPECT_TRUE(arma::approx_equal(result, raw, "absdiff", 0.0));
    // Nothing was removed, so the signal is not marked as de-biased.
    EXPECT_FALSE(set.monitors.at(LumbarSpine).sensors.at(Gyroscope).biasRemoved);
    const auto output = Read(output_);
    // Each pass reads the output file of its own set, so the count of one belongs to this
    // direction alone.
    EXPECT_EQ(testing::AttributeDouble(output, "/Messages/LARGE_BIAS", "count"), 1.0);
    EXPECT_EQ(testing::AttributeDouble(output, "/Messages/NO_GYROSCOPE_BIAS_REMOVAL", "count"), 1.0);
    // Only the start of the text is compared, because the computed average follows it.
    EXPECT_NE(testing::AttributeString(output, "/Messages/LARGE_BIAS/Occurrence00001", "specificMessage")
                  .find("Severe bias on Lumbar Spine sensor. Average bias = "),
              std::string::npos);
  }
}

TEST_F(DebiasTest, RecordingShorterThanTheSmoothingKernel) {
  const double kernel = GetKernelFilterDuration(kRate, 0.1);
  // Half of the kernel's duration stays too short even if the kernel's length changes. The floor
  // gives whole seconds and so a whole number of rows, and equal movement limits keep the signal
  // still.
  const arma::mat raw = GyroscopeSignal(std::floor(kernel / 2.0), 0.0, 0.0, kOffset);
  MonitorSet& set = Open(raw);
  EXPECT_TRUE(arma::approx_equal(set.GetSensorData(LumbarSpine, Gyroscope), raw, "absdiff", 0.0));
  const auto output = Read(output_);
  const std::string reason =
      testing::AttributeString(output, "/Messages/NO_GYROSCOPE_BIAS_REMOVAL/Occurrence00001", "specificMessage");
  char expected[200];
  // The durations are rounded to one decimal before the comparison, so the complete text can be
  // checked without fixing the kernel's length here.
  std::snprintf(expected, sizeof expected,
                "The signal duration (%3.1f s) was too short (less than %3.1f s) to estimate the bias of the "
                "gyroscopes.",
                static_cast<double>(raw.n_rows) / kRate, kernel);
  EXPECT_EQ(reason, expected);
}

TEST_F(DebiasTest, QuietOpeningCountsOnlyWhenDeclaredStillAtStart) {
  // 3 s still, then moving, then still to the end: the opening is too short
  // for a still period of its own unless the recording is declared to start still.
  const arma::mat raw = GyroscopeSignal(200.0, 3.0, 100.0, kOffset);
  for (bool stillAtStart : {false, true}) {
    SCOPED_TRACE(stillAtStart);
    MonitorSet& set = Open(raw);
    // The flag is set before the request, and each pass opens a new set, so neither pass sees a
    // signal loaded under the other setting.
    set.SetStillAtStart(stillAtStart);
    set.GetSensorData(LumbarSpine, Gyroscope);
    const auto details = Read(details_);
    const auto periods = testing::DataSetDims(details, "/Monitors/DebiasGyroscopes/Lumbar Spine/edStillSegments");
    // When declared still, 0 to 3 s and 100 to 200 s both count. Otherwise only the last 100 s do.
    EXPECT_EQ(periods[0], stillAtStart ? 2u : 1u);
  }
}

TEST_F(DebiasTest, StillThroughoutRemovesTheMedian) {
  arma::mat raw = GyroscopeSignal(100.0, 0.0, 0.0, kOffset);
  // The noise moves the median of the x axis slightly away from both the offset and the mean, so
  // removing either of those would miss the tolerance of 1e-12.
  raw.col(0) += 1e-4 * arma::randn<arma::vec>(raw.n_rows);
  MonitorSet& set = Open(raw);
  const arma::mat debiased = set.GetSensorData(LumbarSpine, Gyroscope);
  const double median = arma::median(raw.col(0));
  EXPECT_TRUE(arma::approx_equal(arma::vec(raw.col(0) - debiased.col(0)),
                                 arma::vec(raw.n_rows, arma::fill::value(median)), "absdiff", 1e-12));
}

// The margin read around the common span reaches rows the requirement check
// does not ask for: a unit whose time stamps run past the other unit's, and
// whose gyroscope (or, for the details, accelerometer) lacks its last row,
// is refused as damaged instead of read past the end of its signal.
TEST(DebiasDamagedSignal, ASignalShorterThanItsTimeStampsIsRefusedAsDamaged) {
  for (const SensorType shortened : {Gyroscope, Accelerometer}) {
    SCOPED_TRACE(GetSensorTypeString(shortened));
    testing::TempDirectory folder;
    Recording recording;
    // The Sternum unit runs 10 s longer than the Lumbar unit, with 26880 samples against 25600, so
    // its last rows lie outside the common span.
    recording.units = {StillUnit("SI-000001", "Lumbar", 200 * 128), StillUnit("SI-000002", "Sternum", 210 * 128)};
    for (testing::RecordingUnit& unit : recording.units) {
      unit.gyroscope = arma::mat(unit.samples, 3, arma::fill::zeros);
      unit.accelerometer = arma::repmat(arma::rowvec{0.0, 0.0, 9.81}, unit.samples, 1);
    }
    arma::mat& signal = shortened == Gyroscope ? recording.units[1].gyroscope : recording.units[1].accelerometer;
    // One row is dropped from the signal while the unit's sample count stays, which leaves 26879
    // rows for 26880 time stamps.
    signal.shed_row(signal.n_rows - 1);
    MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), nullptr,
                   testing::CreateFile(folder, "details.h5"));
    Requirement requirement;
    requirement.location = Sternum;
    requirement.gyroscope = true;
    requirement.accelerometer = true;
    set.CheckRequirements({requirement});
    set.SetBiasRemoval(true);
    try {
      set.GetSensorData(Sternum, Gyroscope);
      // Reached only if nothing was thrown. Without it the test would pass when the short signal
      // is accepted.
      ADD_FAILURE() << "the short signal was read";
    } catch (const Message& refused) {
      EXPECT_EQ(refused.code, INVALID_FILE);
      EXPECT_NE(refused.specificMessage.find("has 26879 rows and 3 columns where 26880 rows"), std::string::npos)
          << refused.specificMessage;
    }
  }
}

}  // namespace
}  // namespace qumo::monitors
