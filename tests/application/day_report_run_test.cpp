// Both day-report programs run whole (child processes) on the simulated
// "daily-life" recording: tremor of both wrists, the feet's bouts, turns
// and the details a complete run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/seeds.h"

namespace qumo {
namespace {

const std::string kDayReportBouts = "/Events/Gait/Lower Limb/Bouts/startTimes";

class DayReportRunAgainstTruth : public testing::ApplicationRunTest,
                                 public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  testing::SimulatedDailyLife WriteDay(const std::string& name, bool leftWrist) const {
    testing::DailyLifeSettings settings = testing::NamedDailyLifeSettings("daily-life", GetParam());
    settings.noisy = true;
    testing::SimulatedDailyLife day = testing::SimulateDailyLife(settings);
    if (!leftWrist) {
      auto& sensors = day.simulation.sensors;
      sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                                   [](const testing::SimulatedSensor& sensor) {
                                     return sensor.site == testing::SensorSite::LeftWrist;
                                   }),
                    sensors.end());
    }
    testing::WriteSimulation(day.simulation, File(name), File("truth_" + name));
    return day;
  }
};

std::vector<double> DayValues(const std::string& file, const std::string& path) {
  return testing::DataSetDoubles(testing::OpenForReading(file), path);
}

TEST_P(DayReportRunAgainstTruth, PassiveDayReportWithTremor) {
  const testing::SimulatedDailyLife day = WriteDay("day.h5", true);
  WriteDay("right_only.h5", false);
  const std::string program = testing::SanitizedBuild() ? QUMO_PASSIVE_DAY_REPORT_SANITIZED : QUMO_PASSIVE_DAY_REPORT;
  testing::RunResult result =
      RunProgram(program, {"-i", "@day.h5", "-z", "@metrics.h5", "-d", "@details.h5", "-t", "-s", "S001"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  result = RunProgram(program, {"-i", "@right_only.h5", "-z", "@right.h5", "-t"});
  ASSERT_EQ(result.status, 0) << result.standardError;

  // Both wrists' tremor metrics; the right wrist's as without the left.
  const std::vector<double> left = DayValues(File("metrics.h5"), "/Measures/Tremor/Left Wrist/Frequency/values");
  const std::vector<double> right = DayValues(File("metrics.h5"), "/Measures/Tremor/Right Wrist/Frequency/values");
  EXPECT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  const std::vector<double> alone = DayValues(File("right.h5"), "/Measures/Tremor/Right Wrist/Frequency/values");
  ASSERT_EQ(alone.size(), right.size());
  for (std::size_t k = 0; k < right.size(); ++k) {
    EXPECT_TRUE(right[k] == alone[k] || (std::isnan(right[k]) && std::isnan(alone[k]))) << k;
  }
  // The left wrist's tremor frequency where it trembles.
  const std::vector<double> times = DayValues(File("metrics.h5"), "/Measures/Tremor/Left Wrist/Frequency/seconds");
  ASSERT_EQ(times.size(), left.size());
  const testing::DailyLifeTremor& tremor = day.tremors.at(0);
  int inside = 0;
  for (std::size_t k = 0; k < left.size(); ++k) {
    if (times[k] > tremor.start + 30.0 && times[k] < tremor.end - 30.0 && std::isfinite(left[k])) {
      ++inside;
      EXPECT_NEAR(left[k], tremor.frequency, 0.25);
    }
  }
  EXPECT_GT(inside, 0);

  // One bout per walk, the turns with their metrics.
  EXPECT_EQ(DayValues(File("metrics.h5"), kDayReportBouts).size(), day.bouts.size());
  const H5::H5File metrics = testing::OpenForReading(File("metrics.h5"));
  EXPECT_TRUE(testing::PathExists(metrics, "/Measures/Turn Analysis/No. Steps"));
  EXPECT_FALSE(testing::PathExists(metrics, "/Monitors"));

  const H5::H5File details = testing::OpenForReading(File("details.h5"));
  for (const std::string path :
       {"/Algorithms/Stillness/edStillSegments", "/Intervals/Stillness/epochDays",
        "/Algorithms/Spectrograms/Gait/densities", "/Algorithms/Synchronization", "/Monitors/epochDays", "/Subject"}) {
    EXPECT_TRUE(testing::PathExists(details, path)) << path;
  }
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "startedProcessing"));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "finishedProcessing"));
  EXPECT_FALSE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
}

// The same results in ContinuousDayReport's one output file, with the
// recording's statistics in its details.
TEST_P(DayReportRunAgainstTruth, ContinuousDayReportWithTremor) {
  const testing::SimulatedDailyLife day = WriteDay("day.h5", true);
  const std::string program =
      testing::SanitizedBuild() ? QUMO_CONTINUOUS_DAY_REPORT_SANITIZED : QUMO_CONTINUOUS_DAY_REPORT;
  const testing::RunResult result = RunProgram(program, {"-i", "@day.h5", "-o", "@out.h5", "-d", "@details.h5", "-t"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_FALSE(DayValues(File("out.h5"), "/Measures/Tremor/Left Wrist/Frequency/values").empty());
  EXPECT_EQ(DayValues(File("out.h5"), kDayReportBouts).size(), day.bouts.size());
  EXPECT_TRUE(testing::PathExists(testing::OpenForReading(File("out.h5")), "/Measures/Turn Analysis/No. Steps"));
  const H5::H5File details = testing::OpenForReading(File("details.h5"));
  EXPECT_EQ(testing::AttributeString(details, "/Recording", "timeZone"), "America/Los_Angeles");
  EXPECT_EQ(testing::AttributeDouble(details, "/Recording", "sampleRate"), 128.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DayReportRunAgainstTruth, ::testing::ValuesIn(testing::Seeds(3)));

}  // namespace
}  // namespace qumo
