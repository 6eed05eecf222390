// The tremor detector on simulated wrists with known tremor and voluntary
// movement: which windows hold tremor and action, and how close frequency
// and amplitudes come to the truth.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_scenarios.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "upper_limb/tremor_detector.h"
#include "upper_limb/tremor_runs.h"

namespace qumo {
namespace {

constexpr double kHalfSegment = 2.0;  // s, half the 4 s window

// Whether the window centred at `centre` lies wholly inside [start, end].
bool SegmentInside(double centre, double start, double end) {
  return centre - kHalfSegment >= start && centre + kHalfSegment <= end;
}

const Metric& MetricOfCode(const TremorDetector& detector, int code) {
  for (const Metric& metric : detector.metrics) {
    if (metric.code == code) return metric;
  }
  throw std::logic_error("no metric " + std::to_string(code));
}

// The largest in-band power fraction of a window over both spectra.
double BestFraction(const TremorDetector& detector, arma::uword window) {
  double best = 0.0;
  for (const TremorDetector::Bump& bump : detector.allBumps) {
    if (bump.window == window && bump.frequency >= detector.tremorFrequencyLowerBound &&
        bump.frequency <= detector.tremorFrequencyUpperBound) {
      best = std::max(best, bump.powerFraction);
    }
  }
  return best;
}

class TremorFigures : public ::testing::TestWithParam<testing::TremorCase> {};

TEST_P(TremorFigures, WindowsAmplitudesAndActionFollowTheTruth) {
  const testing::TremorCase c = GetParam();
  const testing::TremorTruth truth = testing::TremorTruthOf(testing::TremorCaseSettings(c));
  const auto run = testing::OpenSimulatedWalk(testing::SimulateTremorCase(c));
  TremorDetector detector(*run->monitorSet);
  detector.estimateRateRequested = 1.0;
  detector.SetLocation(monitors::LeftWrist);
  detector.DetectTremor();
  run->details->flush(H5F_SCOPE_GLOBAL);
  const std::vector<double> actionAmplitude =
      testing::DataSetDoubles(H5::H5File(run->details->getFileName(), H5F_ACC_RDONLY),
                              "/Algorithms/Tremor/Left Wrist/Action Detection/actionAmplitude");

  const bool actionExpected = c.action >= 0.005;
  const Metric& amplitude = MetricOfCode(detector, 43);
  const Metric& rotation = MetricOfCode(detector, 44);
  const Metric& frequency = MetricOfCode(detector, 45);
  const Metric& actionTremor = MetricOfCode(detector, 49);
  const Metric& restTremor = MetricOfCode(detector, 50);
  int inside = 0, rest = 0, inActionWindows = 0;
  ASSERT_EQ(actionAmplitude.size(), detector.times.n_elem);
  for (arma::uword i = 0; i < detector.times.n_elem; ++i) {
    const double t = detector.times[i];
    SCOPED_TRACE("window at " + std::to_string(t) + " s");
    if (SegmentInside(t, truth.tremorStart, truth.tremorEnd)) {
      ++inside;
      EXPECT_TRUE(detector.tremorDetected[i]);
      EXPECT_NEAR(frequency.values(i), c.frequency, 1.0 / 32.0);
      EXPECT_NEAR(amplitude.values(i) / (100.0 * c.displacement), 1.0, 0.03);
      EXPECT_NEAR(rotation.values(i) / (c.rotation * kDegreesPerRadian), 1.0, 0.03);
      EXPECT_GT(BestFraction(detector, i), 0.9);
      // Windows that only touch the voluntary movement may go either way.
      const bool inAction = SegmentInside(t, truth.actionStart, truth.actionEnd);
      const bool clearOfAction = t + kHalfSegment <= truth.actionStart || t - kHalfSegment >= truth.actionEnd;
      if (inAction) {
        ++inActionWindows;
        EXPECT_NEAR(actionAmplitude[i] / (0.5 * c.action), 1.0, 0.15);
        EXPECT_EQ(detector.actionDetected[i], actionExpected);
      }
      if (clearOfAction) {
        EXPECT_FALSE(detector.actionDetected[i]);
      }
      const bool action = detector.actionDetected[i];
      EXPECT_EQ(actionTremor.values(i), action ? 100.0 : 0.0);
      EXPECT_EQ(restTremor.values(i), action ? 0.0 : 100.0);
    }
    if (SegmentInside(t, 0.0, truth.tremorStart) || t - kHalfSegment >= truth.tremorEnd) {
      ++rest;
      EXPECT_FALSE(detector.tremorDetected[i]);
      EXPECT_FALSE(detector.actionDetected[i]);
      EXPECT_EQ(MetricOfCode(detector, 46).values(i), 0.0);
    }
    if (!actionExpected) {
      EXPECT_FALSE(detector.actionDetected[i]);
    }
  }
  EXPECT_GE(inside, 16);
  EXPECT_GE(rest, 20);
  EXPECT_GE(inActionWindows, 4);
}

TEST(TremorFigures, WalkingArmSwingIsGaitAndItsOnlyTremorIsItsFourthHarmonic) {
  for (const bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "noisy" : "noise-free");
    testing::TremorSettings settings;
    settings.armSwingDuration = 30.0;
    const testing::TremorTruth truth = testing::TremorTruthOf(settings);
    const auto run =
        testing::OpenSimulatedWalk(testing::SimulateTremorCase({5.0, 1e-3, 0.03, 0.0, 1, noisy}, settings), false);
    TremorDetector detector(*run->monitorSet);
    detector.estimateRateRequested = 1.0;
    detector.SetLocation(monitors::LeftWrist);
    detector.DetectTremor();
    int swing = 0, gait = 0, tremor = 0;
    for (arma::uword i = 0; i < detector.times.n_elem; ++i) {
      // Whole windows inside the swing, its one-second ramps left out.
      if (SegmentInside(detector.times[i], truth.armSwingStart + 1.0, truth.armSwingEnd - 1.0)) {
        ++swing;
        gait += detector.gaitDetected[i] ? 1 : 0;
        tremor += detector.tremorDetected[i] ? 1 : 0;
        if (detector.tremorDetected[i]) {
          // The choice of tremor ignores gait: the swing's fourth harmonic
          // lies on the band's lower edge, where it counts as tremor.
          EXPECT_EQ(detector.tremorFrequency[i], 4.0);
        }
      } else if (SegmentInside(detector.times[i], 0.0, truth.tremorStart) ||
                 SegmentInside(detector.times[i], truth.tremorStart, truth.tremorEnd)) {
        EXPECT_FALSE(detector.gaitDetected[i]) << detector.times[i];
      }
    }
    std::printf("arm swing (%s): gait in %d of %d windows, tremor in %d\n", noisy ? "noisy" : "noise-free", gait, swing,
                tremor);
    EXPECT_GE(swing, 20);
    EXPECT_EQ(gait, swing);
  }
}

// Walks of the walking model with no tremor, whose wrists hang from the
// trunk. The trunk's bounce carries a third harmonic of the step frequency
// (about 1 m/s2 at 5.5 Hz, at the trunk and at both wrists), which the
// detector reads as tremor in every window, and as action tremor, the arm's
// swing being action: its choice of tremor does not look at gait. Whether the
// harmonic check sees gait at a wrist depends on the swing: with the walking
// model's 20 degrees its acceleration at the stride frequency (about 6 m/s2)
// outweighs the step's harmonics and no window is gait; with 8 degrees every
// window is. On the lumbar sensor, whose bounce has no harmonic of even
// order, it sees gait in some windows only.
TEST(TremorFigures, SimulatedWalksReadAsTremorAndAsGaitOnlyWithASmallArmSwing) {
  struct WalkCase {
    double armSwing;  // degrees
    bool wristGait;   // the wrists' windows are gait
  };
  for (const WalkCase walkCase : {WalkCase{20.0, false}, WalkCase{8.0, true}}) {
    for (const std::uint64_t seed : testing::Seeds(3)) {
      testing::WalkingSettings walking;
      walking.wrists = true;
      walking.armSwing = walkCase.armSwing;
      walking.stridesPerPass = 30;
      walking.seed = seed;
      const testing::Scenario scenario = testing::WalkingScenario(walking);
      testing::SimulationSettings simulation;
      simulation.seed = seed;
      simulation.errors.accelerometerNoise = testing::kWalkAccelerometerNoise;
      simulation.errors.gyroscopeNoise = testing::kWalkGyroscopeNoise;
      const auto run = testing::OpenSimulatedWalk(testing::Simulate(scenario, simulation));
      // Whole windows between the first toe-off and the last contact.
      const double walkStart = scenario.truth.steps.front().toeOff;
      const double walkEnd = scenario.truth.steps.back().initialContact;
      const double thirdStepHarmonic = 3.0 * 2.0 / walking.strideTime;
      std::vector<monitors::Location> locations{monitors::LeftWrist, monitors::RightWrist};
      if (!walkCase.wristGait) {
        locations.push_back(monitors::LumbarSpine);  // the same trunk in both walks
      }
      for (const monitors::Location location : locations) {
        const std::string name = monitors::GetLocationString(location);
        SCOPED_TRACE(std::to_string(walkCase.armSwing) + " degrees, seed " + std::to_string(seed) + ", " + name);
        TremorDetector detector(*run->monitorSet);
        detector.estimateRateRequested = 1.0;
        detector.SetLocation(location);
        detector.DetectTremor();
        run->details->flush(H5F_SCOPE_GLOBAL);
        const std::vector<double> gaitPower =
            testing::DataSetDoubles(H5::H5File(run->details->getFileName(), H5F_ACC_RDONLY),
                                    "/Algorithms/Tremor/" + name + "/Gait Detection/power");
        const bool wrist = location != monitors::LumbarSpine;
        int walk = 0, gait = 0, tremor = 0, actionTremor = 0;
        double smallestGaitPower = 1.0, largestGaitPower = 0.0;
        for (arma::uword i = 0; i < detector.times.n_elem; ++i) {
          if (!SegmentInside(detector.times[i], walkStart, walkEnd)) {
            continue;
          }
          ++walk;
          gait += detector.gaitDetected[i] ? 1 : 0;
          tremor += detector.tremorDetected[i] ? 1 : 0;
          actionTremor += MetricOfCode(detector, 49).values(i) == 100.0 ? 1 : 0;
          smallestGaitPower = std::min(smallestGaitPower, gaitPower.at(i));
          largestGaitPower = std::max(largestGaitPower, gaitPower.at(i));
          if (wrist && detector.tremorDetected[i]) {
            EXPECT_NEAR(detector.tremorFrequency[i], thirdStepHarmonic, 0.25) << detector.times[i];
          }
        }
        std::printf(
            "walk, arm swing %.0f degrees, seed %d, %s: %d windows, gait in %d (gait power %.3f to %.3f), "
            "tremor in %d, action tremor in %d\n",
            walkCase.armSwing, static_cast<int>(seed), name.c_str(), walk, gait, smallestGaitPower, largestGaitPower,
            tremor, actionTremor);
        EXPECT_GE(walk, 25);
        EXPECT_EQ(tremor, walk);
        EXPECT_EQ(actionTremor, walk);
        if (wrist) {
          EXPECT_EQ(gait, walkCase.wristGait ? walk : 0);
        } else {
          EXPECT_GT(gait, 0);
          EXPECT_LT(gait, walk);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TremorFigures, ::testing::ValuesIn(testing::TremorCases()),
                         [](const ::testing::TestParamInfo<testing::TremorCase>& info) {
                           return testing::TremorCaseName(info.param);
                         });

}  // namespace
}  // namespace qumo
