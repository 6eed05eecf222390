// Both day-report programs run whole (child processes) on the simulated
// "daily-life" recording: tremor of both wrists, the feet's bouts, turns
// and the details a complete run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/process_folder.h"
#include "support/seeds.h"

namespace qumo {
namespace {

const std::string kDayReportBouts = "/Events/Gait/Lower Limb/Bouts/startTimes";

// A seed's simulated day, written once per test process: simulating it takes
// most of a case's time, and both programs' cases of a seed read the same
// day. Each case copies the files into its own folder.
struct WrittenDay {
  std::string whole;
  std::string withoutLeftWrist;
  std::vector<testing::DailyLifeBout> bouts;
  std::vector<testing::DailyLifeTremor> tremors;
};

const WrittenDay& DayOfSeed(std::uint64_t seed) {
  static const testing::ProcessFolder folder;
  static std::map<std::uint64_t, WrittenDay> days;
  const auto found = days.find(seed);
  if (found != days.end()) {
    return found->second;
  }
  testing::DailyLifeSettings settings = testing::NamedDailyLifeSettings("daily-life", seed);
  settings.noisy = true;
  testing::SimulatedDailyLife day = testing::SimulateDailyLife(settings);
  const std::string name = "day_" + std::to_string(seed) + ".h5";
  WrittenDay written{folder.File(name), folder.File("right_only_" + name), day.bouts, day.tremors};
  testing::WriteSimulation(day.simulation, written.whole, folder.File("truth_" + name));
  auto& sensors = day.simulation.sensors;
  sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                               [](const testing::SimulatedSensor& sensor) {
                                 return sensor.site == testing::SensorSite::LeftWrist;
                               }),
                sensors.end());
  testing::WriteSimulation(day.simulation, written.withoutLeftWrist, folder.File("truth_right_only_" + name));
  return days.emplace(seed, std::move(written)).first->second;
}

class DayReportRunAgainstTruth : public testing::ApplicationRunTest,
                                 public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  // The seed's day as "day.h5", and without its left wrist as "right_only.h5".
  const WrittenDay& CopyDay() const {
    const WrittenDay& day = DayOfSeed(GetParam());
    std::filesystem::copy_file(day.whole, File("day.h5"));
    std::filesystem::copy_file(day.withoutLeftWrist, File("right_only.h5"));
    return day;
  }

  // Runs the program on the day ("results.h5" through `resultsOption`, its
  // details) and on the day without the left wrist ("right.h5"), and checks
  // what both programs give.
  void RunOnTheDay(const WrittenDay& day, const std::string& name, const std::string& resultsOption) const;
};

std::vector<double> DayValues(const std::string& file, const std::string& path) {
  return testing::DataSetDoubles(testing::OpenForReading(file), path);
}

// What both programs' runs on the day give, in the results file (-z or -o)
// and the details file: both wrists' tremor metrics, the left wrist's
// frequency where it trembles, one bout per walk, the turns' metrics, and the
// details of a complete run.
void ExpectDayResults(const std::string& results, const std::string& detailsFile, const WrittenDay& day) {
  const std::vector<double> left = DayValues(results, "/Measures/Tremor/Left Wrist/Frequency/values");
  EXPECT_FALSE(left.empty());
  EXPECT_FALSE(DayValues(results, "/Measures/Tremor/Right Wrist/Frequency/values").empty());
  const std::vector<double> times = DayValues(results, "/Measures/Tremor/Left Wrist/Frequency/seconds");
  EXPECT_EQ(times.size(), left.size());
  const testing::DailyLifeTremor& tremor = day.tremors.at(0);
  int inside = 0;
  for (std::size_t k = 0; k < std::min(left.size(), times.size()); ++k) {
    if (times[k] > tremor.start + 30.0 && times[k] < tremor.end - 30.0 && std::isfinite(left[k])) {
      ++inside;
      EXPECT_NEAR(left[k], tremor.frequency, 0.25);
    }
  }
  EXPECT_GT(inside, 0);

  EXPECT_EQ(DayValues(results, kDayReportBouts).size(), day.bouts.size());
  const H5::H5File metrics = testing::OpenForReading(results);
  EXPECT_TRUE(testing::PathExists(metrics, "/Measures/Turn Analysis/No. Steps"));
  EXPECT_FALSE(testing::PathExists(metrics, "/Monitors"));

  const H5::H5File details = testing::OpenForReading(detailsFile);
  for (const std::string path :
       {"/Algorithms/Stillness/edStillSegments", "/Intervals/Stillness/epochDays",
        "/Algorithms/Spectrograms/Gait/densities", "/Algorithms/Synchronization", "/Monitors/epochDays", "/Subject"}) {
    EXPECT_TRUE(testing::PathExists(details, path)) << path;
  }
  EXPECT_TRUE(testing::HasRootAttribute(detailsFile, "startedProcessing"));
  EXPECT_TRUE(testing::HasRootAttribute(detailsFile, "finishedProcessing"));
  EXPECT_FALSE(testing::HasRootAttribute(detailsFile, "errorDuringProcessing"));
}

// The right wrist's tremor metrics as a run without the left wrist gives them.
void ExpectSameRightWrist(const std::string& results, const std::string& alone) {
  const std::vector<double> right = DayValues(results, "/Measures/Tremor/Right Wrist/Frequency/values");
  const std::vector<double> without = DayValues(alone, "/Measures/Tremor/Right Wrist/Frequency/values");
  ASSERT_FALSE(right.empty());
  ASSERT_EQ(without.size(), right.size());
  for (std::size_t k = 0; k < right.size(); ++k) {
    EXPECT_TRUE(right[k] == without[k] || (std::isnan(right[k]) && std::isnan(without[k]))) << k;
  }
}

void DayReportRunAgainstTruth::RunOnTheDay(const WrittenDay& day, const std::string& name,
                                           const std::string& resultsOption) const {
  const std::string program = testing::ProgramPath(name);
  testing::RunResult result =
      RunProgram(program, {"-i", "@day.h5", resultsOption, "@results.h5", "-d", "@details.h5", "-t", "-s", "S001"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  result = RunProgram(program, {"-i", "@right_only.h5", resultsOption, "@right.h5", "-t"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  ExpectDayResults(File("results.h5"), File("details.h5"), day);
  ExpectSameRightWrist(File("results.h5"), File("right.h5"));
}

TEST_P(DayReportRunAgainstTruth, PassiveDayReportWithTremor) {
  RunOnTheDay(CopyDay(), "PassiveDayReport", "-z");
}

// The same results in ContinuousDayReport's one output file, with the
// recording's statistics in its details.
TEST_P(DayReportRunAgainstTruth, ContinuousDayReportWithTremor) {
  RunOnTheDay(CopyDay(), "ContinuousDayReport", "-o");
  const H5::H5File details = testing::OpenForReading(File("details.h5"));
  EXPECT_EQ(testing::AttributeString(details, "/Recording", "timeZone"), "America/Los_Angeles");
  EXPECT_EQ(testing::AttributeDouble(details, "/Recording", "sampleRate"), 128.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DayReportRunAgainstTruth, ::testing::ValuesIn(testing::Seeds(3)));

}  // namespace
}  // namespace qumo
