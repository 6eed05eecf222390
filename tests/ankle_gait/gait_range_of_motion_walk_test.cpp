// The gait range-of-motion analyser on simulated walks, with stride pairs
// built from the true contacts of the straight passes: trunk and arm swing
// ranges against the motion the simulator prescribed.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "trunk_and_wrist_units.h"

namespace qumo {
namespace {

constexpr double kRate = 128.0;

testing::WalkingSettings TwoPasses(double pitch, double swing, double sideways) {
  testing::WalkingSettings s;
  s.passes = 2;
  s.stridesPerPass = 5;
  s.quietStanding = 3.0;
  s.sternum = true;
  s.forehead = true;
  s.wrists = true;
  s.trunkPitch = pitch;
  s.armSwing = swing;
  s.armSwingOutOfPlane = sideways;
  s.seed = 7;
  return s;
}

arma::uword Sample(double t) { return static_cast<arma::uword>(std::llround(t * kRate)); }

// Left contact, right contact, next left, next right: every such run of
// contacts that lies on one straight pass and is not the walk's last.
arma::umat StraightStridePairs(const testing::GroundTruth& truth) {
  const std::vector<testing::StepTruth>& steps = truth.steps;
  std::vector<arma::urowvec> rows;
  for (std::size_t j = 0; j + 4 < steps.size(); ++j) {
    if (steps[j].foot != testing::Foot::Left) {
      continue;
    }
    bool straight = true;
    for (const testing::TurnTruth& turn : truth.turns) {
      straight = straight && (steps[j + 3].initialContact <= turn.start || steps[j].initialContact >= turn.end);
    }
    if (straight) {
      rows.push_back({Sample(steps[j].initialContact), Sample(steps[j + 1].initialContact),
                      Sample(steps[j + 2].initialContact), Sample(steps[j + 3].initialContact)});
    }
  }
  arma::umat pairs(rows.size(), 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    pairs.row(i) = rows[i];
  }
  return pairs;
}

// The run's files: output always, details when asked.
std::unique_ptr<testing::GaitRun> Open(const testing::Recording& recording, bool details) {
  auto run = std::make_unique<testing::GaitRun>();
  const auto input = testing::WriteAndOpen(run->folder, "input.h5", recording);
  run->output = testing::CreateFile(run->folder, "output.h5");
  if (details) {
    run->details = testing::CreateFile(run->folder, "details.h5");
  }
  run->monitorSet = std::make_unique<monitors::MonitorSet>(input, run->output, run->details);
  return run;
}

const Metric& Find(const GaitRangeOfMotion& analyser, int code, Metric::Location location) {
  const Metric* metric = testing::FindMetric(analyser.metrics, code, location);
  if (metric == nullptr) {
    throw std::logic_error("no metric " + std::to_string(code));
  }
  return *metric;
}
const Metric& Find(const GaitRangeOfMotion& analyser, int code, monitors::Location location) {
  return Find(analyser, code, GetMetricLocation(location));
}

// Each value within `tolerance` of `expected`.
void ExpectAll(const arma::mat& values, double expected, double tolerance) {
  testing::ExpectNear(values, arma::mat(arma::size(values), arma::fill::value(expected)), tolerance);
}

struct Walk {
  testing::SimulatedRecording simulation;
  arma::umat strides;
};

Walk Simulate(const testing::WalkingSettings& settings) {
  Walk walk{testing::Simulate(testing::WalkingScenario(settings), {}), {}};
  walk.strides = StraightStridePairs(walk.simulation.truth);
  return walk;
}

void Analyze(GaitRangeOfMotion& analyser, const arma::umat& strides) {
  analyser.validStridePairEpochDays = testing::EventsOnSamples(analyser.monitorSet.GetEpochDays(), strides);
  analyser.Analyze();
}

// The wrist's column against the truth of the opposite foot's stride that
// starts where the column's stride starts, and every planarity within
// `tolerance` of `planarity`.
void ExpectArmSwingTruth(const GaitRangeOfMotion& analyser, const Walk& walk, testing::Foot wrist, double planarity,
                         double tolerance) {
  const arma::uword column = wrist == testing::Foot::Left ? 0 : 1;
  const arma::uword startColumn = wrist == testing::Foot::Left ? 1 : 0;
  const arma::vec ed = analyser.monitorSet.GetEpochDays();
  const Metric& range = Find(analyser, 263, Metric::Location(testing::kWristsMetricLocation));
  const Metric& peak = Find(analyser, 261, Metric::Location(testing::kWristsMetricLocation));
  const Metric& planar = Find(analyser, 264, Metric::Location(testing::kWristsMetricLocation));
  for (arma::uword i = 0; i < walk.strides.n_rows; ++i) {
    SCOPED_TRACE("stride " + std::to_string(i) + " wrist " + std::to_string(column));
    const arma::uword start = walk.strides(i, startColumn);
    EXPECT_EQ(range.epochDays(i, column), ed(start));
    const testing::ArmSwingTruth* truth = nullptr;
    for (const testing::ArmSwingTruth& arm : walk.simulation.truth.armSwings) {
      if (arm.wrist == wrist && Sample(arm.start) == start) {
        truth = &arm;
      }
    }
    ASSERT_NE(truth, nullptr);
    EXPECT_NEAR(range.values(i, column), truth->range / kRadiansPerDegree, 1.0);
    EXPECT_NEAR(peak.values(i, column), truth->peakRate / kRadiansPerDegree,
                0.03 * truth->peakRate / kRadiansPerDegree);
    EXPECT_NEAR(planar.values(i, column), planarity, tolerance);
  }
}

TEST(GaitRangeOfMotionWalk, TrunkAndArmSwingOfAWalk) {
  const double swing = 20.0;
  const Walk walk = Simulate(TwoPasses(0.0, swing, 0.0));
  ASSERT_GE(walk.strides.n_rows, 6u);
  auto run = Open(testing::ToRecording(walk.simulation), true);
  GaitRangeOfMotion analyser(*run->monitorSet);
  testing::LogCapture log(4);
  Analyze(analyser, walk.strides);
  EXPECT_FALSE(log.Contains("Mean gravity vector"));
  // Eleven metrics at each trunk sensor, four at the wrists.
  ASSERT_EQ(analyser.metrics.size(), 37u);

  const monitors::Location lumbar = monitors::LumbarSpine, sternum = monitors::Sternum;
  ExpectAll(Find(analyser, 253, lumbar).values, 6.0, 0.1);    // pelvis roll +-3
  ExpectAll(Find(analyser, 260, lumbar).values, 10.0, 0.5);   // pelvis yaw +-5
  ExpectAll(Find(analyser, 257, lumbar).values, 0.05, 0.05);  // below 0.1
  ExpectAll(Find(analyser, 252, lumbar).values, 0.0, 0.1);
  ExpectAll(Find(analyser, 253, sternum).values, 3.0, 0.1);  // half the roll, against it
  ExpectAll(Find(analyser, 260, sternum).values, 6.0, 0.5);  // 0.6 of the yaw
  ExpectAll(Find(analyser, 253, monitors::Forehead).values, 3.0, 0.1);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  for (arma::uword i = 0; i < walk.strides.n_rows; ++i) {
    EXPECT_EQ(Find(analyser, 253, lumbar).epochDays(i), ed(walk.strides(i, 0)));
  }

  ExpectArmSwingTruth(analyser, walk, testing::Foot::Left, 100.0, 1.0);
  ExpectArmSwingTruth(analyser, walk, testing::Foot::Right, 100.0, 1.0);
  ExpectAll(Find(analyser, 263, Metric::Location(testing::kWristsMetricLocation)).values, 2.0 * swing, 1.0);
  EXPECT_GT(Find(analyser, 264, Metric::Location(testing::kWristsMetricLocation)).values.min(), 99.0);
}

// Out-of-plane swing and a pitching trunk; the metrics without a details
// file equal those with one.
TEST(GaitRangeOfMotionWalk, PitchAndOutOfPlaneSwingWithAndWithoutDetails) {
  const double pitch = 5.0, swing = 20.0, sideways = 10.0;
  const Walk walk = Simulate(TwoPasses(pitch, swing, sideways));
  const testing::Recording recording = testing::ToRecording(walk.simulation);
  auto withDetails = Open(recording, true);
  GaitRangeOfMotion reference(*withDetails->monitorSet);
  Analyze(reference, walk.strides);

  ExpectAll(Find(reference, 257, monitors::LumbarSpine).values, 2.0 * pitch, 0.1);
  ExpectAll(Find(reference, 257, monitors::Sternum).values, 2.0 * pitch, 0.1);
  // Each stride starts at a contact, where the forearm is furthest forward
  // or back: there the swing's turn about the forearm raises the planarity
  // above the first-order 100 A^2 / (A^2 + B^2) = 80 to 81.17 (from
  // arm_swing_planarity_reference.py, strides of 1.1 s); the walk's half
  // strides differ, so its swing is a sinusoid only piecewise.
  ExpectArmSwingTruth(reference, walk, testing::Foot::Left, 81.17, 0.3);
  ExpectArmSwingTruth(reference, walk, testing::Foot::Right, 81.17, 0.3);

  auto withoutDetails = Open(recording, false);
  GaitRangeOfMotion analyser(*withoutDetails->monitorSet);
  testing::LogCapture log(4);
  Analyze(analyser, walk.strides);
  EXPECT_EQ(log.Count("qumo::GaitRangeOfMotion::WriteMetrics() called with no details file. Returning without "
                      "writing anything."),
            1);
  ASSERT_EQ(analyser.metrics.size(), reference.metrics.size());
  for (std::size_t m = 0; m < analyser.metrics.size(); ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(analyser.metrics[m].code, reference.metrics[m].code);
    EXPECT_EQ(analyser.metrics[m].location, reference.metrics[m].location);
    testing::ExpectNear(analyser.metrics[m].values, reference.metrics[m].values, 0.0);
    testing::ExpectNear(analyser.metrics[m].epochDays, reference.metrics[m].epochDays, 0.0);
  }
}

// A segment that starts inside the recording: every signal is read from the
// segment's first row on, so the same strides give the same metrics, timed
// from the segment's start. The cut lies more than half the wrist filter's
// 5.7 s before the first stride, which the filter's edge would reach;
// rounding differs where the heading is summed from another start and the
// filter's blocks fall elsewhere.
TEST(GaitRangeOfMotionWalk, ASegmentInsideTheRecordingGivesTheSameStrides) {
  testing::WalkingSettings settings = TwoPasses(5.0, 20.0, 10.0);
  settings.quietStanding = 6.0;
  const Walk walk = Simulate(settings);
  const testing::Recording recording = testing::ToRecording(walk.simulation);
  auto whole = Open(recording, false);
  GaitRangeOfMotion reference(*whole->monitorSet);
  Analyze(reference, walk.strides);

  const arma::uword cut = 2 * arma::uword(kRate);
  ASSERT_GT(walk.strides.min(), cut + 3 * arma::uword(kRate));
  auto segment = Open(recording, false);
  monitors::MonitorSet& set = *segment->monitorSet;
  set.SetSegmentEpochDayStart(set.epochDays(cut));
  ASSERT_EQ(set.segmentStart, cut);
  GaitRangeOfMotion analyser(set);
  analyser.validStridePairEpochDays = reference.validStridePairEpochDays;
  analyser.Analyze();

  EXPECT_TRUE(arma::all(arma::vectorise(analyser.stridePairIndices == reference.stridePairIndices - cut)));
  ASSERT_EQ(analyser.metrics.size(), 37u);
  ASSERT_EQ(analyser.metrics.size(), reference.metrics.size());
  const double shift = (set.epochDays(cut) - set.epochDays(0)) * kSecondsPerDay;
  for (std::size_t m = 0; m < analyser.metrics.size(); ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(analyser.metrics[m].code, reference.metrics[m].code);
    EXPECT_EQ(analyser.metrics[m].location, reference.metrics[m].location);
    testing::ExpectNear(analyser.metrics[m].values, reference.metrics[m].values, 1e-9);
    testing::ExpectNear(analyser.metrics[m].epochDays, reference.metrics[m].epochDays, 0.0);
    testing::ExpectNear(analyser.metrics[m].times, reference.metrics[m].times - shift, 1e-6);
  }
}

// The lumbar sensor's data turned half a turn about its horizontal y axis:
// orientation q (x) rot(y, pi), gyroscope (-x, y, -z).
TEST(GaitRangeOfMotionWalk, TurnedLumbarSensorWarns) {
  const Walk walk = Simulate(TwoPasses(0.0, 20.0, 0.0));
  testing::Recording recording = testing::ToRecording(walk.simulation);
  const arma::rowvec turn{0.0, 0.0, 1.0, 0.0};
  bool turned = false;
  for (testing::RecordingUnit& unit : recording.units) {
    if (unit.label != "Lumbar") {
      continue;
    }
    for (arma::uword n = 0; n < unit.orientation.n_rows; ++n) {
      unit.orientation.row(n) = testing::Compose(unit.orientation.row(n), turn);
    }
    unit.gyroscope.col(0) *= -1.0;
    unit.gyroscope.col(2) *= -1.0;
    turned = true;
  }
  ASSERT_TRUE(turned);
  auto run = Open(recording, true);
  GaitRangeOfMotion analyser(*run->monitorSet);
  testing::LogCapture log(4);
  Analyze(analyser, walk.strides);
  EXPECT_EQ(log.Count("Mean gravity vector of Lumbar Spine monitor ["), 1);
  EXPECT_FALSE(log.Contains("Mean gravity vector of Sternum"));
  // Turned about a horizontal axis the sideways tilt keeps its size.
  ExpectAll(Find(analyser, 253, monitors::LumbarSpine).values, 6.0, 0.1);
}

}  // namespace
}  // namespace qumo
