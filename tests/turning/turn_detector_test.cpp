// The heading-rate turn detector: its set-up and requirements, the turn
// search on simulated turns against their truth (noise-free, with exactly
// still pauses, and noisy), merging toward 180 degrees on hand-built rates,
// and short recordings.
#include "turning/turn_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// Converts the detector's sample indices to the seconds of the simulated truth, and back when
// rates are built by hand.
constexpr double kDetectorRate = 128.0;

class TurnDetectorOnTurns : public ::testing::TestWithParam<testing::TurningCase> {};

TEST_P(TurnDetectorOnTurns, FindsTheTurnsWithTheirAnglesAndEdgesAndMergesCloseOnes) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase(GetParam());
  const auto run = testing::OpenSimulatedWalk(recording);
  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  // Counts only true turns of at least 40 degrees. Comparing the total with detector.turns
  // afterwards also catches turns found where none was expected, such as a smaller one that should
  // have been left out.
  std::size_t expected = 0;
  for (const testing::TurnTruth& truth : recording.truth.turns) {
    if (std::abs(truth.angle) < 40.0) continue;
    ++expected;
    std::vector<TurnDetector::Turn> found;
    for (const TurnDetector::Turn& turn : detector.turns) {
      // Two intervals overlap when each starts before the other ends. A missed turn then gives no
      // match and a split one gives two, so the check for exactly one catches both and protects
      // found[0].
      if (turn.iStart / kDetectorRate < truth.end && truth.start < turn.iEnd / kDetectorRate) found.push_back(turn);
    }
    ASSERT_EQ(found.size(), 1u) << truth.start;
    // The angle is compared with its sign, so a turn found in the wrong direction fails here too.
    // Negative angles are the clockwise ones.
    EXPECT_NEAR(found[0].angle * kDegreesPerRadian, truth.angle, 1.5) << truth.start;
    EXPECT_NEAR(found[0].iStart / kDetectorRate, truth.start, 0.4) << truth.start;
    EXPECT_NEAR(found[0].iEnd / kDetectorRate, truth.end, 0.4) << truth.start;
    EXPECT_EQ(found[0].clockwise, truth.angle < 0 ? 1u : 0u) << truth.start;
  }
  EXPECT_EQ(detector.turns.size(), expected);
  // One row per turn in the order of detector.turns, with the start in column 0 and the end in
  // column 1. The values are compared exactly, as they should be the same numbers.
  const arma::mat days = detector.GetTurnEpochDays();
  ASSERT_EQ(days.n_rows, detector.turns.size());
  for (std::size_t i = 0; i < detector.turns.size(); ++i) {
    EXPECT_EQ(days(i, 0), detector.turns[i].epochDayStart);
    EXPECT_EQ(days(i, 1), detector.turns[i].epochDayEnd);
  }
  // The indices below, up to truth[9], fit the turn list of this scenario only.
  if (GetParam().scenario != "turns") return;
  // The merged list: +90 | -90 | +180 | +35 joins nothing past 180 ... The
  // two +90 turns 2 s apart are one turn of 180 degrees, those 7 s apart two.
  const std::vector<testing::TurnTruth>& truth = recording.truth.turns;
  // The same overlap test as above, but on the merged list and over a span that may cover two true
  // turns, so the number returned tells whether they were joined.
  auto mergedOver = [&](double start, double end) {
    std::vector<TurnDetector::Turn> found;
    for (const TurnDetector::Turn& turn : detector.turns180) {
      if (turn.iStart / kDetectorRate < end && start < turn.iEnd / kDetectorRate) found.push_back(turn);
    }
    return found;
  };
  const std::vector<TurnDetector::Turn> close = mergedOver(truth[4].start, truth[5].end);
  ASSERT_EQ(close.size(), 1u);
  EXPECT_NEAR(close[0].angle * kDegreesPerRadian, 180.0, 2.0);
  EXPECT_EQ(mergedOver(truth[6].start, truth[7].end).size(), 2u);
  EXPECT_EQ(mergedOver(truth[8].start, truth[9].end).size(), 2u);
  EXPECT_EQ(mergedOver(truth[2].start, truth[2].end).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Simulated, TurnDetectorOnTurns,
                         ::testing::ValuesIn(testing::TurningCases({"turns", "turn-360"})),
                         [](const auto& info) { return testing::TurningCaseName(info.param); });

