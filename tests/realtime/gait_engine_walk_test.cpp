// The engine's step detection on simulated two-pass walks (both feet only)
// against the walks' truth. Engine sample index = 640 x seconds from the
// first sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/two_pass_walks.h"

namespace qumo::realtime::gait {
namespace {

constexpr double kIndexRate = 640.0;
// s before the toe-off in which the foot rolls over its toes.
constexpr double kToeRoll = 0.15;

// A walk streamed through the engine, with every step it accepted and the
// call at which it did.
struct StreamedWalk {
  testing::GroundTruth truth;
  std::unique_ptr<GaitTrackImplementation> engine;
  std::vector<Step> steps;
  std::vector<int> acceptedAtCall;
  int biasCalls = 0;  // calls until the engine left EstimatingBias

  explicit StreamedWalk(const testing::WalkCase& c) {
    testing::SimulationSettings simulation;
    simulation.seed = c.seed;
    if (c.noisy) {
      // The most per-axis accelerometer noise the stillness test admits.
      simulation.errors = testing::EngineNoise();
    }
    const testing::SimulatedRecording recording = testing::Simulate(testing::TwoPassWalkScenario(c), simulation);
    truth = recording.truth;
    const testing::RealtimeCalls calls =
        testing::RealtimeSamples(recording, {testing::SensorSite::LeftFoot, testing::SensorSite::RightFoot});
    engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
    EXPECT_EQ(engine->InitializeState(128, 0, 1, -1, -1, -1), 0);
    int seen = 0;
    for (std::size_t call = 0; call < calls.size(); ++call) {
      EXPECT_EQ(engine->ProcessSample(calls[call]), 0) << call;
      if (biasCalls == 0 && engine->state == DetectingSteps) {
        biasCalls = static_cast<int>(call) + 1;
      }
      for (const Step& step : testing::NewSteps(*engine, seen)) {
        steps.push_back(step);
        acceptedAtCall.push_back(static_cast<int>(call));
      }
    }
    EXPECT_EQ(static_cast<int>(steps.size()), seen) << "a step left the histories within the call that accepted it";
  }

