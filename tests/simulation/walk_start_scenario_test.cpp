// The walk-start scenarios against closed forms: the adjustment's truth is
// the positive half of a quintic shift's acceleration (peak 10 / sqrt(3)
// D / T^2 at u = (3 - sqrt(3)) / 6 of the shift), the walk without an
// adjustment is the plain walk, the turn in place turns the trunk through
// its angle while the feet stay, and the written truth reads back.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/quaternion.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_walk_start.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

// Converts seconds to sample rows and sums of rates to angles, so it must match the rate Simulate
// uses by default.
constexpr double kWalkStartSampleRate = 128.0;

TEST(WalkStartScenario, TheAdjustmentTruthIsTheQuinticShiftsPositiveHalf) {
  for (const std::string name : {"walk-start", "walk-start-left"}) {
    SCOPED_TRACE(name);
    const WalkingSettings walking = NamedWalkStartSettings(name, 1);
    const WalkStartTruth truth = WalkStartTruthOf(NamedWalkStartScenario(name, 1), walking);
    const double T = walking.apaDuration;
    // The shift ends as the quiet standing ends. Its acceleration is D / T^2 * 60 u (1 - u) (1 -
    // 2u), which is positive up to u = 0.5 and negative after, so the adjustment's truth ends at
    // half of T.
    const double start = walking.quietStanding - T;
    ExpectNear(truth.apaStart, start, 1e-3);
    ExpectNear(truth.apaEnd, start + 0.5 * T, 1e-3);
    // The factor 10 / sqrt(3) is about 5.77: a shift of 0.03 over T = 0.5 would peak at 5.77 *
    // 0.03 / 0.25, about 0.69. Both directions share the factor and the peak time because they
    // follow the same curve.
    const double peakShare = 10.0 / std::sqrt(3.0) / (T * T);
    ExpectNear(truth.peakML, peakShare * walking.apaShift, 1e-3);
    ExpectNear(truth.peakAP, peakShare * walking.apaForward, 1e-3);
    const double peakTime = start + (3.0 - std::sqrt(3.0)) / 6.0 * T;
    ExpectNear(truth.peakMLTime, peakTime, 1e-3);
    ExpectNear(truth.peakAPTime, peakTime, 1e-3);
    // The leading foot's heel leaves the ground as the standing ends.
    const FirstStepTruth& leading = truth.feet[name == "walk-start" ? 1 : 0];
    ExpectNear(leading.heelOff, walking.quietStanding, 1e-3);
    EXPECT_LT(leading.heelOff, leading.onset);
    EXPECT_LT(leading.onset, leading.preSwingPeak);
    EXPECT_LT(leading.preSwingPeak, leading.postSwingPeak);
    // Index 0 is the left foot and 1 the right, so the right foot leads in "walk-start" and the
    // left in the other scenario. The swapped index here picks the trailing foot.
    EXPECT_GT(truth.feet[name == "walk-start" ? 0 : 1].heelOff, leading.heelOff);
  }
}

