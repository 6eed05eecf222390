// Bias removal on hand-built sensor signals whose offsets are known.
#include "transitions/bias_removal.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kBiasRate = 128.0;  // Hz
// Differs from axis to axis, so an offset taken from the wrong column would show in the corrected
// rates.
const arma::rowvec kGyroscopeBias{0.01, -0.02, 0.03};

// A sensor reading gravity along `up` (its own frame) with a 2 % gain error,
// still for `stillSeconds` at each end and moving for `movingSeconds`
// between (a swinging acceleration and rotation that are never still).
struct BiasedSensor {
  arma::mat acc;
  arma::mat gyro;
  arma::uvec still;  // indices of the still rows
};

// Lays out still, moving and still rows in that order: 5 s and 10 s at 128 Hz give 640 + 1280 +
// 640 = 2560 rows. `up` may have any length but zero, as it is divided by its norm. `stillSeconds`
// must cover at least one row, because the index ranges below subtract one from an unsigned count.
BiasedSensor MakeSensor(const arma::rowvec& up, double stillSeconds, double movingSeconds) {
  const auto still = static_cast<arma::uword>(stillSeconds * kBiasRate);
  const auto moving = static_cast<arma::uword>(movingSeconds * kBiasRate);
  const arma::uword n = 2 * still + moving;
  BiasedSensor s;
  // The gain error makes gravity read 10.0062 m/s2, which is wrong but still inside the still
  // band, so the rows count as still and need correcting.
  s.acc = arma::repmat(1.02 * 9.81 * up / arma::norm(up), n, 1);
  s.gyro = arma::repmat(kGyroscopeBias, n, 1);
  for (arma::uword i = still; i < still + moving; ++i) {
    const double t = (i - still) / kBiasRate;
    s.acc.row(i) += arma::rowvec{3.0 * std::sin(2.0 * t), 2.0 * std::cos(3.0 * t), 1.0 * std::sin(5.0 * t)};
    // The constant 0.7 rad/s about y leaves at least 0.68 after the bias, so no moving row drops
    // below the rotation limit, even where the sine and cosine terms pass through zero.
    s.gyro.row(i) += arma::rowvec{1.0 * std::sin(4.0 * t), 0.7, -0.5 * std::cos(2.0 * t)};
  }
  s.still =
      arma::join_cols(arma::regspace<arma::uvec>(0, still - 1), arma::regspace<arma::uvec>(still + moving, n - 1));
  return s;
}

struct MountingCase {
  std::string name;
  arma::rowvec up;
};

class BiasRemovalMountings : public ::testing::TestWithParam<MountingCase> {};

