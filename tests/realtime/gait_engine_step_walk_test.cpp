// The per-step pipeline on simulated two-pass walks with feet, wrists and
// sternum, against the walks' truth. Engine sample index = 640 x seconds
// from the first sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "metrics/metric.h"
#include "realtime/gait_engine_implementation.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"
#include "support/two_pass_walks.h"

namespace qumo::realtime::gait {
namespace {

constexpr double kStepWalkRate = 640.0;
constexpr double kArmSwingAmplitude = 20.0;  // deg each way

struct PipelineWalk {
  testing::GroundTruth truth;
  std::vector<Step> steps;
  Feedback feedback;
  bool noisy = false;
  arma::mat sternumOrientation;  // N x 4 at 128 Hz, as recorded
  testing::SimulatedRecording recording;

  explicit PipelineWalk(const testing::WalkCase& c) : noisy(c.noisy) {
    testing::WalkingSettings walking;
    walking.passes = 2;
    walking.stridesPerPass = 15;
    walking.seed = c.seed;
    walking.wrists = true;
    walking.sternum = true;
    walking.armSwing = kArmSwingAmplitude;
    walking.armSwingOutOfPlane = 0.0;
    testing::SimulationSettings simulation;
    simulation.seed = c.seed;
    if (c.noisy) {
      // The most per-axis accelerometer noise the stillness test admits.
      simulation.errors = testing::EngineNoise();
    }
    recording = testing::Simulate(testing::WalkingScenario(walking), simulation);
    truth = recording.truth;
    for (const testing::SimulatedSensor& sensor : recording.sensors) {
      if (sensor.site == testing::SensorSite::Sternum) {
        sternumOrientation = sensor.orientation;
      }
    }
    using testing::SensorSite;
    const testing::RealtimeCalls calls =
        testing::RealtimeSamples(recording, {SensorSite::LeftFoot, SensorSite::RightFoot, SensorSite::LeftWrist,
                                             SensorSite::RightWrist, SensorSite::Sternum});
    GaitTrackImplementation engine{GaitEngineSettings()};
    EXPECT_EQ(engine.InitializeState(128, 0, 1, 2, 3, 4), 0);
    int seen = 0;
    for (const auto& call : calls) {
      EXPECT_EQ(engine.ProcessSample(call), 0);
      // A step runs through the pipeline in the call that accepts it.
      for (const Step& step : testing::NewSteps(engine, seen)) {
        steps.push_back(step);
      }
    }
    feedback = engine.GetFeedback();
    // A step accepted while the detector catches up on a new template, and
    // not the newest step of its call, never runs through the pipeline.
    int skipped = 0;
    for (auto step = steps.begin(); step != steps.end();) {
      if (step->valid == 0 && step->pitch.is_empty()) {
        ++skipped;
        step = steps.erase(step);
      } else {
        ++step;
      }
    }
    EXPECT_LE(skipped, 2);
  }

  double ContactTime(const Step& step) const { return (step.iStart + step.iInitialContact2) / kStepWalkRate; }

