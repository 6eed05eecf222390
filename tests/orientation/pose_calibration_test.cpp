/*
 * Runs knee calibration on synthetic recordings in which two sensors rest and swing at known
 * times. Sensor builds a recording with a known orientation, and Calibrate passes two of them to
 * IPoseCalibration and gathers the four vectors it fills. The first two tests take the interval
 * and averaging helpers alone. The others run the whole calibration and judge it by those vectors,
 * by attributes read back from the details file, or by the message it throws.
 */
#include "orientation/pose_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "orientation/axis_rotation.h"
#include "orientation/segment_calibration.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::Kinovar {
namespace {

constexpr double kSensorRate = 128.0;

// A sensor with orientation `q` at rest, moving (rotation and bounce, 1.5 Hz)
// between the given seconds.
SensorData Sensor(double seconds, double moveFrom, double moveTo, const arma::vec& q, double rate = kSensorRate) {
  const auto n = static_cast<arma::uword>(seconds * rate);
  SensorData s;
  const arma::vec g = RotateVectors(arma::vec{0.0, 0.0, 9.806}, QuaternionInverse(q));
  s.accelerometer = arma::repmat(g.t(), n, 1);
  s.gyroscope = arma::zeros<arma::mat>(n, 3);
  // The orientation stays at q even while the sensor moves, so motion shows in the accelerometer
  // and gyroscope alone.
  s.orientation = arma::repmat(q.t(), n, 1);
  for (arma::uword i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    if (t >= moveFrom && t < moveTo) {
      // Phase counts from moveFrom, so the motion sets in at sin(0) = 0 without a jump. With
      // moveFrom = 2.0 at 128 Hz, sample 256 still has its rest values and sample 257 is the first
      // to differ.
      const double phase = 2 * kPi * 1.5 * (t - moveFrom);
      s.gyroscope.row(i) = arma::rowvec{0.0, 2.0 * std::sin(phase), 0.0};
      s.accelerometer(i, 0) += 3.0 * std::sin(phase);
    }
  }
  return s;
}

const JointInfo kKnee{KneeLeft, monitors::LeftUpperLeg, monitors::LeftLowerLeg};

struct Result {
  arma::vec labProximal, segmentProximal, labDistal, segmentDistal;
};

Result Calibrate(const SensorData& proximal, const SensorData& distal, std::shared_ptr<H5::H5File> details,
                 double rate = kSensorRate) {
  Result r;
  IPoseCalibration(kKnee, proximal, distal, false, rate, nullptr, r.labProximal, r.segmentProximal, r.labDistal,
                   r.segmentDistal, details);
  return r;
}

TEST(PoseCalibration, CommonPeriods) {
  struct Case {
    std::vector<StillPeriod> proximal, distal, expected;
    // An index into the common periods, not a length; it is not compared when there are none.
    std::size_t longest;
  };
  // Both ends belong to a period: {0, 100} and {100, 200} share sample 100, while {0, 99} and
  // {100, 200} share nothing. Of the equally long {0, 100} and {200, 300} the first wins. In the
  // last case {30, 40} meets {15, 35} in {30, 35} but misses {45, 70}.
  const std::vector<Case> cases = {
      {{{0, 400}}, {{50, 120}, {300, 600}}, {{50, 120}, {300, 400}}, 1},
      {{{50, 120}, {300, 600}}, {{0, 400}}, {{50, 120}, {300, 400}}, 1},
      {{{0, 100}, {200, 300}}, {{0, 500}}, {{0, 100}, {200, 300}}, 0},
      {{{0, 100}}, {{100, 200}}, {{100, 100}}, 0},
      {{{0, 99}}, {{100, 200}}, {}, 0},
      {{{10, 20}, {30, 40}, {50, 60}}, {{15, 35}, {45, 70}}, {{15, 20}, {30, 35}, {50, 60}}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<StillPeriod> common = CommonStillPeriods(c.proximal, c.distal);
    ASSERT_EQ(common.size(), c.expected.size());
    for (std::size_t i = 0; i < common.size(); ++i) {
      EXPECT_EQ(common[i].first, c.expected[i].first);
      EXPECT_EQ(common[i].last, c.expected[i].last);
    }
    if (!common.empty()) {
      EXPECT_EQ(LongestStillPeriod(common), c.longest);
    }
  }
}

TEST(PoseCalibration, MeanOrientationAlignsHemispheres) {
  const arma::vec q = fixture::Rot({1, 1, 0}, 0.4);
  // q and -q are the same rotation, yet a plain average of them would cancel to zero. The row of
  // nines lies just past the range 0 to 1 and would spoil the mean if the last index were overrun.
  const arma::mat rows = arma::join_cols(arma::join_cols(q.t(), -q.t()), arma::rowvec{9, 9, 9, 9});
  testing::ExpectNear(MeanOrientation(rows, 0, 1), q, 1e-15);
  // The sign follows the first row of the range, so starting at row 1 gives -q.
  testing::ExpectNear(MeanOrientation(rows, 1, 1), arma::vec(-q), 0.0);
}

TEST(PoseCalibration, StillStartCalibratesBothSensors) {
  const arma::vec qProximal = fixture::Rot({0.2, 1, 0.1}, 2.0);
  const arma::vec qDistal = fixture::Rot({1, -0.3, 0.4}, 1.1);
  const SensorData proximal = Sensor(10.0, 2.0, 10.0, qProximal);
  const SensorData distal = Sensor(10.0, 2.5, 10.0, qDistal);
  testing::TempDirectory folder;
  auto details = testing::CreateFile(folder, "details.h5");
  const Result r = Calibrate(proximal, distal, details);

  arma::vec lab, segment;
  // The expected vectors come from converting the true orientation, so this covers finding and
  // averaging the still period, not the conversion itself.
  GetSensorToSegmentOrientation(qProximal, monitors::LeftUpperLeg, lab, segment, false);
  testing::ExpectNear(r.labProximal, lab, 1e-12);
  testing::ExpectNear(r.segmentProximal, segment, 1e-12);
  GetSensorToSegmentOrientation(qDistal, monitors::LeftLowerLeg, lab, segment, false);
  testing::ExpectNear(r.labDistal, lab, 1e-12);
  testing::ExpectNear(r.segmentDistal, segment, 1e-12);

  // `details` is still open for writing, so its buffered content must reach the disk before a
  // second handle reads it.
  details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File file = testing::OpenForReading(folder.File("details.h5"));
  const double start = testing::AttributeDouble(file, "/Processed/Joint Angles/Knee/Left", "Calibration Start");
  const double end = testing::AttributeDouble(file, "/Processed/Joint Angles/Knee/Left", "Calibration End");
  EXPECT_EQ(start, 0.0);
  // The attributes count samples, not seconds. The proximal sensor moves first, at sample 256, so
  // the shared period must end before that; the lower bound of 128 leaves the detector some
  // margin.
  EXPECT_GT(end, 1.0 * kSensorRate);
  EXPECT_LT(end, 2.0 * kSensorRate);
  EXPECT_FALSE(testing::GroupMembers(file, "/Processed/Joint Angles/Knee/Left/Proximal").empty());
  EXPECT_FALSE(testing::GroupMembers(file, "/Processed/Joint Angles/Knee/Left/Distal").empty());
}

TEST(PoseCalibration, WithoutDetailsFileTheResultIsTheSame) {
  const SensorData proximal = Sensor(10.0, 2.0, 10.0, fixture::Rot({0, 1, 0}, 1.0));
  const SensorData distal = Sensor(10.0, 3.0, 10.0, fixture::Rot({1, 0, 0}, 0.5));
  testing::TempDirectory folder;
  const Result with = Calibrate(proximal, distal, testing::CreateFile(folder, "details.h5"));
  const Result without = Calibrate(proximal, distal, nullptr);
  testing::ExpectNear(without.segmentProximal, with.segmentProximal, 0.0);
  testing::ExpectNear(without.labDistal, with.labDistal, 0.0);
}

TEST(PoseCalibration, FailuresTellWhichAnglesAreUnavailable) {
  const arma::vec q = fixture::Rot({0, 1, 0}, 1.0);
  struct Case {
    std::string name;
    SensorData proximal, distal;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"proximal still only late", Sensor(10.0, 0.0, 6.0, q), Sensor(10.0, 2.0, 10.0, q),
       "Unable to find still period in Left Upper Leg) Knee/Left angles will be unavailable."},
      {"distal never still", Sensor(10.0, 2.0, 10.0, q), Sensor(10.0, 0.0, 10.0, q),
       "Unable to find still period in Left Lower Leg) Knee/Left angles will be unavailable."},
      {"no overlap", Sensor(10.0, 2.0, 10.0, q),
       [&] {
         // Rows 0 to 640, both included, come from `late`, so this sensor moves until 3 s, rests
         // until 5 s and moves again. The proximal one rests from 0 s to 2 s: each has a still
         // period, but they share no sample.
         SensorData d = Sensor(10.0, 0.0, 10.0, q);
         const SensorData late = Sensor(10.0, 0.0, 3.0, q);
         d.accelerometer.rows(0, 5 * 128) = late.accelerometer.rows(0, 5 * 128);
         d.gyroscope.rows(0, 5 * 128) = late.gyroscope.rows(0, 5 * 128);
         return d;
       }(),
       "Unable to find overlapping still periods. Knee/Left angles will be unavailable."},
  };
  for (const Case& c : cases) {
    const Message m = testing::ThrownMessage([&] { Calibrate(c.proximal, c.distal, nullptr); });
    EXPECT_EQ(m.code, MISSING_STILL_PERIOD) << c.name;
    EXPECT_EQ(m.specificMessage, c.text) << c.name;
  }
}

TEST(PoseCalibration, FirstStillPeriodMustStartWithinAMinute) {
  // At 32 Hz to keep the two-minute signals small.
  const double rate = 32.0;
  const arma::vec q = fixture::Rot({0, 1, 0}, 1.0);
  // Still until 57 s, so it cannot overlap a sensor that first rests at 62 s. The message expected
  // below is about the late start all the same, so the start must be judged before the overlap.
  const SensorData early = Sensor(150.0, 57.0, 150.0, q, rate);
  const Result passed = Calibrate(
      Sensor(150.0, 0.0, 55.0, q, rate),
      [&] {
        SensorData d = Sensor(150.0, 0.0, 55.0, q, rate);
        return d;
      }(),
      nullptr, rate);
  EXPECT_EQ(passed.segmentProximal.n_elem, 4u);
  const Message m = testing::ThrownMessage([&] { Calibrate(Sensor(150.0, 0.0, 62.0, q, rate), early, nullptr, rate); });
  EXPECT_EQ(m.code, MISSING_STILL_PERIOD);
  EXPECT_EQ(m.specificMessage,
            "First still period is not at beginning of recording. (Left Upper Leg) Knee/Left angles will be "
            "unavailable.");
}

TEST(PoseCalibration, OrientationMustHaveSettled) {
  const arma::vec q = fixture::Rot({0, 1, 0}, 1.0);
  SensorData proximal = Sensor(10.0, 2.0, 10.0, q);
  SensorData distal = Sensor(10.0, 2.0, 10.0, q);
  testing::TempDirectory folder;
  auto details = testing::CreateFile(folder, "details.h5");
  // A first run learns where the detector ends the still period. The index is reused below, which
  // works because `turned` changes the orientation but not the signals that show motion.
  Calibrate(proximal, distal, details);
  details->flush(H5F_SCOPE_GLOBAL);
  const auto last = static_cast<arma::uword>(testing::AttributeDouble(
      testing::OpenForReading(folder.File("details.h5")), "/Processed/Joint Angles/Knee/Left", "Calibration End"));
  const arma::uword k = static_cast<arma::uword>(0.2 * kSensorRate);

  // The orientation turns by `degrees` over the last k samples of the period.
  auto turned = [&](const SensorData& data, double degrees) {
    SensorData d = data;
    for (arma::uword i = last - k + 1; i < d.orientation.n_rows; ++i) {
      // With k = 25 (25.6 cut down), sample last - k keeps q, the next has 1/25 of the turn and
      // sample last has all of it. The two ends therefore differ by exactly `degrees`, whatever q
      // is.
      const double share = std::min(1.0, static_cast<double>(i - (last - k)) / static_cast<double>(k));
      d.orientation.row(i) = QuaternionMultiply(q, fixture::Rot({1, 0, 0}, share * degrees * kPi / 180.0)).t();
    }
    return d;
  };
  // The first index goes through the same "%5.3f" pattern as the angle, which
  // pads an integer to five characters.
  std::string from = std::to_string(last - k);
  // The size test keeps the unsigned subtraction from wrapping round once the number has more than
  // five digits.
  from.insert(0, from.size() < 5 ? 5 - from.size() : 0, ' ');
  // Together with 5.01 below, this brackets a limit of 5 degrees.
  EXPECT_NO_THROW(Calibrate(turned(proximal, 4.99), turned(distal, 4.99), nullptr));
  const Message proximalMoved = testing::ThrownMessage([&] { Calibrate(turned(proximal, 5.01), distal, nullptr); });
  EXPECT_EQ(proximalMoved.code, MISSING_STILL_PERIOD);
  EXPECT_EQ(proximalMoved.specificMessage,
            "Orientation near the end of the still period is changing too much (5.010 deg from " + std::string(from) +
                " to " + std::to_string(last) + ") for Left Upper Leg");
  const Message distalMoved = testing::ThrownMessage([&] { Calibrate(proximal, turned(distal, 7.0), nullptr); });
  EXPECT_EQ(distalMoved.specificMessage,
            "Orientation near the end of the still period is changing too much (7.000 deg from " + std::string(from) +
                " to " + std::to_string(last) + ")for Left Lower Leg");
}

}  // namespace
}  // namespace qumo::Kinovar