TEST(WalkStartScenario, WithoutAnAdjustmentTheWalkIsThePlainWalk) {
  WalkingSettings plain = NamedWalkStartSettings("walk-start-plain", 2);
  const WalkStartTruth truth = WalkStartTruthOf(NamedWalkStartScenario("walk-start-plain", 2), plain);
  // A missing adjustment is marked by NaN, not zero, and NaN equals nothing, so isnan is needed.
  EXPECT_TRUE(std::isnan(truth.apaStart));
  EXPECT_TRUE(std::isnan(truth.peakML));
  WalkingSettings shifted = plain;
  shifted.apaShift = 0.03;
  const SimulatedRecording a = Simulate(WalkingScenario(plain), {});
  const SimulatedRecording b = Simulate(WalkingScenario(shifted), {});
  ASSERT_EQ(a.sensors.size(), b.sensors.size());
  for (std::size_t k = 0; k < a.sensors.size(); ++k) {
    SCOPED_TRACE(a.sensors[k].label);
    // The tolerance of zero holds for the lumbar sensor too: the shift moves the trunk without
    // rotating it, so no gyroscope may change.
    ExpectNear(b.sensors[k].gyroscope, a.sensors[k].gyroscope, 0.0);
    if (a.sensors[k].site != SensorSite::LumbarSpine) {
      ExpectNear(b.sensors[k].accelerometer, a.sensors[k].accelerometer, 0.0);
      continue;
    }
    // The lumbar sensor differs only while the trunk shifts.
    const arma::uword from = static_cast<arma::uword>((plain.quietStanding - plain.apaDuration) * kWalkStartSampleRate);
    const arma::uword to = static_cast<arma::uword>(plain.quietStanding * kWalkStartSampleRate) + 1;
    const arma::mat difference = b.sensors[k].accelerometer - a.sensors[k].accelerometer;
    // Needs quiet standing to outlast the adjustment by at least one sample; with from at 0, the
    // unsigned from - 1 would wrap around.
    EXPECT_LT(arma::abs(difference.rows(0, from - 1)).max(), 1e-12);
    EXPECT_LT(arma::abs(difference.rows(to + 1, difference.n_rows - 1)).max(), 1e-12);
    // Without this check, a shift that never reached the signal would pass, since two identical
    // recordings satisfy the comparisons above.
    EXPECT_GT(arma::abs(difference.rows(from, to)).max(), 0.5);
  }
}

TEST(WalkStartScenario, TheTrunkTurnsInPlaceBeforeTheWalk) {
  const Scenario scenario = NamedWalkStartScenario("walk-start-turn", 1);
  ASSERT_FALSE(scenario.truth.turns.empty());
  const TurnTruth& turn = scenario.truth.turns.front();
  EXPECT_EQ(turn.angle, 90.0);
  const SimulatedRecording recording = Simulate(scenario, {});
  for (const SimulatedSensor& sensor : recording.sensors) {
    const arma::vec up = RotateVectors(sensor.gyroscope, sensor.orientation).col(2);
    // Rounding outward keeps the partly turning samples at both edges in the sum. The extra still
    // samples add almost nothing, while a lost edge sample would shorten the angle.
    const auto first = static_cast<arma::uword>(std::floor(turn.start * kWalkStartSampleRate));
    const auto last = static_cast<arma::uword>(std::ceil(turn.end * kWalkStartSampleRate));
    const double angle = arma::accu(up.subvec(first, last)) / kWalkStartSampleRate * 180.0 / arma::datum::pi;
    // The same sum must vanish for the other sensors, which shows that the feet do not follow the
    // trunk.
    ExpectNear(angle, sensor.site == SensorSite::LumbarSpine ? 90.0 : 0.0, 0.05);
  }
}

TEST(WalkStartScenario, TheTruthFileHoldsTheWalkStartTruth) {
  // Declared before the file handle and so destroyed after it: the file is closed before the
  // folder's destructor runs.
  TempDirectory folder;
  const std::string recording = folder.File("walk_start.h5");
  GenerateRecording("walk-start", 1, SimulationSettings{}, recording, TruthPathFor(recording));
  const H5::H5File file = OpenForReading(TruthPathFor(recording));
  // Rebuilt from the same name and seed as the written recording, so the values must agree to the
  // last bit, which also requires the file to store them without rounding.
  const WalkStartTruth truth =
      WalkStartTruthOf(NamedWalkStartScenario("walk-start", 1), NamedWalkStartSettings("walk-start", 1));
  EXPECT_EQ(DataSetDoubles(file, "/APA/Start"), std::vector<double>{truth.apaStart});
  EXPECT_EQ(DataSetDoubles(file, "/APA/PeakAP"), std::vector<double>{truth.peakAP});
  EXPECT_EQ(DataSetDoubles(file, "/FirstStep/Right/PitchChange"), std::vector<double>{truth.feet[1].pitchChange});
  EXPECT_EQ(DataSetDoubles(file, "/FirstStep/Left/LowpassOnset"), std::vector<double>{truth.feet[0].lowpassOnset});
}

}  // namespace
}  // namespace qumo::testing
