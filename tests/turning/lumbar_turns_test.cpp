// The lumbar turn detector on simulated recordings against their truth: every
// turn of at least 55 degrees found once with its angle, peak rate and edges,
// small turns and standing left alone, one turn per 180-degree turn of a
// walk; and the requirement it checks.
#include "turning/lumbar_turns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// The detected turns that overlap the interval [start, end] (seconds).
std::vector<LumbarTurn> Overlapping(const std::vector<LumbarTurn>& turns, double start, double end) {
  std::vector<LumbarTurn> found;
  for (const LumbarTurn& turn : turns) {
    const double s = testing::SampleSeconds(turn.startSample, turn.sampleRate);
    const double e = testing::SampleSeconds(turn.endSample, turn.sampleRate);
    // Both comparisons are strict, so a turn that merely touches an end of the interval doesn't
    // overlap it.
    if (s < end && start < e) found.push_back(turn);
  }
  return found;
}

class LumbarTurnsOnTurns : public ::testing::TestWithParam<testing::TurningCase> {};

TEST_P(LumbarTurnsOnTurns, FindsEveryTurnOf55DegreesOnceWithItsAngleRateAndEdges) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase(GetParam());
  const auto run = testing::OpenSimulatedWalk(recording);
  const std::vector<LumbarTurn> turns = DetectTurns(*run->monitorSet);
  // Noise moves the measured peak, so noisy cases get 2 degrees per second of tolerance and clean
  // ones 1.
  const double rateTolerance = GetParam().noisy ? 2.0 : 1.0;
  std::size_t expected = 0;
  for (const testing::TurnTruth& truth : recording.truth.turns) {
    const std::vector<LumbarTurn> found = Overlapping(turns, truth.start, truth.end);
    // The angle is signed by direction, so its size decides. Below 55 degrees a detection is
    // itself a failure.
    if (std::abs(truth.angle) < 55.0) {
      EXPECT_TRUE(found.empty()) << "a turn of " << truth.angle << " degrees at " << truth.start << " s";
      continue;
    }
    // Counted for the check after the loop, which catches detections that overlap no true turn and
    // so escape every check in here.
    ++expected;
    // This has to be an ASSERT: it leaves the test before front() is called on an empty vector.
    ASSERT_EQ(found.size(), 1u) << "turn at " << truth.start << " s";
    const LumbarTurn& turn = found.front();
    const double start = testing::SampleSeconds(turn.startSample, turn.sampleRate);
    const double end = testing::SampleSeconds(turn.endSample, turn.sampleRate);
    EXPECT_NEAR(turn.angle * kDegreesPerRadian, truth.angle, 4.0) << truth.start;
    EXPECT_NEAR(turn.peakRate * kDegreesPerRadian, truth.peakRate, rateTolerance) << truth.start;
    // The detected turn must lie inside the true one and lose at most 0.3 s at each end: for a
    // turn from 5 to 9 s, the start may fall in 5.0 to 5.3 s and the end in 8.7 to 9.0 s.
    EXPECT_GE(start, truth.start) << truth.start;
    EXPECT_LE(start, truth.start + 0.3) << truth.start;
    EXPECT_LE(end, truth.end) << truth.start;
    EXPECT_GE(end, truth.end - 0.3) << truth.start;
    // The duration is the plain difference of the two indices at 128 Hz, without counting the end
    // sample: 256 samples apart is 2 s.
    EXPECT_NEAR(turn.duration, (turn.endSample - turn.startSample) / 128.0, 1e-12);
    EXPECT_EQ(turn.stepCount, 0);
    // These three are NaN when the segment is too short for the band-pass, as the last test here
    // shows; a full recording must give numbers.
    EXPECT_TRUE(std::isfinite(turn.mlTurnRange) && std::isfinite(turn.turnJerk) && std::isfinite(turn.mlTurnJerk));
    // The true start time is in microseconds, hence the 1e6. The tolerance of 1e-9 day is about
    // 0.09 ms, far less than one sample.
    EXPECT_NEAR(turn.startEpochDay, (static_cast<double>(recording.truth.startTime) / 1e6 + start) / kSecondsPerDay,
                1e-9);
  }
  EXPECT_EQ(turns.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Simulated, LumbarTurnsOnTurns,
                         ::testing::ValuesIn(testing::TurningCases({"turns", "turn-360"})),
                         [](const auto& info) { return testing::TurningCaseName(info.param); });

