// The whole foot gait pipeline (ProcessData) on simulated walks against the
// walks' truth: which true strides come out as linked valid strides, how
// close their metrics are to the true strides, and where the events lie
// against the analyser's own definitions applied to the exact foot pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "metrics/metric.h"
#include "support/gait_event_definitions.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_scenarios.h"
#include "support/two_pass_walks.h"

namespace qumo::gt {
namespace {

// A two-pass walk run through the whole pipeline.
struct AnalysedWalk {
  testing::Scenario scenario;
  testing::GroundTruth truth;
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit AnalysedWalk(const testing::WalkCase& c) {
    scenario = testing::TwoPassWalkScenario(c);
    const testing::SimulatedRecording recording = testing::Simulate(scenario, testing::TwoPassWalkSimulation(c));
    truth = recording.truth;
    run = testing::OpenSimulatedWalk(recording);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->ProcessData();
  }

  const Metric& MetricOf(int code) const {
    const auto found = std::find_if(track->metrics.begin(), track->metrics.end(),
                                    [code](const Metric& metric) { return metric.code == code; });
    if (found == track->metrics.end()) throw std::logic_error("no metric " + std::to_string(code));
    return *found;
  }

  bool InTurn(double start, double end) const {
    return std::any_of(truth.turns.begin(), truth.turns.end(),
                       [&](const testing::TurnTruth& turn) { return start < turn.end && turn.start < end; });
  }
};

// The true strides of the straight passes without the first and last stride
// of each foot in each pass: the strides every one of which the pipeline
// must give as a linked valid stride.
std::vector<testing::StrideTruth> InnerStraightStrides(const AnalysedWalk& walk) {
  std::vector<testing::StrideTruth> inner;
  for (int f = 0; f < 2; ++f) {
    std::vector<std::vector<testing::StrideTruth>> passes(walk.truth.turns.size() + 1);
    for (const testing::StrideTruth& stride : walk.truth.strides) {
      if (static_cast<int>(stride.foot) != f || walk.InTurn(stride.start, stride.end)) continue;
      const auto pass = std::count_if(walk.truth.turns.begin(), walk.truth.turns.end(),
                                      [&](const testing::TurnTruth& turn) { return turn.end <= stride.start; });
      passes[static_cast<std::size_t>(pass)].push_back(stride);
    }
    for (const std::vector<testing::StrideTruth>& pass : passes) {
      for (std::size_t k = 1; k + 1 < pass.size(); ++k) inner.push_back(pass[k]);
    }
  }
  return inner;
}

// Relative errors: value / truth - 1.
double RelativeError(double value, double truth) { return value / truth - 1.0; }

// Every inner straight stride is a linked valid stride whose duration,
// length, speed and cadence are near the truth.
void ExpectStraightStridesLinkedValidWithTheirTrueMeasures(const testing::WalkCase& walkCase) {
  const AnalysedWalk walk(walkCase);
  const double durationTolerance = walkCase.noisy ? 0.015 : 0.010;
  const Metric& speed = walk.MetricOf(206);
  const Metric& length = walk.MetricOf(207);
  const Metric& cadence = walk.MetricOf(208);
  const Metric& duration = walk.MetricOf(210);

  const std::vector<testing::StrideTruth> inner = InnerStraightStrides(walk);
  ASSERT_GE(inner.size(), 48u);
  std::vector<double> durationErrors;
  std::vector<double> lengthErrors;
  for (const testing::StrideTruth& stride : inner) {
    const int f = static_cast<int>(stride.foot);
    const std::string where = std::string(f == 0 ? "left" : "right") + " stride " + std::to_string(stride.start) +
                              " - " + std::to_string(stride.end) + " s";
    // A row's time is halfway between its two contacts; rows of one foot lie
    // a stride apart.
    const double middle = (stride.start + stride.end) / 2.0;
    arma::uword row = 0;
    bool found = false;
    for (arma::uword r = 0; r < duration.times.n_rows; ++r) {
      if (std::abs(duration.times(r, f) - middle) < 0.25) {
        row = r;
        found = true;
      }
    }
    if (!found) {
      ADD_FAILURE() << where << ": no linked stride";
      continue;
    }
    EXPECT_EQ(duration.validityFlags(row, 0), 0u) << where;
    EXPECT_EQ(duration.validityFlags(row, 1), 0u) << where;
    durationErrors.push_back(duration.values(row, f) - stride.duration);
    lengthErrors.push_back(RelativeError(length.values(row, f), stride.length));
    EXPECT_LE(std::abs(lengthErrors.back()), 0.02) << where;
    EXPECT_LE(std::abs(RelativeError(speed.values(row, f), stride.length / stride.duration)), 0.03) << where;
    EXPECT_LE(std::abs(RelativeError(cadence.values(row, f), 60.0 / stride.duration)), 0.01) << where;
  }
  ASSERT_EQ(durationErrors.size(), inner.size());
  const arma::vec absoluteDuration = arma::abs(arma::vec(durationErrors));
  const double within =
      static_cast<double>(arma::accu(absoluteDuration <= durationTolerance)) / absoluteDuration.n_elem;
  EXPECT_GE(within, 0.95);
  EXPECT_LE(arma::mean(arma::abs(arma::vec(lengthErrors))), 0.01);

  const Metric& pairs = walk.MetricOf(205);
  EXPECT_EQ(pairs.values(0, 0), static_cast<double>(walk.track->GetValidStridePairEpochDays().n_rows));
}

class FootGaitEndToEnd : public ::testing::TestWithParam<testing::WalkCase> {};

TEST_P(FootGaitEndToEnd, StraightStridesAreLinkedValidStridesWithTheirTrueMeasures) {
  ExpectStraightStridesLinkedValidWithTheirTrueMeasures(GetParam());
}

// Foot sensors worn tilted on the instep: the orientation at rest is far from
// level, and a foot's pitch shows in both of the sensor's tilt angles.
class FootGaitOnTiltedInstep : public ::testing::TestWithParam<testing::WalkCase> {};

TEST_P(FootGaitOnTiltedInstep, StraightStridesAreLinkedValidStridesWithTheirTrueMeasures) {
  ExpectStraightStridesLinkedValidWithTheirTrueMeasures(GetParam());
}

// Every true swing of a foot holds exactly one of its detected steps, except
// the foot's first and last swing, which start or end in quiet standing and
// may go undetected (the simulated walks lose the right foot's first swing,
// and on some seeds its last).
TEST_P(FootGaitEndToEnd, EverySwingButAFootsFirstAndLastHoldsOneDetectedStep) {
  const AnalysedWalk walk(GetParam());
  const double fs = walk.track->sampleRate;
  for (int f = 0; f < 2; ++f) {
    std::vector<testing::StepTruth> swings;
    for (const testing::StepTruth& step : walk.truth.steps) {
      if (static_cast<int>(step.foot) == f) swings.push_back(step);
    }
    ASSERT_GE(swings.size(), 30u);
    const std::vector<int>& detected = walk.track->feet[f].iSteps;
    for (std::size_t k = 0; k < swings.size(); ++k) {
      const auto held = std::count_if(detected.begin(), detected.end(), [&](int sample) {
        return swings[k].toeOff * fs <= sample && sample <= swings[k].initialContact * fs;
      });
      const bool end = k == 0 || k + 1 == swings.size();
      EXPECT_TRUE(held == 1 || (end && held == 0))
          << (f == 0 ? "left" : "right") << " swing " << swings[k].toeOff << " - " << swings[k].initialContact
          << " s holds " << held << " steps";
    }
  }
}

// The truth step whose swing (toe-off to initial contact) holds the sample.
const testing::StepTruth* SwingHolding(const testing::GroundTruth& truth, int foot, int sample, double fs) {
  for (const testing::StepTruth& step : truth.steps) {
    if (static_cast<int>(step.foot) == foot && step.toeOff * fs <= sample && sample <= step.initialContact * fs) {
      return &step;
    }
  }
  return nullptr;
}

// Toe-off and initial contact of the valid steps of straight walking against
// the analyser's definitions applied to the exact pitch over the same
// transition: the estimated orientation moves them by a few samples, noise a
// little more, most at the contact, where the pitch is flat at its minimum.
TEST_P(FootGaitEndToEnd, EventsFollowTheirDefinitionsOnTheExactPitch) {
  const AnalysedWalk walk(GetParam());
  const GaitTrack& track = *walk.track;
  const double fs = track.sampleRate;
  const int samples = static_cast<int>(track.epochDays.n_elem);
  const int toeOffTolerance = GetParam().noisy ? 8 : 3;
  const int contactTolerance = GetParam().noisy ? 16 : 3;
  arma::mat exact[2];
  for (int f = 0; f < 2; ++f) {
    exact[f] = testing::ExactFootOrientation(walk.scenario, testing::Foot(f), track.epochDays.n_elem, fs);
  }
  int checked = 0;
  for (std::size_t i = 0; i < track.strides.size(); ++i) {
    for (int f = 0; f < 2; ++f) {
      const Step& step = track.strides[i][f];
      const int s = step.iTransitionStart;
      const int e = step.iTransitionEnd;
      if (step.valid != 0 || walk.InTurn(s / fs, e / fs)) continue;
      const std::string where =
          std::string(f == 0 ? "left" : "right") + " step at " + std::to_string(step.iStep / fs) + " s";
      const testing::StepTruth* swing = SwingHolding(walk.truth, f, step.iStep, fs);
      ASSERT_NE(swing, nullptr) << where;
      ASSERT_TRUE(0 <= s && s < e && e < samples) << where;
      // The toe-off window begins after the other foot's previous toe-off.
      int previousOther = -1;
      if (f == 1) {
        previousOther = track.strides[i][0].iToeOff;
      } else if (i > 0) {
        previousOther = track.strides[i - 1][1].iToeOff;
      }
      const arma::vec pitch = testing::ExactStepPitch(exact[f], s, e);
      const int toeOff = testing::ToeOffByDefinition(pitch, std::max(0, previousOther - s + 1));
      const int truthContact = std::min(e, static_cast<int>(std::lround(swing->initialContact * fs))) - s;
      const int contact = testing::InitialContactByDefinition(pitch, toeOff, truthContact);
      EXPECT_LE(std::abs(step.iToeOff - (s + toeOff)), toeOffTolerance) << where;
      EXPECT_LE(std::abs(step.iInitialContact - (s + contact)), contactTolerance) << where;
      ++checked;
    }
  }
  EXPECT_GE(checked, 52);
}

INSTANTIATE_TEST_SUITE_P(Walks, FootGaitEndToEnd, ::testing::ValuesIn(testing::TwoPassWalkCases()),
                         [](const auto& info) { return testing::WalkCaseName(info.param); });
INSTANTIATE_TEST_SUITE_P(TiltedInstepWalks, FootGaitOnTiltedInstep,
                         ::testing::ValuesIn(testing::TiltedInstepWalkCases()),
                         [](const auto& info) { return testing::WalkCaseName(info.param); });

}  // namespace
}  // namespace qumo::gt