// Rotations of `angle` degrees at a raised-cosine rate peaking at 60 deg/s,
// `pause` seconds of exact stillness before, between and after them.
arma::vec HandBuiltRates(const std::vector<double>& angles, double pause) {
  const double peak = 60.0 * kRadiansPerDegree;
  std::vector<double> rate(static_cast<std::size_t>(pause * kDetectorRate), 0.0);
  for (const double angle : angles) {
    // A raised cosine averages half its peak, so the angle is peak * duration / 2. For 90 degrees
    // at 60 deg/s that gives 3 s, or 384 samples, which the next step makes 385.
    const double duration = 2.0 * std::abs(angle) * kRadiansPerDegree / peak;
    // Odd, so that the peak is one sample (a flat top is no maximum).
    const auto n = static_cast<std::size_t>(std::round(duration * kDetectorRate)) | 1u;
    for (std::size_t k = 0; k < n; ++k) {
      // The half-sample offset centres the curve: with n = 385, sample 192 has phase pi and so
      // reaches the peak exactly, with equal values on either side.
      const double phase = 2.0 * kPi * (static_cast<double>(k) + 0.5) / static_cast<double>(n);
      rate.push_back(std::copysign(peak * 0.5 * (1.0 - std::cos(phase)), angle));
    }
    // This pause also serves as the one before the next rotation, so neighbouring rotations are
    // one pause apart, not two.
    rate.insert(rate.end(), static_cast<std::size_t>(pause * kDetectorRate), 0.0);
  }
  return arma::vec(rate);
}

// Searches the given rate (taken as already smoothed) on a detector.
void SearchRates(TurnDetector& detector, const arma::vec& rate) {
  // All the signals set here have to be in place before FindTurns, which is called directly so
  // that the rates are not computed from the recording. The heading is the running sum of the rate
  // over 128 Hz, so its change over a rotation matches the hand-built angle.
  detector.headingRotationRate = rate;
  detector.headingRotationRateSmoothed = rate;
  detector.headingRotationRateForEdges = rate;
  detector.yawUnwrapped = arma::cumsum(rate) / kDetectorRate;
  detector.FindTurns();
}

// The expected counts before merging (turns) and after it (turns180) are separate, since a
// rotation too small to be a turn can still add to a merged one.
struct MergeRatesCase {
  std::string name;
  std::vector<double> angles;
  double pause;
  std::size_t turns;
  std::size_t turns180;
};

// Two 70-degree rotations make 140, a shortfall of 40; the third makes 210, an overshoot of 30, so
// it joins. Two of 80 make 160, short by 20, but a third would overshoot by 60, so it stays apart.
TEST(TurnDetectorMerging, MergesTowardHalfTurnsOnlyWhileTheOvershootIsNoLargerThanTheShortfall) {
  const std::vector<MergeRatesCase> cases = {
      {"three 70-degree rotations merge", {70.0, 70.0, 70.0}, 2.0, 3, 1},
      {"the third of three 80-degree rotations stays apart", {80.0, 80.0, 80.0}, 2.0, 3, 2},
      {"rotations 6 s apart stay apart", {90.0, 90.0}, 6.0, 2, 2},
      {"opposite directions stay apart", {90.0, -90.0}, 1.0, 2, 2},
      {"a 35-degree rotation is no turn but merges", {35.0, 145.0}, 1.0, 1, 1},
  };
  for (const MergeRatesCase& c : cases) {
    // The recording only provides a monitor set with a lumbar sensor to build the detector on. Its
    // own rates play no part, because SearchRates replaces them.
    const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true), false);
    TurnDetector detector(*run->monitorSet);
    SearchRates(detector, HandBuiltRates(c.angles, c.pause));
    EXPECT_EQ(detector.turns.size(), c.turns) << c.name;
    ASSERT_EQ(detector.turns180.size(), c.turns180) << c.name;
    for (const TurnDetector::Turn& turn : detector.turns180) {
      // The edges enclose the turn, and this has to hold for merged turns as well as single ones.
      EXPECT_GE(turn.iStart, turn.iEdgeStart) << c.name;
      EXPECT_LE(turn.iEnd, turn.iEdgeEnd) << c.name;
    }
  }
}