  bool InTurn(double start, double end) const {
    return std::any_of(truth.turns.begin(), truth.turns.end(),
                       [&](const testing::TurnTruth& turn) { return start < turn.end && turn.start < end; });
  }
  bool InStill(double time) const {
    return std::any_of(truth.still.begin(), truth.still.end(),
                       [&](const testing::StillTruth& still) { return still.start <= time && time <= still.end; });
  }
  // The swings of one foot on the straight passes, oldest first.
  std::vector<testing::StepTruth> StraightSwings(int foot) const {
    std::vector<testing::StepTruth> swings;
    for (const testing::StepTruth& step : truth.steps) {
      if (static_cast<int>(step.foot) == foot && !InTurn(step.toeOff, step.initialContact)) {
        swings.push_back(step);
      }
    }
    return swings;
  }
};

class GaitTrackWalk : public ::testing::TestWithParam<testing::WalkCase> {
 protected:
  static const StreamedWalk& Walk(const testing::WalkCase& c) { return testing::SharedWalk<StreamedWalk>(c); }
};

TEST_P(GaitTrackWalk, BiasIsMeasuredOverTheFirstFullWindowOfStanding) { EXPECT_EQ(Walk(GetParam()).biasCalls, 45); }

TEST_P(GaitTrackWalk, EveryStraightSwingGivesOneCandidateAroundIt) {
  const StreamedWalk& walk = Walk(GetParam());
  for (int foot = 0; foot < 2; ++foot) {
    SCOPED_TRACE(foot);
    const std::vector<Candidate>& candidates = walk.engine->detectStepsInitialInfo.iCandidates[foot];
    for (const testing::StepTruth& swing : walk.StraightSwings(foot)) {
      const double toeOff = kIndexRate * swing.toeOff;
      const double contact = kIndexRate * swing.initialContact;
      // The candidate from the still period before the toe-off to the one
      // after the contact.
      int found = 0;
      for (const Candidate& c : candidates) {
        if (c[0] < toeOff && c[1] > contact) {
          ++found;
          EXPECT_GT(c[0], contact - kIndexRate * 1.5) << swing.toeOff;
          EXPECT_LT(c[1], toeOff + kIndexRate * 1.5) << swing.initialContact;
        }
      }
      EXPECT_EQ(found, 1) << "swing " << swing.toeOff << " - " << swing.initialContact;
    }
    for (const Candidate& c : candidates) {
      EXPECT_LT(c[0], c[2]);
      EXPECT_LT(c[2], c[1]);
      EXPECT_FALSE(walk.InStill(c[2] / kIndexRate)) << c[2];
    }
  }
}

TEST_P(GaitTrackWalk, TemplatesSpanTheTrueGaitCycle) {
  const StreamedWalk& walk = Walk(GetParam());
  const DetectStepsTemplateInfo& info = walk.engine->detectStepsTemplateInfo;
  for (int foot = 0; foot < 2; ++foot) {
    double sum = 0.0;
    int count = 0;
    for (const testing::StrideTruth& stride : walk.truth.strides) {
      if (static_cast<int>(stride.foot) == foot) {
        sum += stride.duration;
        ++count;
      }
    }
    ASSERT_TRUE(info.templateAvailable[foot]);
    const double trueCycle = kIndexRate * sum / count;
    // The templates are built once, from the first five candidates of each
    // foot (four strides), and the angular-rate peak of a candidate falls
    // either on the roll over the toes or on the mid-swing rotation, which
    // are about as fast in these walks and up to 0.45 s apart: four strides
    // between such peaks miss the true cycle by up to a tenth.
    EXPECT_NEAR(info.gaitCycleSamples[foot], trueCycle, 0.12 * trueCycle) << foot;
    std::cout << testing::WalkCaseName(GetParam()) << " foot " << foot << " gait cycle " << info.gaitCycleSamples[foot]
              << " samples, true " << trueCycle << "\n";
    EXPECT_EQ(info.average[foot][0].n_elem % 2, 1u);
  }
}

TEST_P(GaitTrackWalk, FromEachFootsFirstStepEveryStraightSwingGivesOneStep) {
  const StreamedWalk& walk = Walk(GetParam());
  std::vector<double> delays;
  double earliest = 1.0;  // s of the earliest step instant after its toe-off
  for (int foot = 0; foot < 2; ++foot) {
    SCOPED_TRACE(foot);
    std::vector<std::size_t> ofFoot;
    for (std::size_t i = 0; i < walk.steps.size(); ++i) {
      if (walk.steps[i].side == foot) {
        ofFoot.push_back(i);
        EXPECT_FALSE(walk.InStill(walk.steps[i].itStep / kIndexRate)) << walk.steps[i].itStep;
      }
    }
    ASSERT_FALSE(ofFoot.empty());
    const std::vector<testing::StepTruth> swings = walk.StraightSwings(foot);
    const double firstStep = walk.steps[ofFoot.front()].itStep / kIndexRate;
    int swingNumber = 0;
    for (const testing::StepTruth& swing : swings) {
      ++swingNumber;
      if (swing.initialContact < firstStep) {
        continue;
      }
      int found = 0;
      for (const std::size_t i : ofFoot) {
        const Step& step = walk.steps[i];
        // The step instant lies a template delay before the best match, and
        // that delay scales with the cycle of the first build (see above):
        // it may fall in the roll over the toes just before the toe-off.
        if (step.itStep >= kIndexRate * (swing.toeOff - kToeRoll) && step.itStep <= kIndexRate * swing.initialContact) {
          ++found;
          earliest = std::min(earliest, step.itStep / kIndexRate - swing.toeOff);
          const double acceptedAt = (walk.acceptedAtCall[i] + 1) / 128.0;
          delays.push_back(acceptedAt - swing.initialContact);
          EXPECT_LT(acceptedAt - swing.initialContact, 1.5) << swing.initialContact;
        }
      }
      EXPECT_EQ(found, 1) << "swing " << swing.toeOff << " - " << swing.initialContact;
    }
    // The first step comes by the seventh stride.
    ASSERT_GE(swings.size(), 7u);
    EXPECT_LE(firstStep, swings[6].initialContact);
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty()) {
    RecordProperty("AcceptanceDelayMedian", std::to_string(delays[delays.size() / 2]));
    std::cout << testing::WalkCaseName(GetParam()) << " acceptance after contact: min " << delays.front()
              << " s, median " << delays[delays.size() / 2] << " s, max " << delays.back() << " s over "
              << delays.size() << " steps; earliest step instant " << earliest << " s after toe-off\n";
  }
}

TEST(GaitTrackWalkDetails, TemplateConstructionAndInitialStepsAreWrittenToTheDetailsFile) {
  const testing::WalkCase walkCase{1, false};
  const testing::SimulatedRecording recording =
      testing::Simulate(testing::TwoPassWalkScenario(walkCase), testing::SimulationSettings());
  const testing::RealtimeCalls calls =
      testing::RealtimeSamples(recording, {testing::SensorSite::LeftFoot, testing::SensorSite::RightFoot});
  testing::TempDirectory folder;
  const std::string path = folder.File("details.h5");
  std::vector<Candidate> candidates[2];
  {
    GaitTrack engine;
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    ASSERT_EQ(engine.SetDetailsFile(path), 0);
    for (const auto& samples : calls) {
      ASSERT_EQ(engine.ProcessSample(samples), 0);
    }
    candidates[0] = engine.Implementation().detectStepsInitialInfo.iCandidates[0];
    candidates[1] = engine.Implementation().detectStepsInitialInfo.iCandidates[1];
  }
  const H5::H5File file = testing::OpenForReading(path);
  const std::vector<hsize_t> histories = testing::DataSetDims(file, "/MagnitudesDuringTemplateConstruction/0");
  ASSERT_EQ(histories.size(), 2u);
  EXPECT_EQ(histories[1], 4u);
  EXPECT_EQ(static_cast<double>(histories[0]), testing::AttributeDouble(file, "/BuildTemplates", "magnitudesSize"));
  EXPECT_EQ(testing::AttributeDouble(file, "/BuildTemplates", "upsampleFilterDelay"), 113.0);
  EXPECT_EQ(testing::AttributeDouble(file, "/BuildTemplates", "templateFilterDelay"), 32.0);
  // Each window's first and last position + 1 lie in the histories.
  for (const char* name : {"/StepIndicesDuringTemplateConstruction/0", "/StepIndicesDuringTemplateConstruction2/1"}) {
    const std::vector<double> positions = testing::DataSetDoubles(file, name);
    EXPECT_GE(positions.size(), 4u) << name;
    for (const double p : positions) {
      EXPECT_GE(p, 1.0) << name;
      EXPECT_LE(p, static_cast<double>(histories[0])) << name;
    }
  }
  // Every left template adaptation leaves its template and its window.
  int averages = 0;
  int windows = 0;
  for (const std::string& member : testing::GroupMembers(file, "/")) {
    averages += member.rfind("Average", 0) == 0 ? 1 : 0;
    windows += member.rfind("Magnitude", 0) == 0 && member.find("During") == std::string::npos ? 1 : 0;
  }
  EXPECT_GT(averages, 0);
  EXPECT_EQ(averages, windows);
  const char* const lists[] = {"/InitialStepsL", "/InitialStepsR"};
  for (int side = 0; side < 2; ++side) {
    const std::vector<double> values = testing::DataSetDoubles(file, lists[side]);
    ASSERT_EQ(values.size(), 3 * candidates[side].size());
    for (std::size_t j = 0; j < candidates[side].size(); ++j) {
      for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(values[3 * j + e], candidates[side][j][e]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, GaitTrackWalk, ::testing::ValuesIn(testing::TwoPassWalkCases()),
                         [](const auto& info) { return testing::WalkCaseName(info.param); });

}  // namespace
}  // namespace qumo::realtime::gait