  // The true stride of the step's foot ending within 0.1 s of its contact.
  const testing::StrideTruth* Stride(const Step& step) const {
    for (const testing::StrideTruth& stride : truth.strides) {
      if (static_cast<int>(stride.foot) == step.side && std::abs(stride.end - ContactTime(step)) < 0.1) {
        return &stride;
      }
    }
    return nullptr;
  }
  const testing::StepTruth* Swing(const Step& step) const {
    for (const testing::StepTruth& swing : truth.steps) {
      if (static_cast<int>(swing.foot) == step.side && std::abs(swing.initialContact - ContactTime(step)) < 0.1) {
        return &swing;
      }
    }
    return nullptr;
  }
  // The other foot's last true contact before this one.
  double OtherContactBefore(const testing::StepTruth& swing) const {
    double latest = -1.0;
    for (const testing::StepTruth& other : truth.steps) {
      if (other.foot != swing.foot && other.initialContact < swing.initialContact) {
        latest = std::max(latest, other.initialContact);
      }
    }
    return latest;
  }
  // The foot's flat phase holding `time` (s), or none.
  const testing::FootFlatTruth* Flat(int foot, double time) const {
    for (const testing::FootFlatTruth& flat : truth.footFlats) {
      if (static_cast<int>(flat.foot) == foot && flat.start - 0.05 <= time && time <= flat.end + 0.05) {
        return &flat;
      }
    }
    return nullptr;
  }
  const Metric& MetricOf(rtMetricCode code) const {
    for (const Metric& metric : feedback.Metrics) {
      if (metric.id == code) {
        return metric;
      }
    }
    ADD_FAILURE() << "no metric " << code;
    return feedback.Metrics.front();
  }
};

class GaitTrackStepWalk : public ::testing::TestWithParam<testing::WalkCase> {
 protected:
  static const PipelineWalk& Walk(const testing::WalkCase& c) { return testing::SharedWalk<PipelineWalk>(c); }
};

TEST_P(GaitTrackStepWalk, AStepIsInATurnExactlyWhenItsFootprintHeadingChangesByMoreThanTwentyDegrees) {
  const PipelineWalk& walk = Walk(GetParam());
  int judged = 0;
  for (const Step& step : walk.steps) {
    SCOPED_TRACE(step.stepNumber);
    EXPECT_LE(step.valid, 1);
    if (step.stancePeriod0.size() != 2 || step.stancePeriod1.size() != 2) {
      ADD_FAILURE() << "no stance periods, status " << step.valid;
      continue;
    }
    const testing::FootFlatTruth* before = walk.Flat(step.side, (step.iStart + step.stancePeriod0[1]) / kStepWalkRate);
    const testing::FootFlatTruth* after = walk.Flat(step.side, (step.iStart + step.stancePeriod1[0]) / kStepWalkRate);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    const double change = std::abs(std::remainder(after->heading - before->heading, 2.0 * kPi)) * kDegreesPerRadian;
    if (std::abs(change - 20.0) <= 2.0) {
      continue;
    }
    ++judged;
    EXPECT_EQ(step.valid, change > 20.0 ? 1 : 0) << change;
  }
  EXPECT_GT(judged, 40);
}

TEST_P(GaitTrackStepWalk, StraightStridesHaveTheirTrueLengthDurationAndMidSwing) {
  const PipelineWalk& walk = Walk(GetParam());
  const double lengthShare = walk.noisy ? 0.03 : 0.02;
  const double durationBound = walk.noisy ? 0.024 : 0.016;
  double lengthSum = 0.0;
  double trueLengthSum = 0.0;
  int strides = 0;
  int durations = 0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    const testing::StrideTruth* stride = walk.Stride(step);
    const testing::StepTruth* swing = walk.Swing(step);
    ASSERT_NE(stride, nullptr);
    ASSERT_NE(swing, nullptr);
    ++strides;
    EXPECT_NEAR(step.strideLength, stride->length, lengthShare * stride->length);
    lengthSum += step.strideLength;
    trueLengthSum += stride->length;
    const double otherContact = walk.OtherContactBefore(*swing);
    if (std::isfinite(step.stepTime)) {
      // Judged only where the other foot's step before it was straight too:
      // a contact found in a turn is not timed to these bounds.
      int otherValid = -1;
      for (const Step& other : walk.steps) {
        if (other.side != step.side && other.stepNumber < step.stepNumber) {
          otherValid = other.valid;
        }
      }
      if (otherValid == 0) {
        ++durations;
        EXPECT_NEAR(step.stepTime, swing->initialContact - otherContact, durationBound);
      }
    }
    EXPECT_NEAR((step.iStart + step.iMidswing) / kStepWalkRate, swing->fastestForward, 0.016);
  }
  EXPECT_GT(strides, 40);
  EXPECT_GT(durations, 30);
  EXPECT_NEAR(lengthSum / strides, trueLengthSum / strides, 0.01 * trueLengthSum / strides);
}

// Clearance: the sensor's height over its flat height at the swing's largest
// forward speed; pitch at contact: the foot's largest toe-up angle there.
TEST_P(GaitTrackStepWalk, ClearanceAndPitchAtContactFollowTheFoot) {
  const PipelineWalk& walk = Walk(GetParam());
  const double clearanceBound = walk.noisy ? 1.5 : 1.0;  // cm
  int compared = 0;
  std::vector<double> clearanceErrors;
  std::vector<double> pitchErrors;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    const testing::StepTruth* swing = walk.Swing(step);
    ASSERT_NE(swing, nullptr);
    ++compared;
    const double clearance = 100.0 * step.position(step.iMidswing, 2);
    EXPECT_NEAR(clearance, 100.0 * swing->fastestForwardHeight, clearanceBound);
    const double toeUp = swing->contactToeUp * kDegreesPerRadian;
    const double pitch = std::abs(step.pitchInitialContact) * kDegreesPerRadian;
    EXPECT_NEAR(pitch, toeUp, 1.0);
    clearanceErrors.push_back(std::abs(clearance - 100.0 * swing->fastestForwardHeight));
    pitchErrors.push_back(std::abs(pitch - toeUp));
  }
  EXPECT_GT(compared, 40);
  if (compared > 0) {
    std::cout << testing::WalkCaseName(GetParam()) << " largest clearance error "
              << *std::max_element(clearanceErrors.begin(), clearanceErrors.end()) << " cm, pitch at contact "
              << *std::max_element(pitchErrors.begin(), pitchErrors.end()) << " deg over " << compared << " steps\n";
  }
}