TEST(TurnDetectorMerging, AShallowDipDoesNotSplitARotation) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true), false);
  TurnDetector detector(*run->monitorSet);
  arma::vec rate = HandBuiltRates({90.0}, 2.0);
  // A dip of 8 deg/s at the middle of the rotation.
  const arma::uword middle = rate.index_max();
  // The dip covers 20 samples on each side and fades to zero at both ends, leaving 52 deg/s
  // between two humps of about 58. The cast comes before the subtraction because k and middle are
  // unsigned and would wrap for k < middle.
  for (arma::uword k = middle - 20; k <= middle + 20; ++k) {
    rate(k) -= 8.0 * kRadiansPerDegree * 0.5 * (1.0 + std::cos(kPi * (static_cast<double>(k) - middle) / 20.0));
  }
  SearchRates(detector, rate);
  EXPECT_EQ(detector.turns.size(), 1u);
}

TEST(TurnDetectorSetUp, RefusesRecordingsAndLocationsItCannotUse) {
  testing::Recording noGyroscope = testing::StillFeetRecording(1280, 128, false);
  const auto feet = testing::OpenGaitRun(noGyroscope, false);
  // The detector is built inside the lambda because it is the constructor that refuses the
  // recording.
  const Message missing = testing::ThrownMessage([&] { TurnDetector detector(*feet->monitorSet); });
  EXPECT_EQ(missing.code, MISSING_LUMBAR_FOR_TURN_DETECTION);
  EXPECT_EQ(missing.specificMessage,
            "The recording does not contain a lumbar sensor. Turn detection will not be performed.");

  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true), false);
  TurnDetector detector(*run->monitorSet);
  // A refused location must leave the earlier choice in place, which is the lumbar sensor the
  // detector starts with. An empty list is refused too, but with a different code.
  const Message sternum = testing::ThrownMessage([&] { detector.SetLocations({monitors::Sternum}); });
  EXPECT_EQ(sternum.code, INVALID_ARGUMENT);
  EXPECT_EQ(sternum.specificMessage, "The recording does not contain the requested sensor location of Sternum");
  EXPECT_EQ(detector.locations, std::vector<monitors::Location>{monitors::LumbarSpine});
  EXPECT_EQ(testing::ThrownMessage([&] { detector.SetLocations({}); }).code, NEEDED_SENSOR_MISSING);
  // With no turns the matrix keeps its two columns, so callers can rely on its shape.
  EXPECT_EQ(detector.GetTurnEpochDays().n_cols, 2u);
  EXPECT_EQ(detector.GetTurnEpochDays().n_rows, 0u);
}

TEST(TurnDetectorSetUp, StepTimesNeedBothFeetAndNoNaN) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true), false);
  TurnDetector detector(*run->monitorSet);
  const double day = run->monitorSet->GetInitialEpochDay();
  // Given in the wrong order on purpose: the setter sorts, so the earlier time comes first.
  detector.SetStepEpochDays(arma::vec{day + 2e-5, day + 1e-5});
  EXPECT_TRUE(detector.stepMetricsAvailable);
  EXPECT_EQ(detector.stepEpochDays(0), day + 1e-5);
  // An empty vector does not clear the step times set before; both remain.
  detector.SetStepEpochDays(arma::vec());
  EXPECT_EQ(detector.stepEpochDays.n_elem, 2u);
  const Message nan = testing::ThrownMessage([&] { detector.SetStepEpochDays(arma::vec{day, arma::datum::nan}); });
  EXPECT_EQ(nan.code, INVALID_ARGUMENT);
  EXPECT_EQ(nan.specificMessage, "The step epoch days contain a value that is not a number.");
  EXPECT_EQ(detector.stepEpochDays.n_elem, 2u);

  // A left foot and a lumbar sensor are enough to build the detector, but with one foot even valid
  // step times do not make the step metrics available.
  testing::Recording leftOnly;
  leftOnly.units.push_back(testing::StillUnit("SI-000001", "Left Foot", 1280));
  leftOnly.units.push_back(testing::StillUnit("SI-000003", "Lumbar", 1280));
  const auto left = testing::OpenGaitRun(leftOnly, false);
  TurnDetector oneFoot(*left->monitorSet);
  oneFoot.SetStepEpochDays(arma::vec{day});
  EXPECT_FALSE(oneFoot.stepMetricsAvailable);
}

