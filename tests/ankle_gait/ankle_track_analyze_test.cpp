// The whole analysis on a simulated ankle walk: what reaches the output and
// details files, the same results without a details file, and a walk whose
// steps all fail a check (no stride pair, no gait metric, the walk distance
// all the same).
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ankle_walk_fixture.h"
#include "metrics/metric.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"

namespace {

// Runs the ankle analysis on a one-pass simulated walk and checks both the results in memory and
// the files it leaves. The first two tests read the track as soon as the walk is built, while the
// third passes false, changes the settings and calls Analyze itself. A walk is closed before its
// files are opened for reading.
qumo::testing::AnkleWalkOptions OnePass(bool details) {
  qumo::testing::AnkleWalkOptions options;
  options.walking.passes = 1;
  options.details = details;
  return options;
}

// The location is fixed at 2, so every metric looked up here must be stored under that location.
std::string MetricPath(int code) { return qumo::Metric{qumo::Metric::Code(code), qumo::Metric::Location(2)}.path; }

TEST(AnkleTrackAnalyze, WritesStatusStagesMetricsAndWalkDistance) {
  qumo::testing::AnkleWalk walk(OnePass(true));
  // The count is taken from memory before closing and serves at the end as the expected number of
  // rows in the output.
  const std::size_t pairs = walk.track().stridePairs.size();
  ASSERT_GT(pairs, 5u);
  walk.Close();
  const H5::H5File details = qumo::testing::OpenForReading(walk.DetailsPath());
  const std::string prefix = "/Algorithms/AnkleTrack";
  EXPECT_EQ(qumo::testing::AttributeDouble(details, prefix, "ankleTrackStartedProcessing"), 1.0);
  EXPECT_EQ(qumo::testing::AttributeDouble(details, prefix, "ankleTrackFinishedProcessing"), 1.0);
  EXPECT_EQ(qumo::testing::AttributeString(details, prefix + "/Optimization", "parameter"),
            "Accelerometer Variance Scale");
  EXPECT_EQ(qumo::testing::AttributeDouble(details, prefix + "/Optimization/Values", "000"), 2.0);
  // A sample of the stages, alternating between the legs. The running numbers are padded to a
  // width that depends on the level, such as 00 for an iteration, 000 below an ankle and 00000 for
  // a step, so a change of padding fails here too.
  for (const std::string group :
       {"/02 Initial Detection/Left Ankle", "/03 Template Detection/Iterations/00/Right Ankle",
        "/04 Step Event Detection/Left Ankle/Steps/00000", "/05 Orientation Tracking/Right Ankle/000",
        "/06 Earth Acceleration/Left Ankle/000", "/07 Step Trajectories/Left Ankle/000/Steps/00000",
        "/09 Mid-Swing Detection/Right Ankle/Steps/00000", "/13 Step Problems/Left Ankle",
        "/14 Stride Pairs/StridePair00000"}) {
    EXPECT_TRUE(details.nameExists(prefix + group)) << group;
  }
  EXPECT_TRUE(details.nameExists("/Metrics/Gait/Ankles/Walk Distance"));
  EXPECT_TRUE(details.nameExists("/Metrics/Gait/Ankles/Gait Speed"));

  const H5::H5File output = qumo::testing::OpenForReading(walk.OutputPath());
  for (int code : {177, 181, 195, 196, 204}) {
    EXPECT_TRUE(output.nameExists(MetricPath(code) + "/values")) << code;
  }
  // One row per stride pair and two columns: seven pairs must give 7 by 2.
  EXPECT_EQ(qumo::testing::DataSetDims(output, MetricPath(181) + "/values"), (std::vector<hsize_t>{pairs, 2}));
}

TEST(AnkleTrackAnalyze, WithoutADetailsFileTheResultsAreTheSame) {
  // The two walks differ only in the details option, so any difference in the results comes from
  // writing details.
  qumo::testing::AnkleWalk with(OnePass(true));
  qumo::testing::AnkleWalk without(OnePass(false));
  for (qumo::AnkleTrack::Side side : {qumo::AnkleTrack::Left, qumo::AnkleTrack::Right}) {
    const auto& a = with.track().steps.at(side);
    const auto& b = without.track().steps.at(side);
    // The loop indexes b by the size of a, so unequal counts must stop the test first.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].iStep, b[i].iStep);
      EXPECT_EQ(a[i].iInitialContact, b[i].iInitialContact);
      EXPECT_EQ(a[i].iMidSwing, b[i].iMidSwing);
      // Zero tolerance: the positions must agree exactly, since both runs do the same arithmetic
      // on the same input.
      qumo::testing::ExpectNear(a[i].position, b[i].position, 0.0);
    }
  }
  EXPECT_EQ(with.track().stridePairs, without.track().stridePairs);
  ASSERT_EQ(with.track().metrics.size(), without.track().metrics.size());
  for (std::size_t m = 0; m < with.track().metrics.size(); ++m) {
    qumo::testing::ExpectNear(with.track().metrics[m].values, without.track().metrics[m].values, 0.0);
  }
  // Only this walk's output is read back, so the other one needs no explicit close.
  without.Close();
  const H5::H5File output = qumo::testing::OpenForReading(without.OutputPath());
  EXPECT_TRUE(output.nameExists(MetricPath(178) + "/values"));
  EXPECT_TRUE(output.nameExists(MetricPath(204) + "/values"));
}

TEST(AnkleTrackAnalyze, NoStridePairsGiveNoGaitMetricButTheWalkDistance) {
  qumo::testing::AnkleWalk walk(OnePass(true), false);
  // No step is long enough (the range stays ordered, as the settings require).
  walk.track().settings.minimumPositionChange = 99.0;
  walk.track().settings.maximumPositionChange = 100.0;
  walk.track().Analyze();
  EXPECT_TRUE(walk.track().stridePairs.empty());
  // The walk distance is not held in metrics, which is why it can be empty here while the output
  // file still has code 204.
  EXPECT_TRUE(walk.track().metrics.empty());
  walk.Close();
  const H5::H5File output = qumo::testing::OpenForReading(walk.OutputPath());
  // The path is tested without "/values", so not even an empty group may be left for this metric.
  EXPECT_FALSE(output.nameExists(MetricPath(177)));
  // Reading with at(0) makes an empty data set throw and fail the test instead of giving an
  // undefined value.
  EXPECT_GT(qumo::testing::DataSetDoubles(output, MetricPath(204) + "/values").at(0), 5.0);
}

}  // namespace
