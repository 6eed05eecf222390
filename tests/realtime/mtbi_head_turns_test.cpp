// The head-cycle stage of the real-time head-movement engine on head, trunk
// and heading angles of known shape: when a cycle is reported and with which
// ranges, the flat peak, the search limit, the turn and small-range limits,
// the trunk span, unwrapping across +-180 degrees and the neighbourhood at
// another rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/units.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "support/expect_near.h"
#include "support/log_capture.h"

namespace qumo::realtime::mtbi {
namespace {

// An engine past its calibration, with identity references, whose angle
// buffers and sensor buffers the test fills one sample at a time.
class HeadCycleStage {
 public:
  explicit HeadCycleStage(double rate = 128.0, bool horizontal = false, bool turns = false) : engine_(MTBISettings()) {
    engine_.InitializeState(rate, 0, 1, 2, horizontal, turns, 60.0);
    engine_.calibrated = true;
    engine_.state = DetectingCycles;
    for (arma::vec* q : {&engine_.qRefHead, &engine_.qTiltHead, &engine_.qRefSternum, &engine_.qTiltSternum}) {
      *q = arma::vec{1.0, 0.0, 0.0, 0.0};
    }
  }

  // One sample: the angles (degrees) as the stage would have appended them,
  // the head's and the sternum's angular rate about y (rad/s); runs the
  // cycle test and says whether it reported a cycle.
  bool Add(double head, double trunk = 0.0, double heading = 0.0, double headRate = 0.0, double trunkRate = 0.0) {
    for (SensorInfo& slot : engine_.sensors) {
      for (int channel = 0; channel < kSampleChannels; ++channel) {
        double value = channel == 9 ? 1.0 : 0.0;
        if (channel == 4) value = &slot == &engine_.sensors[0] ? headRate : trunkRate;
        slot.buffers[channel].PushBack(value);
      }
    }
    engine_.recordingSample += 1;
    engine_.headAngle.PushBack(head);
    engine_.trunkAngle.PushBack(trunk);
    engine_.turnAngle.PushBack(heading);
    engine_.newHeadTurn = false;
    engine_.FindHeadCycle();
    return engine_.newHeadTurn;
  }

  // Every cycle reported while the angles are added, with the sample index
  // (0 for the first angle) at which each was reported.
  std::vector<std::pair<int, HeadTurn>> AddAll(const std::vector<double>& head, const std::vector<double>& trunk = {},
                                               const std::vector<double>& heading = {}) {
    std::vector<std::pair<int, HeadTurn>> reported;
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (Add(head[i], trunk.empty() ? 0.0 : trunk[i], heading.empty() ? 0.0 : heading[i])) {
        reported.push_back({static_cast<int>(i), engine_.headTurns.Newest()});
      }
    }
    return reported;
  }

  MTBIImplementation& Engine() { return engine_; }

 private:
  MTBIImplementation engine_;
};

// Straight lines through the given corners: corner (index, value) pairs,
// the first at index 0.
std::vector<double> Corners(const std::vector<std::pair<int, double>>& corners) {
  std::vector<double> values;
  for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
    const auto [i0, v0] = corners[c];
    const auto [i1, v1] = corners[c + 1];
    for (int i = i0; i < i1; ++i) {
      values.push_back(v0 + (v1 - v0) * (i - i0) / static_cast<double>(i1 - i0));
    }
  }
  values.push_back(corners.back().second);
  return values;
}

// Peak at 50, trough at 100, higher peak at 150, then falling.
std::vector<double> PeakTroughPeak(double trough = -5.0) {
  return Corners({{0, 0.0}, {50, 10.0}, {100, trough}, {150, 12.0}, {260, 0.0}});
}

TEST(MtbiHeadCycles, ACycleIsReportedWhenItsLaterPeakHasItsNeighboursWithTheHigherPeakLessTheTrough) {
  HeadCycleStage stage;
  const auto reported = stage.AddAll(PeakTroughPeak());
  ASSERT_EQ(reported.size(), 1u);
  // The peak at 150 is tested when its 32nd newer value arrives.
  EXPECT_EQ(reported[0].first, 150 + 32);
  testing::ExpectNear(reported[0].second.headRom, 12.0 - (-5.0), 1e-12);
}