TEST(TurnDetectorShort, ARecordingUnderThreeSecondsHasNoTurnsAndNoSmoothedRate) {
  testing::TurningCase turn360{"turn-360", 1, false};
  testing::SimulatedRecording recording = testing::SimulateTurningCase(turn360);
  const auto run = testing::OpenSimulatedWalk(recording);
  // 2.9 s in the middle of the turn.
  const double start = run->monitorSet->GetInitialEpochDay() + 6.0 / kSecondsPerDay;
  // The segment is narrowed before the detector is built and searches it, so both work on the 2.9
  // s only.
  run->monitorSet->SetSegmentEpochDayStart(start);
  run->monitorSet->SetSegmentEpochDayEnd(start + 2.9 / kSecondsPerDay);
  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  EXPECT_TRUE(detector.turns.empty());
  // The search stops short of smoothing: the raw heading rate is still written to the details,
  // while the smoothed one stays empty and gets no data set.
  EXPECT_TRUE(detector.headingRotationRateSmoothed.is_empty());
  EXPECT_FALSE(run->details->nameExists("/Algorithms/Turns/headingRotationRateSmoothed"));
  EXPECT_TRUE(run->details->nameExists("/Algorithms/Turns/headingRotationRate"));
}

TEST(TurnDetectorDetails, WritesItsSignalsAndCountsAndSkipsAStillSecondSensor) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turns", 2, true});
  const auto run = testing::OpenSimulatedWalk(recording);
  TurnDetector detector(*run->monitorSet);
  // The locations have to be set before the search, and they are written in the order given here.
  detector.SetLocations({monitors::LumbarSpine, monitors::Sternum});
  detector.DetectTurns();
  EXPECT_EQ(testing::AttributeString(*run->details, "/Algorithms/Turns", "locations"), "Lumbar Spine,Sternum");
  EXPECT_EQ(testing::DataSetDims(*run->details, "/Algorithms/Turns/headingRotationRates").size(), 2u);
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns", "nTurns"),
            static_cast<double>(detector.turns.size()));
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns", "nTurns180"),
            static_cast<double>(detector.turns180.size()));
  // The threshold is stored in radians per second: 15 deg/s is about 0.262.
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns", "velocityThreshold"),
            15.0 * kRadiansPerDegree);
}

TEST(TurnDetectorDetails, WithoutMergingWritesNoHalfTurns) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turns", 1, false});
  const auto run = testing::OpenSimulatedWalk(recording);
  TurnDetector detector(*run->monitorSet);
  // Switched off before DetectTurns, since the search, the merging and the metrics all happen in
  // that call.
  detector.mergeInto180 = false;
  detector.DetectTurns();
  // The count is still written, as zero, while the group for merged turns is left out altogether.
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns", "nTurns180"), 0.0);
  EXPECT_FALSE(run->details->nameExists("/Algorithms/Turns/Merged180"));
  // The metrics report the turns themselves.
  ASSERT_FALSE(detector.turns.empty());
  // The size check has to end the test on a mismatch, as the next line reads the third metric by
  // its position.
  ASSERT_EQ(detector.metrics.size(), 18u);
  EXPECT_EQ(detector.metrics[2].values.n_rows, detector.turns.size());
}

}  // namespace
}  // namespace qumo