// Runs the same motion with gravity along different axes, since the correction must not depend on
// how the sensor is mounted.
TEST_P(BiasRemovalMountings, StillRowsReadGravityAndNoRotation) {
  BiasedSensor s = MakeSensor(GetParam().up, 5.0, 10.0);
  arma::uvec starts;
  arma::uvec stops;
  // Corrects both matrices in place and returns the still periods as row indices; starts(k) and
  // stops(k) belong together, and the stop row is part of the period.
  RemoveBiases(s.acc, s.gyro, kBiasRate, starts, stops);
  ASSERT_EQ(starts.n_elem, 2u);
  ASSERT_EQ(stops.n_elem, 2u);
  EXPECT_LT(stops(0), starts(1));
  // The still periods lie in the still stretches, and every still row away
  // from the movement is corrected.
  for (arma::uword k = 0; k < 2; ++k) {
    for (arma::uword i = starts(k); i <= stops(k); ++i) {
      ASSERT_NEAR(arma::norm(s.acc.row(i)), 9.81, 1e-9) << i;
      ASSERT_NEAR(arma::norm(s.gyro.row(i)), 0.0, 1e-9) << i;
    }
  }
  // The outer ends must lie within 64 rows (0.5 s) of the recording's ends. The ends facing the
  // movement get 128 rows (1 s): the first period must stop after row 512 and the second start
  // before row 2048.
  const arma::uword still = 5 * 128;
  EXPECT_LT(starts(0), 64u);
  EXPECT_GT(stops(1), s.acc.n_rows - 64);
  EXPECT_GT(stops(0), still - 128);
  EXPECT_LT(starts(1), still + 10 * 128 + 128);
  // Rows before the first period and after the last carry their offsets.
  testing::ExpectNear(arma::norm(s.acc.row(0)), 9.81, 1e-9);
  // The last row may lie after the last still period, where no later offset exists to interpolate
  // towards.
  testing::ExpectNear(arma::norm(s.acc.row(s.acc.n_rows - 1)), 9.81, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Mountings, BiasRemovalMountings,
                         ::testing::Values(MountingCase{"XVertical", arma::rowvec{1.0, 0.0, 0.0}},
                                           MountingCase{"XDown", arma::rowvec{-1.0, 0.0, 0.0}},
                                           MountingCase{"ZVertical", arma::rowvec{0.0, 0.0, 1.0}},
                                           MountingCase{"Tilted", arma::rowvec{0.3, -0.5, 0.8}}),
                         [](const auto& info) { return info.param.name; });

// Between two still periods the offset must run linearly from the first period's value to the
// second's. Here x goes from 0.01 to 0.03 rad/s, while y has the same offset in both periods and
// must stay flat.
TEST(RemoveBiases, OffsetsAreJoinedByAStraightLineOverTheMovement) {
  BiasedSensor s = MakeSensor(arma::rowvec{1.0, 0.0, 0.0}, 3.0, 4.0);
  // A second, different gyroscope offset in the last still stretch.
  const arma::uword lastStill = s.acc.n_rows - 3 * 128;
  s.gyro.rows(lastStill, s.gyro.n_rows - 1).each_row() += arma::rowvec{0.02, 0.0, 0.0};
  // RemoveBiases overwrites its input, so this copy is needed to recover the offset it subtracted
  // from each row.
  const arma::mat gyroBefore = s.gyro;
  arma::uvec starts;
  arma::uvec stops;
  RemoveBiases(s.acc, s.gyro, kBiasRate, starts, stops);
  ASSERT_EQ(starts.n_elem, 2u);
  const arma::mat offset = gyroBefore - s.gyro;
  // Measured between the periods that were found, not the 384 and 896 rows the signal was built
  // with. With a stop at 380 and a start at 900 the length is 520, so row 640 has w = 0.5 and an x
  // offset of 0.02.
  const double length = static_cast<double>(starts(1) - stops(0));
  for (arma::uword i = stops(0); i <= starts(1); ++i) {
    const double w = (i - stops(0)) / length;
    ASSERT_NEAR(offset(i, 0), 0.01 + w * 0.02, 1e-12) << i;
    ASSERT_NEAR(offset(i, 1), -0.02, 1e-12) << i;
  }
}

// Without movement the two still stretches touch and must come back as one period from the first
// row to the last, not as two.
TEST(RemoveBiases, AWhollyStillSensorGetsOneConstantOffset) {
  BiasedSensor s = MakeSensor(arma::rowvec{0.0, 1.0, 0.0}, 5.0, 0.0);
  arma::uvec starts;
  arma::uvec stops;
  RemoveBiases(s.acc, s.gyro, kBiasRate, starts, stops);
  ASSERT_EQ(starts.n_elem, 1u);
  EXPECT_EQ(starts(0), 0u);
  EXPECT_EQ(stops(0), s.acc.n_rows - 1);
  testing::ExpectNear(s.gyro, arma::mat(arma::zeros(s.gyro.n_rows, 3)), 1e-12);
  testing::ExpectNear(arma::vec(arma::sqrt(arma::sum(arma::square(s.acc), 1))),
                      arma::vec(s.acc.n_rows, arma::fill::value(9.81)), 1e-9);
}

// Constant magnitudes just inside and just outside the still band (0.9 to
// 1.1 times 9.81), and a rotation at the rate limit.
struct StillBandCase {
  std::string name;
  double magnitude;  // m/s2
  double rate;       // rad/s about z
  bool still;
};

class BiasRemovalStillBand : public ::testing::TestWithParam<StillBandCase> {};

TEST_P(BiasRemovalStillBand, OnlyTheBandIsStill) {
  // Four seconds is well beyond the one-second minimum, so a refused case fails by its magnitude
  // or rate and not by its length.
  const arma::uword n = 4 * 128;
  arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, GetParam().magnitude}, n, 1);
  arma::mat gyro = arma::repmat(arma::rowvec{0.0, 0.0, GetParam().rate}, n, 1);
  const arma::mat accBefore = acc;
  const arma::mat gyroBefore = gyro;
  arma::uvec starts;
  arma::uvec stops;
  RemoveBiases(acc, gyro, kBiasRate, starts, stops);
  EXPECT_EQ(starts.n_elem, GetParam().still ? 1u : 0u);
  EXPECT_EQ(stops.n_elem, starts.n_elem);
  if (!GetParam().still) {
    // A zero tolerance demands unchanged values: where no still period is found there is no offset
    // to estimate, and the data must be left as it was.
    testing::ExpectNear(acc, accBefore, 0.0);
    testing::ExpectNear(gyro, gyroBefore, 0.0);
  }
}