TEST_P(GaitTrackStepWalk, ArmSwingIsTheForearmsFullRange) {
  const PipelineWalk& walk = Walk(GetParam());
  const double bound = walk.noisy ? 2.0 : 1.0;
  int strides = 0;
  int compared = 0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    ++strides;
    const double start = (step.iStart + step.iInitialContact) / kStepWalkRate;
    double truthRange = arma::datum::nan;
    for (const testing::ArmSwingTruth& swing : walk.truth.armSwings) {
      if (static_cast<int>(swing.wrist) != step.side && std::abs(swing.start - start) < 0.1) {
        truthRange = swing.range * kDegreesPerRadian;
      }
    }
    // The swing is 2A except where the walk starts and ends and the arms
    // come to rest: there the truth has no full swing to compare with.
    if (std::isnan(truthRange)) {
      continue;
    }
    ++compared;
    EXPECT_NEAR(truthRange, 2.0 * kArmSwingAmplitude, 1e-4);  // the truth is sampled
    EXPECT_NEAR(step.armRoM, 2.0 * kArmSwingAmplitude, bound) << start;
  }
  EXPECT_GT(strides, 40);
  EXPECT_GT(compared, 30);
}

// The sternum's coronal tilt (the vertical's share along its lateral axis)
// ranges over each true stride of the step's foot, from the recorded
// orientation.
TEST_P(GaitTrackStepWalk, TrunkRangeIsTheSternumsCoronalRangeOverTheStride) {
  const PipelineWalk& walk = Walk(GetParam());
  const double bound = walk.noisy ? 0.5 : 0.2;
  const arma::mat& q = walk.sternumOrientation;
  ASSERT_EQ(q.n_cols, 4u);
  // Vertical in the sensor frame: third row of R(q), its y component.
  arma::vec tilt(q.n_rows);
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    const arma::rowvec u = q.row(i) / arma::norm(q.row(i));
    const double w = u(0), x = u(1), y = u(2), z = u(3);
    const double vx = 2.0 * (x * z - w * y);
    const double vy = 2.0 * (y * z + w * x);
    const double vz = 1.0 - 2.0 * (x * x + y * y);
    tilt(i) = std::atan2(vy, std::sqrt(vx * vx + vz * vz)) * kDegreesPerRadian;
  }
  int compared = 0;
  double largest = 0.0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    const testing::StrideTruth* stride = walk.Stride(step);
    ASSERT_NE(stride, nullptr);
    const auto from = static_cast<arma::uword>(std::ceil(stride->start * 128.0));
    const auto to = static_cast<arma::uword>(std::floor(stride->end * 128.0));
    ASSERT_LT(to, tilt.n_elem);
    const arma::vec span = tilt.subvec(from, to);
    const double truthRange = span.max() - span.min();
    EXPECT_NEAR(step.trunkRoM, truthRange, bound) << stride->start;
    EXPECT_GT(truthRange, 1.0) << "the trunk sways in every stride";
    largest = std::max(largest, std::abs(step.trunkRoM - truthRange));
    ++compared;
  }
  EXPECT_GT(compared, 40);
  std::cout << testing::WalkCaseName(GetParam()) << " largest trunk range error " << largest << " deg over " << compared
            << " strides\n";
}

