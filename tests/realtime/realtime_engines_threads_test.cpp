// The real-time engines on many threads at once, each engine on a recording
// of its own, beside a host's own linear algebra, give the numbers each
// gives alone. A host (or the Java binding) runs engines on whatever threads
// it has: the gait engine's products and decompositions of a step's samples
// (several hundred rows by a few columns) and the host's 80 x 80 products go
// through the BLAS and LAPACK the process loaded. The head-movement engine
// calls neither; it shares the process as a host has it.
#include <gtest/gtest.h>

#include <armadillo>
#include <cstdint>
#include <vector>

#include "realtime/gait_engine.h"
#include "realtime/mtbi.h"
#include "support/concurrent_runs.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"

namespace qumo::realtime {
namespace {

using Site = testing::SensorSite;

// Jobs 0 to 3 stream walks through gait engines, 4 to 7 head movements
// through head-movement engines, the others are a host's products.
constexpr int kGaitEngines = 4;
constexpr int kHeadMovementEngines = 4;
constexpr int kHosts = 8;
constexpr int kJobs = kGaitEngines + kHeadMovementEngines + kHosts;
constexpr int kRounds = 3;
constexpr int kHostProducts = 400;

// Every metric's entries of the feedback, in the order given.
void AppendFeedback(const Feedback& feedback, testing::RunNumbers& numbers) {
  for (const Metric& metric : feedback.Metrics) {
    numbers.push_back(metric.id);
    numbers.insert(numbers.end(), metric.times.begin(), metric.times.end());
    numbers.insert(numbers.end(), metric.values.begin(), metric.values.end());
    numbers.insert(numbers.end(), metric.validityFlag.begin(), metric.validityFlag.end());
  }
}

testing::RealtimeCalls Stream(const testing::Scenario& scenario, std::uint64_t seed, const std::vector<Site>& sites) {
  testing::SimulationSettings simulation;
  simulation.seed = seed;
  simulation.errors = testing::EngineNoise();
  return testing::RealtimeSamples(testing::Simulate(scenario, simulation), sites);
}

// A walk of feet, wrists and sternum: the engine's arm swing takes the
// principal axes of each swing's samples.
testing::RealtimeCalls Walk(std::uint64_t seed) {
  testing::WalkingSettings settings;
  settings.stridesPerPass = 10;
  settings.passes = 2;
  settings.wrists = true;
  settings.sternum = true;
  return Stream(testing::WalkingScenario(settings), seed,
                {Site::LeftFoot, Site::RightFoot, Site::LeftWrist, Site::RightWrist, Site::Sternum});
}

testing::RealtimeCalls Nodding(std::uint64_t seed) {
  return Stream(testing::HeadMovementScenario(testing::NamedHeadMotion("nod")), seed,
                {Site::Forehead, Site::Sternum, Site::LumbarSpine});
}

testing::RunNumbers StreamGait(const testing::RealtimeCalls& calls) {
  gait::GaitTrack engine;
  testing::RunNumbers numbers = {static_cast<double>(engine.InitializeState(128.0, 0, 1, 2, 3, 4))};
  for (const auto& samples : calls) {
    numbers.push_back(engine.ProcessSample(samples));
  }
  AppendFeedback(engine.GetFeedback(), numbers);
  return numbers;
}

testing::RunNumbers StreamHeadMovement(const testing::RealtimeCalls& calls) {
  mtbi::MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, true, 60.0);
  testing::RunNumbers numbers;
  for (const auto& samples : calls) {
    engine.ProcessSample(samples);
  }
  AppendFeedback(engine.GetFeedback(), numbers);
  return numbers;
}

TEST(RealtimeEnginesThreads, EnginesAndAHostsProductsOnManyThreadsGiveWhatEachGivesAlone) {
  std::vector<testing::RealtimeCalls> streams;
  for (int j = 0; j < kGaitEngines + kHeadMovementEngines; ++j) {
    const auto seed = static_cast<std::uint64_t>(j + 1);
    streams.push_back(j < kGaitEngines ? Walk(seed) : Nodding(seed));
  }
  const int differing = testing::ConcurrentRunsThatDiffer(kJobs, kRounds, [&](int j) {
    if (j < kGaitEngines) {
      return StreamGait(streams[j]);
    }
    if (j < kGaitEngines + kHeadMovementEngines) {
      return StreamHeadMovement(streams[j]);
    }
    return testing::HostProducts(j, kHostProducts);
  });
  EXPECT_EQ(differing, 0) << "of " << kJobs * kRounds << " runs";
}

}  // namespace
}  // namespace qumo::realtime
