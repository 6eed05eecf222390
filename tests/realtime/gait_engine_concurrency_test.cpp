// One thread feeds a walk while another polls the feedback: nothing produced
// is lost or doubled against a single thread that polls after every sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "realtime/gait_engine.h"
#include "support/expect_near.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"

namespace qumo::realtime::gait {
namespace {

// Every entry polled, metric by metric, in the order polled.
struct PolledEntries {
  std::vector<Metric> metrics;
  std::vector<std::string> statuses;

  void Add(const Feedback& feedback) {
    if (metrics.empty()) {
      metrics = feedback.Metrics;
    } else {
      ASSERT_EQ(feedback.Metrics.size(), metrics.size());
      for (std::size_t m = 0; m < metrics.size(); ++m) {
        const Metric& polled = feedback.Metrics[m];
        ASSERT_EQ(polled.id, metrics[m].id);
        ASSERT_EQ(polled.times.size(), polled.values.size());
        ASSERT_EQ(polled.times.size(), polled.validityFlag.size());
        for (std::size_t i = 0; i < polled.times.size(); ++i) {
          metrics[m].Append(polled.times[i], polled.values[i], polled.validityFlag[i]);
        }
      }
    }
    if (statuses.empty() || statuses.back() != feedback.Status.description) {
      statuses.push_back(feedback.Status.description);
    }
  }
};

testing::RealtimeCalls ShortWalk() {
  testing::WalkingSettings settings;
  settings.stridesPerPass = 8;
  const testing::SimulatedRecording recording =
      testing::Simulate(testing::WalkingScenario(settings), testing::SimulationSettings());
  return testing::RealtimeSamples(recording, {testing::SensorSite::LeftFoot, testing::SensorSite::RightFoot});
}

TEST(GaitTrackConcurrency, PollingFromAnotherThreadLosesAndDoublesNothing) {
  const testing::RealtimeCalls calls = ShortWalk();
  PolledEntries single;
  {
    GaitTrack engine;
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    for (const auto& samples : calls) {
      ASSERT_EQ(engine.ProcessSample(samples), 0);
      single.Add(engine.GetFeedback());
    }
  }
  PolledEntries polled;
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  std::atomic<bool> fed{false};
  std::atomic<int> polls{0};
  std::thread poller([&] {
    while (!fed.load()) {
      polled.Add(engine.GetFeedback());
      ++polls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int failures = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Halfway, the feeder waits for polls of its own, so that polling overlaps
    // feeding however the threads are scheduled on a busy machine.
    if (i == calls.size() / 2) {
      while (polls.load() < 2) {
        std::this_thread::yield();
      }
    }
    failures += engine.ProcessSample(calls[i]);
  }
  fed.store(true);
  poller.join();
  polled.Add(engine.GetFeedback());
  EXPECT_EQ(failures, 0);
  EXPECT_GT(polls, 1);
  ASSERT_EQ(polled.metrics.size(), single.metrics.size());
  EXPECT_FALSE(single.metrics[0].times.empty());
  for (std::size_t m = 0; m < single.metrics.size(); ++m) {
    EXPECT_EQ(polled.metrics[m].times, single.metrics[m].times) << m;
    SCOPED_TRACE(m);
    // A value that cannot be computed is NaN, which must match NaN.
    testing::ExpectNear(polled.metrics[m].values, single.metrics[m].values, 0.0);
    EXPECT_EQ(polled.metrics[m].validityFlag, single.metrics[m].validityFlag) << m;
  }
  EXPECT_EQ(polled.statuses.back(), single.statuses.back());
}

}  // namespace
}  // namespace qumo::realtime::gait
