// The built-in step templates of the ankle initial step detection: each of
// the sixteen tables has 128 samples, takes the characteristic values of its
// shape (samples 0, 51 and 127, its minimum and maximum, each extreme first
// reached at the given sample) to the three decimals given, and every spread
// is positive.
#include "ankle_gait/ankle_step_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/message.h"
#include "support/expect_near.h"

namespace {

// Checks the built-in template lookup against a table of expected values, where each row holds the
// four selectors of one template followed by what its samples must show. The first test looks up
// every row's template and compares it; the second asks for a sensor that has no template and
// expects an exception.
struct Characteristic {
  qumo::AnkleTrack::Side leg;
  qumo::monitors::SensorType sensor;
  qumo::AnkleTrack::Side ankle;
  qumo::AnkleTemplateKind kind;
  double first, step, last, minimum;
  arma::uword minimumAt;
  double maximum;
  arma::uword maximumAt;
};

constexpr qumo::AnkleTrack::Side L = qumo::AnkleTrack::Left;
constexpr qumo::AnkleTrack::Side R = qumo::AnkleTrack::Right;
constexpr qumo::AnkleTemplateKind kA = qumo::AnkleTemplateKind::Averages;
constexpr qumo::AnkleTemplateKind kS = qumo::AnkleTemplateKind::Sigmas;

// The rows are filled by position, so two numbers swapped within a row still compile. Where an
// extreme lies on an end sample the row states it twice: in the second row the minimum is at
// sample 0, so first and minimum are both 2.238.
const Characteristic kTables[] = {
    {L, qumo::monitors::Accelerometer, L, kA, 9.555, 6.228, 9.689, 6.010, 53, 18.188, 83},
    {L, qumo::monitors::Accelerometer, L, kS, 2.238, 2.935, 2.666, 2.238, 0, 9.002, 86},
    {L, qumo::monitors::Accelerometer, R, kA, 13.467, 9.598, 8.186, 8.186, 127, 18.052, 22},
    {L, qumo::monitors::Accelerometer, R, kS, 5.052, 2.227, 4.313, 2.176, 64, 10.443, 22},
    {L, qumo::monitors::Gyroscope, L, kA, 0.802, 2.443, 0.805, 0.802, 0, 4.943, 73},
    {L, qumo::monitors::Gyroscope, L, kS, 0.483, 1.988, 0.583, 0.483, 0, 3.677, 90},
    {L, qumo::monitors::Gyroscope, R, kA, 4.519, 0.712, 2.947, 0.598, 60, 4.519, 0},
    {L, qumo::monitors::Gyroscope, R, kS, 2.232, 0.465, 1.958, 0.336, 59, 3.283, 19},
    {R, qumo::monitors::Accelerometer, L, kA, 13.797, 9.559, 7.700, 7.700, 126, 18.034, 11},
    {R, qumo::monitors::Accelerometer, L, kS, 5.072, 2.231, 4.514, 2.181, 62, 11.307, 27},
    {R, qumo::monitors::Accelerometer, R, kA, 9.592, 5.919, 9.613, 5.570, 54, 18.229, 81},
    {R, qumo::monitors::Accelerometer, R, kS, 2.468, 2.846, 2.508, 2.269, 1, 9.144, 96},
    {R, qumo::monitors::Gyroscope, L, kA, 4.651, 0.726, 2.805, 0.619, 60, 4.651, 0},
    {R, qumo::monitors::Gyroscope, L, kS, 2.051, 0.464, 1.688, 0.335, 60, 2.480, 29},
    {R, qumo::monitors::Gyroscope, R, kA, 0.811, 2.232, 0.849, 0.811, 0, 4.883, 73},
    {R, qumo::monitors::Gyroscope, R, kS, 0.472, 1.462, 0.634, 0.456, 1, 2.304, 103},
};

TEST(AnkleStepTemplates, EveryTableHasItsCharacteristicValues) {
  // Half a unit of the third decimal: an expected 9.555 accepts about 9.5545 to 9.5555.
  constexpr double kThreeDecimals = 5e-4;
  for (const Characteristic& c : kTables) {
    // The row number comes from the address of c, which works only because the loop binds by
    // reference. A trace of 4 means the fifth row.
    SCOPED_TRACE(std::to_string(&c - kTables));
    const arma::vec& t = qumo::AnkleStepTemplate(c.leg, c.sensor, c.ankle, c.kind);
    // A wrong length has to end the test here, because the reads below use fixed positions up to
    // sample 127.
    ASSERT_EQ(t.n_elem, qumo::kAnkleTemplateLength);
    qumo::testing::ExpectNear(t(0), c.first, kThreeDecimals);
    qumo::testing::ExpectNear(t(qumo::kAnkleTemplateStepSample), c.step, kThreeDecimals);
    qumo::testing::ExpectNear(t(127), c.last, kThreeDecimals);
    qumo::testing::ExpectNear(t.min(), c.minimum, kThreeDecimals);
    qumo::testing::ExpectNear(t.max(), c.maximum, kThreeDecimals);
    // Positions are compared exactly, so an extreme that moves by one sample fails even when its
    // value stays within the tolerance.
    EXPECT_EQ(t.index_min(), c.minimumAt);
    EXPECT_EQ(t.index_max(), c.maximumAt);
    if (c.kind == kS) {
      // A positive minimum proves the whole table positive.
      EXPECT_GT(t.min(), 0.0);
    }
  }
}

TEST(AnkleStepTemplates, OnlyAccelerometerAndGyroscopeHaveTables) {
  // The other three arguments select a template that exists for the accelerometer, so the sensor
  // alone accounts for the exception.
  EXPECT_THROW(qumo::AnkleStepTemplate(L, qumo::monitors::Magnetometer, L, kA), qumo::Message);
}

}  // namespace
