/*
 * Checks what a MonitorSet hands out when sensor data is requested. A test builds a recording,
 * opens it, declares requirements and then asks for signals, in that order, because a request is
 * judged against the declared entries. Loaded signals are cached, checked for finite values over
 * their whole span, and cut to the current segment when they are returned. The tests compare the
 * two ways of reading, as a copy and as a view into the cache, and cover the signals derived in
 * the earth frame. The remaining tests cover the copy written to the details file and the clearing
 * of cached data.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

using testing::Recording;
using testing::StillUnit;

// Rows run from 0 to 255, and the assertions on row counts use the same constant.
constexpr std::size_t kSensorDataSamples = 256;

// A unit whose signals are distinct ramps, so rows can be told apart.
testing::RecordingUnit RampUnit(const std::string& caseId, const std::string& label) {
  testing::RecordingUnit unit = StillUnit(caseId, label, kSensorDataSamples);
  const arma::vec k = arma::regspace(0, kSensorDataSamples - 1);
  // Row 10 holds 10, 20 and 9.806, so a value tells which row and axis it came from. Adding 0 * k
  // turns the constant into a full column. The z value equals the gravity that is subtracted
  // later, so under the identity rotation the earth z axis becomes zero.
  unit.accelerometer = arma::join_rows(k, 2 * k, 9.806 + 0 * k);
  unit.gyroscope = arma::join_rows(0.01 * k, -0.01 * k, 0.5 + 0 * k);
  return unit;
}

// The flags are read by position in the calls: accelerometer, gyroscope, orientation, optional.
// Entry(LumbarSpine, true, false, true) thus declares the accelerometer and the orientation of a
// required location.
Requirement Entry(Location location, bool accelerometer, bool gyroscope, bool orientation, bool optional = false) {
  Requirement requirement;
  requirement.location = location;
  requirement.accelerometer = accelerometer;
  requirement.gyroscope = gyroscope;
  requirement.orientation = orientation;
  requirement.optional = optional;
  return requirement;
}

class SensorDataTest : public ::testing::Test {
 protected:
  // The file names are fixed, so a test calls this once and puts a further recording under another
  // name or in another folder. The set gets a details file but no output file.
  MonitorSet& Open(const Recording& recording) {
    details_ = testing::CreateFile(folder_, "details.h5");
    set_ = std::make_unique<MonitorSet>(testing::WriteAndOpen(folder_, "input.h5", recording), nullptr, details_);
    return *set_;
  }
  Recording RampRecording() {
    Recording recording;
    recording.units = {RampUnit("SI-000001", "Lumbar")};
    return recording;
  }
  // Declared first and therefore destroyed last, after the set and the file handles that use the
  // folder.
  testing::TempDirectory folder_;
  std::shared_ptr<H5::H5File> details_;
  std::unique_ptr<MonitorSet> set_;
};

TEST_F(SensorDataTest, RequestsMustBeCoveredByOneEntry) {
  MonitorSet& set = Open(RampRecording());
  set.CheckRequirements({Entry(LumbarSpine, true, false, true)});
  // Earth acceleration is derived from the accelerometer and the orientation, and this single
  // entry declares both.
  EXPECT_EQ(set.GetSensorData(LumbarSpine, EarthAcceleration).n_rows, kSensorDataSamples);
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, Gyroscope); }).code,
            ALGORITHM_REQUESTED_UNREQUIRED_SENSOR);

  // The same two signals are declared again, but split over two entries for one location. Entries
  // are not combined, so the derived signal that was allowed above is now refused. The plain
  // signals each have an entry of their own.
  set.CheckRequirements({Entry(LumbarSpine, true, false, false), Entry(LumbarSpine, false, false, true)});
  const Message refused = testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, EarthAcceleration); });
  EXPECT_EQ(refused.code, ALGORITHM_REQUESTED_UNREQUIRED_SENSOR);
  EXPECT_EQ(refused.specificMessage, "An algorithm attempted to read " + GetSensorTypeString(EarthAcceleration) +
                                         " data from location Lumbar Spine but this was not specified as a "
                                         "requirement.");

  // An optional entry elsewhere does not matter while the unit is there ...
  set.CheckRequirements({Entry(LumbarSpine, true, false, false), Entry(LumbarSpine, false, true, false, true)});
  EXPECT_NO_THROW(set.GetSensorData(LumbarSpine, Accelerometer));
  // ... but an optional location without a unit is refused.
  set.CheckRequirements({Entry(LeftFoot, true, false, false, true)});
  // The location is declared here, yet the request is refused with the same code as an undeclared
  // one, because the entry is optional and no unit fills it.
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetSensorData(LeftFoot, Accelerometer); }).code,
            ALGORITHM_REQUESTED_UNREQUIRED_SENSOR);
  // A required location without a unit: refused when declared, and again when read anyway.
  EXPECT_EQ(testing::ThrownMessage([&] { set.CheckRequirements({Entry(LeftFoot, true, false, false)}); }).code,
            NEEDED_SENSOR_MISSING);
  // The refused list stays in place, so the answer names the missing sensor and not an undeclared
  // request.
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetSensorData(LeftFoot, Accelerometer); }).code, NEEDED_SENSOR_MISSING);
}

TEST_F(SensorDataTest, SignalsAreReadOnceAndCutToTheSegment) {
  Recording recording = RampRecording();
  MonitorSet& set = Open(recording);
  set.CheckRequirements({Entry(LumbarSpine, true, true, true)});
  const arma::mat first = set.GetSensorData(LumbarSpine, Accelerometer);
  ASSERT_EQ(first.n_rows, kSensorDataSamples);
  // The y ramp is twice the row number, so row 10 holds 20.
  EXPECT_EQ(first(10, 1), 20.0);

  // Point the unit at another recording: a cached signal does not notice.
  Recording other = recording;
  // Negating the signal makes its source visible: 20 comes from the first recording and -20 from
  // the other one.
  other.units[0].accelerometer *= -1.0;
  const auto otherFile = testing::WriteAndOpen(folder_, "other.h5", other);
  // Only the data set handle is exchanged, while the cached matrix stays. A request that went back
  // to the file would now return -20.
  set.monitors.at(LumbarSpine).sensors.at(Accelerometer).dataSet =
      otherFile->openDataSet("/Sensors/SI-000001/Accelerometer");
  EXPECT_EQ(set.GetSensorData(LumbarSpine, Accelerometer)(10, 1), 20.0);
  set.SetBiasRemoval(false);  // unchanged: the cache stays
  EXPECT_EQ(set.GetSensorData(LumbarSpine, Accelerometer)(10, 1), 20.0);
  set.SetBiasRemoval(true);  // changed: the cache is dropped
  EXPECT_EQ(set.GetSensorData(LumbarSpine, Accelerometer)(10, 1), -20.0);

  // A moved segment changes what is returned, not what is read.
  set.SetSegmentEpochDayStart(set.epochDays(100));
  // The segment includes both of its end rows, so rows 100 to 109 give 10 rows.
  set.SetSegmentEpochDayEnd(set.epochDays(109));
  const arma::mat segment = set.GetSensorData(LumbarSpine, Accelerometer);
  ASSERT_EQ(segment.n_rows, 10u);
  // Row 0 of the result is row 100 of the recording. The value is negative because the cache was
  // refilled from the negated file.
  EXPECT_EQ(segment(0, 0), -100.0);
}

TEST_F(SensorDataTest, EarthFrameUnderIdentityAndConstantRotation) {
  Recording recording = RampRecording();
  MonitorSet& identity = Open(recording);
  identity.CheckRequirements({Entry(LumbarSpine, true, true, true)});
  const arma::mat acceleration = identity.GetSensorData(LumbarSpine, Accelerometer);
  const arma::mat gyroscope = identity.GetSensorData(LumbarSpine, Gyroscope);
  arma::mat expected = acceleration;
  // Under the identity rotation only gravity separates the earth acceleration from the
  // accelerometer, and it acts on z alone. The rotational velocity has no such term and must equal
  // the gyroscope.
  expected.col(2) -= 9.806;
  EXPECT_TRUE(arma::approx_equal(identity.GetSensorData(LumbarSpine, EarthAcceleration), expected, "absdiff", 1e-12));
  EXPECT_TRUE(
      arma::approx_equal(identity.GetSensorData(LumbarSpine, EarthRotationalVelocity), gyroscope, "absdiff", 1e-12));

  // 90 degrees about earth z: the sensor's x axis points along earth y.
  const double h = std::sqrt(0.5);
  recording.units[0].orientation = arma::repmat(arma::rowvec{h, 0, 0, h}, kSensorDataSamples, 1);
  // The fixture's set still has its input open, so the rotated recording gets a folder and a set
  // of its own.
  testing::TempDirectory other;
  MonitorSet rotated(testing::WriteAndOpen(other, "rotated.h5", recording), nullptr, nullptr);
  rotated.CheckRequirements({Entry(LumbarSpine, true, true, true)});
  const arma::mat earth = rotated.GetSensorData(LumbarSpine, EarthAcceleration);
  const arma::mat rate = rotated.GetSensorData(LumbarSpine, EarthRotationalVelocity);
  // The first row, an inner row and the last row are checked. In row 10 the accelerometer reads
  // (10, 20, 9.806), which the rotation and the removal of gravity turn into (-20, 10, 0).
  for (arma::uword i : {0u, 10u, 255u}) {
    EXPECT_NEAR(earth(i, 0), -acceleration(i, 1), 1e-9);
    EXPECT_NEAR(earth(i, 1), acceleration(i, 0), 1e-9);
    EXPECT_NEAR(earth(i, 2), acceleration(i, 2) - 9.806, 1e-9);
    EXPECT_NEAR(rate(i, 0), -gyroscope(i, 1), 1e-9);
    EXPECT_NEAR(rate(i, 1), gyroscope(i, 0), 1e-9);
  }
}

// The earth-frame signals are computed row by row without arma temporaries;
// they must stay the cosine matrix of the normalised quaternion times the
// vector (less gravity), as arma computes them, to the last bit.
TEST_F(SensorDataTest, EarthFrameIsTheCosineMatrixProductToTheBit) {
  Recording recording = RampRecording();
  // A fixed seed gives the same random signals in each run, so a mismatch can be reproduced.
  arma::arma_rng::set_seed(11);
  arma::mat quaternions = arma::randn(kSensorDataSamples, 4);
  // Lengths within the half per cent a filter's renormalised estimate keeps.
  const arma::vec lengths = 1.0 + 0.005 * (2.0 * arma::randu(kSensorDataSamples) - 1.0);
  // Each row is divided by its own length and scaled to the drawn one, between 0.995 and 1.005.
  // The quaternions are thus not of unit length, and leaving out the normalisation would change
  // the result.
  quaternions.each_col() %= lengths / arma::sqrt(arma::sum(arma::square(quaternions), 1));
  recording.units[0].orientation = quaternions;
  recording.units[0].accelerometer = 12.0 * arma::randn(kSensorDataSamples, 3);
  recording.units[0].gyroscope = 3.0 * arma::randn(kSensorDataSamples, 3);
  MonitorSet& set = Open(recording);
  set.CheckRequirements({Entry(LumbarSpine, true, true, true)});
  // The expected values are computed from the signals the set returns, so both sides of the
  // comparison start from the same numbers.
  const arma::mat stored = set.GetSensorData(LumbarSpine, Orientation);
  const arma::mat acceleration = set.GetSensorData(LumbarSpine, Accelerometer);
  const arma::mat gyroscope = set.GetSensorData(LumbarSpine, Gyroscope);
  const arma::mat earth = set.GetSensorData(LumbarSpine, EarthAcceleration);
  const arma::mat rate = set.GetSensorData(LumbarSpine, EarthRotationalVelocity);
  const arma::vec gravity{0.0, 0.0, kRecordingGravity};
  for (arma::uword i = 0; i < kSensorDataSamples; ++i) {
    const arma::mat rotation = QuaternionToCosineMatrix(stored.row(i).t(), true);
    // Gravity is subtracted after the rotation, because it is constant in the earth frame and not
    // in the sensor's.
    const arma::vec expectedEarth = rotation * acceleration.row(i).t() - gravity;
    const arma::vec expectedRate = rotation * gyroscope.row(i).t();
    for (arma::uword c = 0; c < 3; ++c) {
      // The comparison is exact, without a tolerance, so even a reordered sum in the row-by-row
      // computation can fail it through rounding. ASSERT stops at the first mismatch instead of
      // reporting up to 1536 of them.
      ASSERT_EQ(earth(i, c), expectedEarth(c)) << "row " << i << " axis " << c;
      ASSERT_EQ(rate(i, c), expectedRate(c)) << "row " << i << " axis " << c;
    }
  }
}

TEST_F(SensorDataTest, NonFiniteSignalFailsEveryRequest) {
  Recording recording = RampRecording();
  // Row 250 lies well past the segment set below, which ends at row 20.
  recording.units[0].accelerometer(250, 1) = std::numeric_limits<double>::infinity();
  MonitorSet& set = Open(recording);
  set.CheckRequirements({Entry(LumbarSpine, true, false, true)});
  // Outside the requested segment, yet the whole span is checked.
  set.SetSegmentEpochDayEnd(set.epochDays(20));
  // The accelerometer is requested twice because a refused signal must not be served from the
  // cache the second time. The derived signal fails too, and the message names the accelerometer
  // as its source.
  for (SensorType type : {Accelerometer, Accelerometer, EarthAcceleration}) {
    const Message thrown = testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, type); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage, "The sensor data in this file '" + set.inputFile->getFileName() +
                                          "' was not finite for the sensor " + GetSensorTypeString(Accelerometer));
  }
}

// The view serves what the copy serves, from the cache itself: the same
// rows of the same load, refused and checked alike.
TEST_F(SensorDataTest, ViewsReadTheCachedRowsInPlace) {
  MonitorSet& set = Open(RampRecording());
  set.CheckRequirements({Entry(LumbarSpine, true, true, true)});
  for (SensorType type : {Accelerometer, Gyroscope, Orientation, EarthAcceleration, EarthRotationalVelocity}) {
    SCOPED_TRACE(GetSensorTypeString(type));
    // The requests cover recorded and derived signals, so both kinds must be readable in place.
    // The comparison with the copy allows no difference.
    const arma::subview<double> view = set.ViewSensorData(LumbarSpine, type);
    testing::ExpectNear(arma::mat(view), set.GetSensorData(LumbarSpine, type), 0.0);
  }
  // An Armadillo subview refers to the matrix it was taken from. This one is read again further
  // down, so the calls in between must leave the cached matrix where it is.
  const arma::subview<double> whole = set.ViewSensorData(LumbarSpine, Accelerometer);
  ASSERT_EQ(whole.n_rows, kSensorDataSamples);
  // A caller's copy is its own; the view does not see it change.
  arma::mat copy = set.GetSensorData(LumbarSpine, Accelerometer);
  copy.fill(-1.0);
  EXPECT_EQ(whole(10, 1), 20.0);

  // A moved segment: a new view starts at the segment's first row, in the
  // same storage as the earlier one.
  set.SetSegmentEpochDayStart(set.epochDays(100));
  set.SetSegmentEpochDayEnd(set.epochDays(109));
  const arma::subview<double> segment = set.ViewSensorData(LumbarSpine, Accelerometer);
  ASSERT_EQ(segment.n_rows, 10u);
  ASSERT_EQ(segment.n_cols, 3u);
  // Row 0 of the view is row 100 of the ramp, whose x value is the row number.
  EXPECT_EQ(segment(0, 0), 100.0);
  // Armadillo stores a column contiguously, so row 100 of the y column lies 100 values after the
  // column's start. Equal addresses prove that the segment is not a copy.
  EXPECT_EQ(segment.colptr(1), whole.colptr(1) + 100);
  testing::ExpectNear(arma::mat(segment), set.GetSensorData(LumbarSpine, Accelerometer), 0.0);

  // The entry does not declare the magnetometer, and a view is refused for it just as a copy would
  // be.
  EXPECT_EQ(testing::ThrownMessage([&] { set.ViewSensorData(LumbarSpine, Magnetometer); }).code,
            ALGORITHM_REQUESTED_UNREQUIRED_SENSOR);
}

TEST_F(SensorDataTest, ViewOfANonFiniteSignalFailsLikeTheCopy) {
  Recording recording = RampRecording();
  // Negative infinity on the z axis of the gyroscope, where the test of the copy uses positive
  // infinity on an accelerometer axis.
  recording.units[0].gyroscope(4, 2) = -std::numeric_limits<double>::infinity();
  MonitorSet& set = Open(recording);
  set.CheckRequirements({Entry(LumbarSpine, false, true, false)});
  const Message thrown = testing::ThrownMessage([&] { set.ViewSensorData(LumbarSpine, Gyroscope); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.specificMessage, "The sensor data in this file '" + set.inputFile->getFileName() +
                                        "' was not finite for the sensor " + GetSensorTypeString(Gyroscope));
}

TEST_F(SensorDataTest, WriteSensorDataWritesDeclaredSignals) {
  MonitorSet& set = Open(RampRecording());
  set.WriteSensorData();  // before any requirement: nothing
  set.CheckRequirements({Entry(LumbarSpine, true, false, true)});
  set.WriteSensorData();
  // The set's handle is still open, so the data is flushed before the file is read through a
  // second one.
  details_->flush(H5F_SCOPE_GLOBAL);
  const auto read = testing::OpenForReading(details_->getFileName());
  const std::string base = "/Monitors/Locations/Lumbar Spine";
  // The three members are the two declared signals and the earth acceleration derived from them.
  // The gyroscope is not declared, so neither it nor the earth rotational velocity is written.
  EXPECT_EQ(testing::GroupMembers(read, base).size(), 3u);
  EXPECT_EQ(testing::DataSetDims(read, base + "/accelerometers"), (std::vector<hsize_t>{kSensorDataSamples, 3}));
  // The orientation has four columns, one for each quaternion component, where the other signals
  // have three axes.
  EXPECT_EQ(testing::DataSetDims(read, base + "/orientation"), (std::vector<hsize_t>{kSensorDataSamples, 4}));
  EXPECT_EQ(testing::DataSetDims(read, base + "/earthAcceleration"), (std::vector<hsize_t>{kSensorDataSamples, 3}));
}

// The copy for the details file keeps what was recorded, also a signal with
// values that are not finite (a column of NaNs the reader cannot repair, an
// infinite value), and raises nothing; an analyser's request for that signal
// or for one derived from it is refused afterwards all the same.
TEST_F(SensorDataTest, WriteSensorDataCopiesNonFiniteSignalsAsRecorded) {
  Recording recording = RampRecording();
  recording.units[0].orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, kSensorDataSamples, 1);
  recording.units[0].orientation.col(3).fill(std::numeric_limits<double>::quiet_NaN());
  // The infinity sits in row 7 of the scalar column, and row 8 keeps its 1.0. The assertions read
  // both to show that the bad value and its neighbour are stored as they were.
  recording.units[0].orientation(7, 0) = std::numeric_limits<double>::infinity();
  MonitorSet& set = Open(recording);
  set.CheckRequirements({Entry(LumbarSpine, true, false, true)});
  // Taken before the write, to compare with the stored signal and with a request made after the
  // refusals.
  const arma::mat accelerometer = set.GetSensorData(LumbarSpine, Accelerometer);
  set.WriteSensorData();
  details_->flush(H5F_SCOPE_GLOBAL);
  const auto read = testing::OpenForReading(details_->getFileName());
  const std::string base = "/Monitors/Locations/Lumbar Spine";
  const auto stored = [&](const std::string& name) { return testing::DataSetMatrix(read, base + name); };
  // The reads below index rows 7 and 8 and column 3, so a wrong shape ends the test here.
  ASSERT_EQ(testing::DataSetDims(read, base + "/orientation"), (std::vector<hsize_t>{kSensorDataSamples, 4}));
  const arma::mat orientation = stored("/orientation");
  EXPECT_TRUE(orientation.col(3).has_nan());
  EXPECT_EQ(orientation(7, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(orientation(8, 0), 1.0);
  testing::ExpectNear(stored("/accelerometers"), accelerometer, 0.0);
  // The derived signal is written in full size as well, although the orientation it depends on is
  // not finite.
  EXPECT_EQ(testing::DataSetDims(read, base + "/earthAcceleration"), (std::vector<hsize_t>{kSensorDataSamples, 3}));

  // The orientation is asked for before and after the derived signal, so neither the write nor a
  // refusal may leave it available. In each pass the message names the orientation, since that is
  // the signal that is not finite.
  for (SensorType type : {Orientation, EarthAcceleration, Orientation}) {
    SCOPED_TRACE(GetSensorTypeString(type));
    const Message thrown = testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, type); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage, "The sensor data in this file '" + set.inputFile->getFileName() +
                                          "' was not finite for the sensor " + GetSensorTypeString(Orientation));
  }
  EXPECT_EQ(testing::ThrownMessage([&] { set.ViewSensorData(LumbarSpine, Orientation); }).code, INVALID_FILE);
  // The refusals concern the orientation only, and the accelerometer of the same unit is still
  // served unchanged.
  testing::ExpectNear(set.GetSensorData(LumbarSpine, Accelerometer), accelerometer, 0.0);
}

TEST_F(SensorDataTest, ClearingUnknownSignalsOnlyWarns) {
  MonitorSet& set = Open(RampRecording());
  testing::LogCapture log(4);
  // The recording has no unit at the left foot, so the location itself is unknown to the set.
  set.ClearSensorData(LeftFoot);
  // This location has a unit, but no signal was requested before, so there is nothing cached to
  // clear. Both calls have to return normally and leave only a warning in the log.
  set.ClearSensorData(LumbarSpine, EarthRotationalVelocity);
  EXPECT_TRUE(
      log.Contains("ClearSensorData called with sensor location that is not part of the monitor group. Moving on."));
  EXPECT_TRUE(
      log.Contains("ClearSensorData tried to clear a sensor that was already cleared. Doing nothing and moving on."));
}

}  // namespace
}  // namespace qumo::monitors
