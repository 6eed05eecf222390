#include <gtest/gtest.h>

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gait/gait_recording.h"
#include "gait/gait_track.h"
#include "recording/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::gt {
namespace {

using testing::Foot;
using testing::GroundTruth;
using testing::SimulatedRecording;
using testing::SimulationSettings;
using testing::WalkingSettings;

struct Walk {
  const char* name;
  WalkingSettings settings;
};

std::vector<Walk> Walks() {
  WalkingSettings walking;
  WalkingSettings turns;
  turns.passes = 3;
  WalkingSettings slow;
  slow.strideTime = 1.6;
  WalkingSettings fast;
  fast.strideTime = 0.9;
  WalkingSettings shortStrides;
  shortStrides.strideLength = 0.8;
  return {{"walking", walking}, {"walking-turns", turns}, {"slow", slow}, {"fast", fast}, {"short", shortStrides}};
}

SimulationSettings Noisy(bool noisy) {
  SimulationSettings settings;
  if (noisy) {
    settings.errors.accelerometerNoise = 0.05;
    settings.errors.gyroscopeNoise = 0.01;
    settings.errors.timeStampJitter = 200.0;
  }
  return settings;
}

// Stages 1 to 4 on a simulated walk.
struct DetectedWalk {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;
  GroundTruth truth;
};

DetectedWalk Detect(const WalkingSettings& walking, std::uint64_t seed, bool noisy) {
  WalkingSettings settings = walking;
  settings.seed = seed;
  SimulationSettings simulation = Noisy(noisy);
  simulation.seed = seed;
  const SimulatedRecording recording = Simulate(WalkingScenario(settings), simulation);
  DetectedWalk walk;
  walk.truth = recording.truth;
  walk.run = testing::OpenSimulatedWalk(recording);
  walk.track = std::make_unique<GaitTrack>(*walk.run->monitorSet);
  walk.track->ValidateData();
  walk.track->Upsample();
  walk.track->DetectInitialSteps();
  walk.track->DetectTemplateSteps();
  return walk;
}

// Every swing of a foot (its toe-off to its initial contact) holds exactly
// one detected step of that foot, except that the first and the last swing
// may hold none, and no detected step lies outside a swing.
void ExpectOneStepPerSwing(const DetectedWalk& walk) {
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f == 0 ? "left" : "right");
    std::vector<std::pair<double, double>> swings;
    for (const testing::StepTruth& step : walk.truth.steps) {
      if (static_cast<int>(step.foot) == f) swings.emplace_back(step.toeOff, step.initialContact);
    }
    std::sort(swings.begin(), swings.end());
    ASSERT_GE(swings.size(), 3u);
    std::vector<double> times;
    for (const int iStep : walk.track->feet[f].iSteps) times.push_back(iStep / walk.track->sampleRate);
    std::vector<int> perSwing(swings.size(), 0);
    for (const double t : times) {
      bool inside = false;
      for (std::size_t s = 0; s < swings.size(); ++s) {
        if (swings[s].first <= t && t <= swings[s].second) {
          ++perSwing[s];
          inside = true;
        }
      }
      EXPECT_TRUE(inside) << "step at " << t << " s lies outside every swing";
    }
    for (std::size_t s = 0; s < swings.size(); ++s) {
      const bool end = s == 0 || s + 1 == swings.size();
      if (end) {
        EXPECT_LE(perSwing[s], 1) << "swing " << swings[s].first << " - " << swings[s].second;
      } else {
        EXPECT_EQ(perSwing[s], 1) << "swing " << swings[s].first << " - " << swings[s].second;
      }
    }
  }
}

TEST(DetectTemplateSteps, FindsEverySwingOfSimulatedWalks) {
  for (const Walk& w : Walks()) {
    for (const bool noisy : {false, true}) {
      for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(std::string(w.name) + (noisy ? " noisy" : " noise-free") + " seed " + std::to_string(seed));
        const DetectedWalk walk = Detect(w.settings, seed, noisy);
        ExpectOneStepPerSwing(walk);
        // The output file carries the same steps as seconds.
        const H5::H5File& output = *walk.run->output;
        const char* names[2] = {"Left", "Right"};
        for (int f = 0; f < 2; ++f) {
          const std::vector<double> written =
              testing::DataSetDoubles(output, std::string("/Events/Gait/Lower Limb/All Steps ") + names[f]);
          ASSERT_EQ(written.size(), walk.track->feet[f].iSteps.size());
          for (std::size_t k = 0; k < written.size(); ++k) {
            EXPECT_EQ(written[k], walk.track->feet[f].iSteps[k] / 640.0);
          }
        }
      }
    }
  }
}

TEST(DetectTemplateSteps, OnANoisyWalkOnlyTheRestingFootsRotationReachesTheSpreadFloor) {
  // Channels: 01 left acceleration, 02 left rotation, 03 right acceleration,
  // 04 right rotation. Around a step of one foot the other foot rests, and
  // its low-passed gyroscope noise varies so little from step to step that
  // the spread floor is reached there; every other channel stays above it.
  const DetectedWalk walk = Detect(WalkingSettings{}, 1, true);
  const H5::H5File& details = *walk.run->details;
  for (const std::string iteration : {"Iteration01", "Iteration02"}) {
    for (const std::string foot : {"Left Foot", "Right Foot"}) {
      const std::string restingRotation = foot == "Left Foot" ? "Channel04" : "Channel02";
      for (const std::string channel : {"Channel01", "Channel02", "Channel03", "Channel04"}) {
        const std::vector<double> sigma = testing::DataSetDoubles(
            details, "/Algorithms/Gait/Step Detection Template/Iterations/" + iteration + "/" + foot + "/" + channel +
                         "/sigma");
        ASSERT_FALSE(sigma.empty());
        const double smallest = *std::min_element(sigma.begin(), sigma.end());
        if (channel != restingRotation) {
          EXPECT_GT(smallest, 2e-3) << iteration << " " << foot << " " << channel;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qumo::gt