// The offline foot gait on the same recording: strides matched by their
// initial contact agree in length and in step duration.
TEST_P(GaitTrackStepWalk, StridesAgreeWithTheOfflineFootGait) {
  const PipelineWalk& walk = Walk(GetParam());
  const auto run = testing::OpenSimulatedWalk(walk.recording, false);
  run->monitorSet->SetBiasRemoval(true);
  run->monitorSet->SetStillAtStart(true);
  gt::GaitTrack offline(*run->monitorSet);
  offline.ProcessData();
  // Offline steps of each foot: contact (s) and stride length (m).
  std::vector<std::pair<double, double>> offlineSteps[2];
  for (const gt::Stride& stride : offline.strides) {
    for (std::size_t foot = 0; foot < stride.size() && foot < 2; ++foot) {
      const gt::Step& step = stride[foot];
      if (step.position.n_rows == 0) {
        continue;
      }
      const arma::rowvec end = step.position.row(step.position.n_rows - 1);
      offlineSteps[foot].push_back({step.iInitialContact / kStepWalkRate, std::hypot(end(0), end(1))});
    }
  }
  const auto match = [&](int foot, double contact) -> const std::pair<double, double>* {
    for (const auto& step : offlineSteps[foot]) {
      if (std::abs(step.first - contact) < 0.1) {
        return &step;
      }
    }
    return nullptr;
  };
  int lengths = 0;
  int durations = 0;
  double largestShare = 0.0;
  double largestDuration = 0.0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    const double contact = walk.ContactTime(step);
    const auto* same = match(step.side, contact);
    if (same == nullptr) {
      continue;
    }
    ++lengths;
    EXPECT_NEAR(step.strideLength, same->second, 0.03 * same->second) << contact;
    largestShare = std::max(largestShare, std::abs(step.strideLength - same->second) / same->second);
    if (!std::isfinite(step.stepTime)) {
      continue;
    }
    // The other foot's offline contact before this one.
    double otherContact = -1.0;
    for (const auto& other : offlineSteps[1 - step.side]) {
      if (other.first < same->first) {
        otherContact = std::max(otherContact, other.first);
      }
    }
    if (otherContact < 0.0 || same->first - otherContact > 1.0) {
      continue;
    }
    ++durations;
    EXPECT_NEAR(step.stepTime, same->first - otherContact, 0.020) << contact;
    largestDuration = std::max(largestDuration, std::abs(step.stepTime - (same->first - otherContact)));
  }
  EXPECT_GT(lengths, 35);
  EXPECT_GT(durations, 30);
  std::cout << testing::WalkCaseName(GetParam()) << " against the offline gait: stride length within "
            << 100.0 * largestShare << " % over " << lengths << ", step duration within " << largestDuration
            << " s over " << durations << "\n";
}

