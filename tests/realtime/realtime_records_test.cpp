/*
 * Pins down the plain records that carry samples into the real-time engines and metrics, warnings
 * and a status out of them. The tests need no engine: they fill the records by hand and read them
 * back. A metric keeps its times, values and validity flags in three parallel vectors, so the
 * tests check that these grow, empty, copy and move together.
 */
#include "realtime/realtime_records.h"

#include <gtest/gtest.h>

#include <utility>

namespace qumo::realtime {
namespace {

TEST(RealtimeRecords, MetricCodeTextsAndUnknownCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "Average 1s Gyro"},
               {1, "Lateral Stability Left"},
               {7, "Pitch at Initial Contact Left"},
               {10, "Pitch at Terminal Contact Right"},
               {19, "Trunk ROM Left"},
               {21, "Turn"},
               {22, "Head ROM"},
               {24, "Trunk ROM"},
               {26, "Coronal RMS Sway"},
               {27, "Unknown"},
               {-1, "Unknown"},
               {1000, "Unknown"}};
  // 26 is the highest code with a text here, so 27 tests the step just past it; -1 and 1000 must
  // give the same fallback.
  for (const auto& c : cases) {
    EXPECT_EQ(RTMetricCodeToStr(static_cast<rtMetricCode>(c.code)), c.text) << c.code;
  }
}

TEST(RealtimeRecords, SampleChannelsFollowTheThirteenDoubles) {
  Sample sample;
  sample.accelerometer = {1, 2, 3};
  sample.gyroscope = {4, 5, 6};
  sample.magnetometer = {7, 8, 9};
  sample.orientation = {10, 11, 12, 13};
  // The fields hold 1 to 13 in channel order, so channel k must read k + 1: channel 3 is the first
  // gyroscope value, 4, and channel 9 the first orientation value, 10.
  for (int k = 0; k < kSampleChannels; ++k) {
    EXPECT_EQ(SampleChannel(sample, k), k + 1.0);
  }
}

Feedback FeedbackWithOneEntry() {
  Feedback feedback;
  Metric metric;
  metric.id = TURN;
  metric.name = "Turn detected";
  metric.Append(1.5, 2.5, 1);
  feedback.Metrics.push_back(metric);
  feedback.Warnings.push_back({"Warning", "careful"});
  feedback.Status = {"Status", "Stand still."};
  return feedback;
}

TEST(RealtimeRecords, CopiesShareNothingWithTheirSource) {
  const Feedback source = FeedbackWithOneEntry();
  Feedback copy = source;
  // Changes a nested vector, a string and the outer list in turn, since each could be shared
  // separately.
  copy.Metrics[0].values.clear();
  copy.Metrics[0].name = "changed";
  copy.Warnings.clear();
  ASSERT_EQ(source.Metrics[0].values.size(), 1u);
  EXPECT_EQ(source.Metrics[0].values[0], 2.5);
  EXPECT_EQ(source.Metrics[0].name, "Turn detected");
  EXPECT_EQ(source.Warnings.size(), 1u);
}

TEST(RealtimeRecords, MovedMetricLeavesEmptyTextsAndVectorsAndKeepsItsId) {
  Metric source = FeedbackWithOneEntry().Metrics[0];
  source.units = "s";
  Metric target;
  target = std::move(source);
  EXPECT_EQ(target.id, TURN);
  EXPECT_EQ(target.name, "Turn detected");
  EXPECT_EQ(target.units, "s");
  EXPECT_EQ(target.times.size(), 1u);
  // The standard leaves a moved-from string valid but unspecified, so the empty texts are a
  // promise of Metric itself.
  EXPECT_EQ(source.id, TURN);
  EXPECT_TRUE(source.name.empty());
  EXPECT_TRUE(source.units.empty());
  EXPECT_TRUE(source.times.empty());
  EXPECT_TRUE(source.values.empty());
  EXPECT_TRUE(source.validityFlag.empty());
  // Move construction is checked apart from the move assignment above.
  Metric constructed(std::move(target));
  EXPECT_EQ(constructed.values.size(), 1u);
  EXPECT_TRUE(target.values.empty());
}

TEST(RealtimeRecords, EntriesAreAppendedAndDrainedTogether) {
  Metric metric;
  metric.Append(0.0, 1.0, 0);
  metric.Drain();
  EXPECT_TRUE(metric.times.empty() && metric.values.empty() && metric.validityFlag.empty());
  // Sizes restart at 1, so nothing from before the drain may remain.
  for (int k = 1; k <= 3; ++k) {
    metric.Append(k, 2.0 * k, k % 2);
    EXPECT_EQ(metric.times.size(), static_cast<std::size_t>(k));
    EXPECT_EQ(metric.values.size(), static_cast<std::size_t>(k));
    EXPECT_EQ(metric.validityFlag.size(), static_cast<std::size_t>(k));
  }
  EXPECT_EQ(metric.validityFlag, (std::vector<std::int32_t>{1, 0, 1}));
}

}  // namespace
}  // namespace qumo::realtime