TEST(MtbiHeadCycles, AFlatPeakIsOneMaximumAtEachOfItsSamplesSoItsCycleIsReportedOncePerSample) {
  std::vector<double> head = Corners({{0, 0.0}, {50, 10.0}, {100, -5.0}, {150, 12.0}});
  for (int i = 0; i < 2; ++i) head.push_back(12.0);  // with the corners: 150 .. 153
  for (double v : Corners({{0, 12.0}, {100, 0.0}})) head.push_back(v);
  HeadCycleStage stage;
  const auto reported = stage.AddAll(head);
  ASSERT_EQ(reported.size(), 4u);
  for (std::size_t r = 0; r < reported.size(); ++r) {
    EXPECT_EQ(reported[r].first, 150 + 32 + static_cast<int>(r));
    testing::ExpectNear(reported[r].second.headRom, 17.0, 1e-12);
  }
}

TEST(MtbiHeadCycles, ATroughMoreThanTheSearchLimitBeforeThePeakGivesNoCycle) {
  struct Case {
    int riseSamples;
    bool reported;
  };
  // 15 s at 128 Hz: positions j > iMax0 - 1920 are searched.
  for (const Case c : {Case{1919, true}, Case{1920, false}}) {
    SCOPED_TRACE(c.riseSamples);
    HeadCycleStage stage;
    const std::vector<double> head =
        Corners({{0, 0.0}, {50, 10.0}, {100, -5.0}, {100 + c.riseSamples, 12.0}, {100 + c.riseSamples + 50, 0.0}});
    testing::LogCapture log(1);
    const auto reported = stage.AddAll(head);
    EXPECT_EQ(reported.size(), c.reported ? 1u : 0u);
    // The first peak has no trough before it in either case.
    EXPECT_EQ(log.Count("DetectHeadTurns::No minimum found before maximum"), c.reported ? 1 : 2);
  }
}

TEST(MtbiHeadCycles, AHeadingChangeBeyondTheTurnLimitDiscardsTheCycleOnlyWithTurnDetection) {
  struct Case {
    double change;
    bool turns;
    bool reported;
  };
  for (const Case c :
       {Case{30.0, true, true}, Case{30.1, true, false}, Case{-30.1, true, false}, Case{90.0, false, true}}) {
    SCOPED_TRACE(c.change);
    HeadCycleStage stage(128.0, false, c.turns);
    const std::vector<double> head = PeakTroughPeak();
    std::vector<double> heading(head.size(), 0.0);
    for (std::size_t i = 150; i < heading.size(); ++i) heading[i] = c.change;
    // Exactly representable values: the change is compared as it stands.
    for (std::size_t i = 0; i < 50; ++i) heading[i] = 7.0;
    for (std::size_t i = 50; i < 150; ++i) heading[i] = 0.0;
    const auto reported = stage.AddAll(head, {}, heading);
    EXPECT_EQ(reported.size(), c.reported ? 1u : 0u);
  }
}

TEST(MtbiHeadCycles, AHeadRangeBelowTheSmallestIsExcluded) {
  for (const auto& [trough, reported] : {std::pair<double, bool>{-0.5, true}, {-0.49, false}}) {
    SCOPED_TRACE(trough);
    HeadCycleStage stage;
    const std::vector<double> head = Corners({{0, 0.0}, {50, 0.5}, {100, trough}, {150, 0.5}, {260, 0.0}});
    testing::LogCapture log(1);
    EXPECT_EQ(stage.AddAll(head).size(), reported ? 1u : 0u);
    EXPECT_EQ(log.Contains("Excluding small turn"), !reported);
  }
}

TEST(MtbiHeadCycles, AHeadRangeThatIsNotANumberIsExcluded) {
  HeadCycleStage stage;
  std::vector<double> head = PeakTroughPeak();
  head[100] = arma::datum::nan;
  head[150] = arma::datum::nan;
  for (const auto& cycle : stage.AddAll(head)) {
    ADD_FAILURE() << "cycle reported at " << cycle.first << " with head range " << cycle.second.headRom;
  }
}