// The offline ranges of motion on the offline foot gait's stride pairs of
// the same recording: each offline stride starts (at its step instant)
// inside exactly one real-time stride of the same foot, from contact to
// contact, and both ranges cover one whole gait cycle.
TEST_P(GaitTrackStepWalk, ArmSwingAndTrunkRangeAgreeWithTheOfflineRangesOfMotion) {
  const PipelineWalk& walk = Walk(GetParam());
  const auto run = testing::OpenSimulatedWalk(walk.recording, false);
  run->monitorSet->SetBiasRemoval(true);
  run->monitorSet->SetStillAtStart(true);
  arma::mat stridePairs;
  {
    gt::GaitTrack offline(*run->monitorSet);
    offline.ProcessData();
    stridePairs = offline.GetValidStridePairEpochDays();
  }
  GaitRangeOfMotion rangeOfMotion(*run->monitorSet);
  rangeOfMotion.validStridePairEpochDays = stridePairs;
  rangeOfMotion.Analyze();
  const qumo::Metric* armRange = nullptr;
  const qumo::Metric* sternumCoronal = nullptr;
  for (const qumo::Metric& metric : rangeOfMotion.metrics) {
    if (GetMetricCodeInteger(metric.code) == 263) {
      armRange = &metric;
    }
    if (GetMetricCodeInteger(metric.code) == 253 && metric.location == GetMetricLocation(monitors::Sternum)) {
      sternumCoronal = &metric;
    }
  }
  ASSERT_NE(armRange, nullptr);
  ASSERT_NE(sternumCoronal, nullptr);
  // The offline value of `column` whose stride starts within [from, to] s;
  // NaN unless exactly one does.
  const auto within = [](const qumo::Metric& metric, arma::uword column, double from, double to) {
    double value = arma::datum::nan;
    int found = 0;
    for (arma::uword i = 0; i < metric.times.n_rows; ++i) {
      if (metric.times(i, column) >= from && metric.times(i, column) <= to) {
        value = metric.values(i, column);
        ++found;
      }
    }
    return found == 1 ? value : arma::datum::nan;
  };
  int arms = 0;
  int trunks = 0;
  double largestArm = 0.0;
  double largestTrunk = 0.0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    SCOPED_TRACE(step.stepNumber);
    const double from = (step.iStart + step.iInitialContact) / kStepWalkRate;
    const double to = walk.ContactTime(step);
    // One stride, from contact to contact.
    EXPECT_LT(to - from, 1.5) << from;
    // A foot's stride is the swing of the opposite arm: the right wrist
    // (column 1) for the left foot.
    const double arm = within(*armRange, step.side == 0 ? 1 : 0, from, to);
    if (std::isfinite(arm)) {
      ++arms;
      EXPECT_NEAR(step.armRoM, arm, 2.0) << from;
      largestArm = std::max(largestArm, std::abs(step.armRoM - arm));
    }
    // The offline trunk ranges are over the left foot's strides.
    const double trunk = step.side == 0 ? within(*sternumCoronal, 0, from, to) : arma::datum::nan;
    if (std::isfinite(trunk)) {
      ++trunks;
      EXPECT_NEAR(step.trunkRoM, trunk, 0.5) << from;
      largestTrunk = std::max(largestTrunk, std::abs(step.trunkRoM - trunk));
    }
  }
  // Every offline stride that the real-time strides judged here cover finds
  // its counterpart: the engine misses the first strides of the walk while
  // it learns its templates, and strides in the turn are left out.
  const auto offlineStrides = static_cast<int>(armRange->times.n_rows);
  int coveredArms = 0;
  int coveredTrunks = 0;
  for (const Step& step : walk.steps) {
    if (step.valid != 0) {
      continue;
    }
    const double from = (step.iStart + step.iInitialContact) / kStepWalkRate;
    const double to = walk.ContactTime(step);
    for (arma::uword i = 0; i < armRange->times.n_rows; ++i) {
      const double armStart = armRange->times(i, step.side == 0 ? 1 : 0);
      coveredArms += armStart >= from && armStart <= to ? 1 : 0;
      const double trunkStart = sternumCoronal->times(i, 0);
      coveredTrunks += step.side == 0 && trunkStart >= from && trunkStart <= to ? 1 : 0;
    }
  }
  EXPECT_GT(offlineStrides, 20);
  EXPECT_EQ(arms, coveredArms);
  EXPECT_EQ(trunks, coveredTrunks);
  EXPECT_GT(arms, 40);
  EXPECT_GT(trunks, 20);
  std::cout << testing::WalkCaseName(GetParam()) << " against the offline ranges of motion (" << offlineStrides
            << " stride pairs): arm swing within " << largestArm << " deg over " << arms << ", trunk range within "
            << largestTrunk << " deg over " << trunks << "\n";
}

TEST_P(GaitTrackStepWalk, EveryAnalysedStepHasOneEntryPerMetricFlaggedWithItsStatus) {
  const PipelineWalk& walk = Walk(GetParam());
  for (int side = 0; side < 2; ++side) {
    std::vector<int> flags;
    std::vector<double> lengths;
    for (const Step& step : walk.steps) {
      if (step.side == side) {
        flags.push_back(step.valid);
        lengths.push_back(step.strideLength);
      }
    }
    const rtMetricCode codes[2][6] = {{FOOT_CLEARANCE_LEFT, STEP_DURATION_LEFT, STRIDE_LENGTH_LEFT, ARM_SWING_RIGHT,
                                       PITCH_INITIAL_CONTACT_LEFT, TRUNK_ROM_LEFT},
                                      {FOOT_CLEARANCE_RIGHT, STEP_DURATION_RIGHT, STRIDE_LENGTH_RIGHT, ARM_SWING_LEFT,
                                       PITCH_INITIAL_CONTACT_RIGHT, TRUNK_ROM_RIGHT}};
    for (const rtMetricCode code : codes[side]) {
      SCOPED_TRACE(code);
      EXPECT_EQ(walk.MetricOf(code).validityFlag, flags);
    }
    EXPECT_EQ(walk.MetricOf(side == 0 ? STRIDE_LENGTH_LEFT : STRIDE_LENGTH_RIGHT).values, lengths);
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, GaitTrackStepWalk, ::testing::ValuesIn(testing::TwoPassWalkCases()),
                         [](const ::testing::TestParamInfo<testing::WalkCase>& info) {
                           return testing::WalkCaseName(info.param);
                         });

}  // namespace
}  // namespace qumo::realtime::gait