class LumbarTurnsOnWalksAndStanding : public ::testing::TestWithParam<testing::TurningCase> {};

// There is no lower angle limit here: each true turn must be found, within 10 degrees. For a
// recording whose truth lists no turns the loop does nothing, and the final count demands that
// none was detected.
TEST_P(LumbarTurnsOnWalksAndStanding, FindsOneTurnPerHalfTurnAndNothingElse) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase(GetParam());
  const auto run = testing::OpenSimulatedWalk(recording);
  const std::vector<LumbarTurn> turns = DetectTurns(*run->monitorSet);
  for (const testing::TurnTruth& truth : recording.truth.turns) {
    const std::vector<LumbarTurn> found = Overlapping(turns, truth.start, truth.end);
    ASSERT_EQ(found.size(), 1u) << "turn at " << truth.start << " s";
    EXPECT_NEAR(found.front().angle * kDegreesPerRadian, truth.angle, 10.0) << truth.start;
  }
  EXPECT_EQ(turns.size(), recording.truth.turns.size());
}

INSTANTIATE_TEST_SUITE_P(Simulated, LumbarTurnsOnWalksAndStanding,
                         ::testing::ValuesIn(testing::TurningCases({"walking-turns", "standing"})),
                         [](const auto& info) { return testing::TurningCaseName(info.param); });

TEST(LumbarTurnsRequirement, RefusesARecordingWithoutALumbarSensorOrAt100Hz) {
  testing::Recording feet = testing::StillFeetRecording(2000);
  const auto noLumbar = testing::OpenGaitRun(feet);
  EXPECT_EQ(testing::ThrownMessage([&] { DetectTurns(*noLumbar->monitorSet); }).code, NEEDED_SENSOR_MISSING);

  // This recording does carry a lumbar sensor, so only its 100 Hz rate is left to refuse.
  const auto slow = testing::OpenGaitRun(testing::StillFeetRecording(2000, 100, true));
  EXPECT_EQ(testing::ThrownMessage([&] { DetectTurns(*slow->monitorSet); }).code, INVALID_SAMPLE_RATE);
}

TEST(LumbarTurnsStill, AStillRecordingHasNoTurnsAndWritesNothing) {
  // Sensors at rest with the noise every worn sensor has: without it they
  // read as dead and the recording is refused before any turn is sought.
  testing::Recording still = testing::StillFeetRecording(3000, 128, true);
  for (std::size_t k = 0; k < still.units.size(); ++k) {
    // The seeds 1, 3, 5 and so on differ between units, so no two sensors share the same noise.
    testing::AddSensorNoise(still.units[k], 2 * k + 1);
  }
  const auto run = testing::OpenGaitRun(still);
  EXPECT_TRUE(DetectTurns(*run->monitorSet).empty());
}

TEST(LumbarTurnsShortSegment, ASegmentShorterThanTheBandpassHasNoAccelerationMeasures) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turn-360", 1, false});
  const auto run = testing::OpenSimulatedWalk(recording);
  // 9 s around the turn (5 to 9 s): fewer samples than the band-pass's 1281.
  const double first = run->monitorSet->GetInitialEpochDay();
  // The segment's limits are epoch days, so seconds are divided by the length of a day. From 4 to
  // 13 s there are 9 * 128 = 1152 samples.
  run->monitorSet->SetSegmentEpochDayStart(first + 4.0 / kSecondsPerDay);
  run->monitorSet->SetSegmentEpochDayEnd(first + 13.0 / kSecondsPerDay);
  const std::vector<LumbarTurn> turns = DetectTurns(*run->monitorSet);
  ASSERT_EQ(turns.size(), 1u);
  // The angle doesn't depend on the band-pass, so the turn is still found whole; only the three
  // measures below are lost.
  EXPECT_NEAR(turns[0].angle * kDegreesPerRadian, 360.0, 4.0);
  EXPECT_TRUE(std::isnan(turns[0].mlTurnRange));
  EXPECT_TRUE(std::isnan(turns[0].turnJerk));
  EXPECT_TRUE(std::isnan(turns[0].mlTurnJerk));
  // The shortage is recorded as a message in the details file instead of being thrown, and the
  // filtered signal isn't written.
  EXPECT_TRUE(run->details->nameExists("/Messages/INSUFFICIENT_RECORDING_DURATION"));
  EXPECT_FALSE(run->details->nameExists("/Algorithms/Turns-Lumbar/accelerometersFiltered"));
}

}  // namespace
}  // namespace qumo