// The band's bounds are 8.829 and 10.791 m/s2, so the four bound cases stand 0.001 to either side
// of them. NoGravity never changes, yet is not still, because its magnitude is outside the band.
INSTANTIATE_TEST_SUITE_P(Band, BiasRemovalStillBand,
                         ::testing::Values(StillBandCase{"JustAboveTheLowerBound", 8.83, 0.0, true},
                                           StillBandCase{"JustBelowTheLowerBound", 8.828, 0.0, false},
                                           StillBandCase{"JustBelowTheUpperBound", 10.79, 0.0, true},
                                           StillBandCase{"JustAboveTheUpperBound", 10.792, 0.0, false},
                                           StillBandCase{"RotatingBelowTheLimit", 9.81, 0.49, true},
                                           StillBandCase{"RotatingAboveTheLimit", 9.81, 0.51, false},
                                           StillBandCase{"NoGravity", 0.0, 0.0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(RemoveBiases, AStillRunMustLastLongerThanOneSecond) {
  // Still stretches between bursts of shaking, whose smoothing spreads a
  // little into the stretch; the second stretch is far too short.
  arma::mat acc = arma::repmat(arma::rowvec{9.81, 0.0, 0.0}, 12 * 128, 1);
  arma::mat gyro(acc.n_rows, 3, arma::fill::zeros);
  // Shakes rows from..to - 1 along y only. The magnitude peaks at about 10.26 m/s2, inside the
  // still band, and the gyroscope reads zero, so the variation itself has to mark these rows as
  // moving.
  const auto shake = [&](arma::uword from, arma::uword to) {
    for (arma::uword i = from; i < to; ++i) acc(i, 1) = 3.0 * std::sin(0.9 * i);
  };
  shake(0, 2 * 128);
  shake(5 * 128, 8 * 128);         // still 2..5 s: kept
  // Leaves rows 1024 to 1163 undisturbed, only 12 samples more than one second, so the test
  // depends on the smoothing eating into the stretch from both sides.
  shake(8 * 128 + 140, 12 * 128);  // still for 140 samples minus the smoothing: dropped
  arma::uvec starts;
  arma::uvec stops;
  RemoveBiases(acc, gyro, kBiasRate, starts, stops);
  ASSERT_EQ(starts.n_elem, 1u);
  // The period must begin and end strictly inside rows 256 to 640, since the smoothed shaking
  // reaches into the stretch at both ends.
  EXPECT_GT(starts(0), 2u * 128u);
  EXPECT_LT(stops(0), 5u * 128u);
}

struct ShapeCase {
  std::string name;
  arma::uword accRows, accCols, gyroRows, gyroCols;
};

class BiasRemovalShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BiasRemovalShapes, AreRefusedBeforeAnythingChanges) {
  const ShapeCase& c = GetParam();
  arma::mat acc(c.accRows, c.accCols, arma::fill::value(9.81));
  arma::mat gyro(c.gyroRows, c.gyroCols, arma::fill::zeros);
  arma::uvec starts;
  arma::uvec stops;
  // The lambda lets the helper catch what RemoveBiases throws and hand the message back for
  // inspection.
  const Message message = testing::ThrownMessage([&] { RemoveBiases(acc, gyro, kBiasRate, starts, stops); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  // The origination must name the function that refused the input, so that a caller can tell where
  // the error arose.
  EXPECT_NE(message.origination.find("qumo::RemoveBiases"), std::string::npos);
}

// Each case breaks one condition: empty input, accelerometer columns, gyroscope columns, or
// matching row counts. The 600 rows used elsewhere exceed four seconds, so length is not what is
// wrong.
INSTANTIATE_TEST_SUITE_P(Shapes, BiasRemovalShapes,
                         ::testing::Values(ShapeCase{"NoRows", 0, 3, 0, 3}, ShapeCase{"TwoColumns", 600, 2, 600, 3},
                                           ShapeCase{"GyroscopeFourColumns", 600, 3, 600, 4},
                                           ShapeCase{"UnequalRows", 600, 3, 599, 3}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