TEST(MtbiHeadCycles, TheTrunkRangeEndsOneSampleBeforeTheLaterPeak) {
  HeadCycleStage stage;
  const std::vector<double> head = PeakTroughPeak();
  std::vector<double> trunk(head.size(), 0.0);
  trunk[50] = 2.0;    // the earlier peak counts
  trunk[149] = -1.0;  // the sample before the later peak counts
  trunk[150] = 40.0;  // the later peak does not
  const auto reported = stage.AddAll(head, trunk);
  ASSERT_EQ(reported.size(), 1u);
  testing::ExpectNear(reported[0].second.trunkRom, 3.0, 0.0);
}

TEST(MtbiHeadCycles, ThePeakVelocitiesAreTheLargestRatesAboutTheMovementAxisWithinTheCycle) {
  HeadCycleStage stage;
  const std::vector<double> head = PeakTroughPeak();
  std::vector<std::pair<int, HeadTurn>> reported;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Rates inside the cycle 50 .. 149, larger ones outside it.
    const bool inside = i >= 50 && i < 150;
    const double headRate = inside ? (i == 70 ? -1.5 : 0.5) : 3.0;
    const double trunkRate = inside ? (i == 120 ? 0.25 : -0.1) : 3.0;
    if (stage.Add(head[i], 0.0, 0.0, headRate, trunkRate)) {
      reported.push_back({static_cast<int>(i), stage.Engine().headTurns.Newest()});
    }
  }
  ASSERT_EQ(reported.size(), 1u);
  testing::ExpectNear(reported[0].second.headVelocity, 1.5 * kDegreesPerRadian, 1e-9);
  testing::ExpectNear(reported[0].second.trunkVelocity, 0.25 * kDegreesPerRadian, 1e-9);
}

TEST(MtbiHeadCycles, TheNeighbourhoodScalesWithTheRate) {
  // At 64 Hz a peak needs 16 neighbours: reported 16 samples after it.
  HeadCycleStage stage(64.0);
  EXPECT_EQ(stage.Engine().derived.extremumSamples, 16);
  const auto reported = stage.AddAll(Corners({{0, 0.0}, {25, 10.0}, {50, -5.0}, {75, 12.0}, {130, 0.0}}));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, 75 + 16);
}

// Angles from orientations: nodding is the negated angle about y, turning
// the angle about x, unwrapped across +-180 degrees; the heading integrates
// the lumbar rate about the vertical.
TEST(MtbiHeadCycles, AnglesComeFromTheOrientationsAndATurnUnwrapsPastHalfACircle) {
  const auto feed = [](MTBIImplementation& engine, const arma::vec& head, double lumbarRateZ) {
    for (std::size_t slot = 0; slot < engine.sensors.size(); ++slot) {
      for (int channel = 0; channel < kSampleChannels; ++channel) {
        double value = channel == 9 ? 1.0 : 0.0;
        if (slot == 0 && channel >= 9) value = head[channel - 9];
        if (slot == 2 && channel == 5) value = lumbarRateZ;
        engine.sensors[slot].buffers[channel].PushBack(value);
      }
    }
    engine.AppendAngles();
  };
  const auto about = [](double degrees, int axis) {
    arma::vec q(4, arma::fill::zeros);
    q[0] = std::cos(0.5 * degrees * kRadiansPerDegree);
    q[axis] = std::sin(0.5 * degrees * kRadiansPerDegree);
    return q;
  };
  HeadCycleStage nod(128.0, false);
  feed(nod.Engine(), about(-12.0, 2), 0.0);
  testing::ExpectNear(nod.Engine().headAngle.Newest(), 12.0, 1e-9);

  HeadCycleStage turn(128.0, true);
  for (const auto& [angle, expected] :
       {std::pair<double, double>{170.0, 170.0}, {179.0, 179.0}, {-179.0, 181.0}, {-150.0, 210.0}}) {
    feed(turn.Engine(), about(angle, 1), 0.5);
    testing::ExpectNear(turn.Engine().headAngle.Newest(), expected, 1e-9);
  }
  testing::ExpectNear(turn.Engine().turnAngle.Newest(), 4 * 0.5 * kDegreesPerRadian / 128.0, 1e-12);
}

}  // namespace
}  // namespace qumo::realtime::mtbi
