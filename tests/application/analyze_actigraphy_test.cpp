// The actigraphy test through the application: both wrists written side by
// side, each equal to a run of that wrist alone; a recording without a wrist,
// a wrist at a rate the analyser refuses, one too short, and the diagnostics.
#include "application/analyze_actigraphy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_activity.h"

namespace qumo {
namespace {

// Active, still, active (minutes); the still stretch is a sleep period when
// it lasts long enough.
testing::ActivityUnitSchedule ActiveStillActive(const std::string& label, double active, double still) {
  testing::ActivityUnitSchedule unit;
  unit.label = label;
  // Each block gives its start and length in seconds. For 15 active and 180 still minutes the
  // blocks start at 0 s and 11700 s and last 900 s each, so the schedule ends at 12600 s.
  unit.blocks = {{0.0, active * 60.0, 0, 0.5, 1.0}, {(active + still) * 60.0, active * 60.0, 0, 0.5, 1.0}};
  unit.steps = {{60.0, 100}};
  return unit;
}

// The values at `path`, none when the path holds no valid row.
std::vector<double> ValuesAt(const H5::H5File& file, const std::string& path) {
  // Opening a missing data set throws, so its presence is asked first and absence reads as an
  // empty vector. The group at the path itself must exist, because HDF5 cannot look up a name
  // below a missing parent.
  return file.nameExists(path + "/values") ? testing::DataSetDoubles(file, path + "/values") : std::vector<double>{};
}

class AnalyzeActigraphyRun : public testing::ApplicationRunTest {
 protected:
  // Returns the full path of the recording written, ready to be passed as the input of
  // RunActigraphy.
  std::string WriteActivity(const std::string& name, const std::vector<testing::ActivityUnitSchedule>& units,
                            double seconds, int rate = 30) const {
    testing::ActivitySettings settings;
    settings.duration = seconds;
    settings.sampleRate = rate;
    settings.units = units;
    const std::string path = File(name);
    testing::WriteRecording(path, testing::ActivityRecording(settings));
    return path;
  }

  // The input is a full path, while the output is a bare name that File resolves; extra words go
  // after the fixed ones.
  testing::RunResult RunActigraphy(const std::string& input, const std::string& output,
                                   std::vector<std::string> extra = {}) const {
    std::vector<std::string> words = {"-i", input, "-o", File(output)};
    words.insert(words.end(), extra.begin(), extra.end());
    // A new application object is made for each run, so nothing held in one carries over to the
    // next.
    return Run(std::make_unique<AnalyzeActigraphy>(), words);
  }
};

// Both wrist schedules fill this length exactly: 15 + 180 + 15 and 50 + 110 + 50 are both 210
// minutes.
constexpr double kTwoWristSeconds = 210.0 * 60.0;

TEST_F(AnalyzeActigraphyRun, BothWristsAreWrittenSideBySideAsEachAlone) {
  // The left wrist sleeps 180 minutes (one period); the right one only 110.
  const std::string input =
      WriteActivity("in.h5",
                    {ActiveStillActive("Left Wrist", 15.0, 180.0), ActiveStillActive("Right Wrist", 50.0, 110.0),
                     ActiveStillActive("Lumbar", 15.0, 180.0)},
                    kTwoWristSeconds);
  // The same input is analysed three times, once without a location and once for each wrist; the
  // single runs then supply the expected rows of the combined one.
  const testing::RunResult both = RunActigraphy(input, "both.h5");
  ASSERT_EQ(both.status, 0) << both.standardError;
  const testing::RunResult left = RunActigraphy(input, "left.h5", {"-x", "LEFT_WRIST"});
  ASSERT_EQ(left.status, 0) << left.standardError;
  const testing::RunResult right = RunActigraphy(input, "right.h5", {"-x", "RIGHT_WRIST"});
  ASSERT_EQ(right.status, 0) << right.standardError;

  const H5::H5File combined = testing::OpenForReading(File("both.h5"));
  const H5::H5File leftOnly = testing::OpenForReading(File("left.h5"));
  const H5::H5File rightOnly = testing::OpenForReading(File("right.h5"));
  const std::vector<std::string> names = testing::GroupMembers(combined, "/Measures/Actigraphy");
  ASSERT_FALSE(names.empty());
  // The names must agree even for measures without rows, so the loop below can look up each path
  // in all three files.
  EXPECT_EQ(testing::GroupMembers(leftOnly, "/Measures/Actigraphy"), names) << "no lumbar rows";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = "/Measures/Actigraphy/" + name;
    const std::vector<double> leftValues = ValuesAt(leftOnly, path);
    const std::vector<double> rightValues = ValuesAt(rightOnly, path);
    // The expected order is all left rows followed by all right rows, without sorting or
    // interleaving. With one left value and none on the right, the result is that one value at
    // location 20.
    std::vector<double> expected = leftValues;
    expected.insert(expected.end(), rightValues.begin(), rightValues.end());
    std::vector<unsigned long long> expectedLocations(leftValues.size(), 20);
    expectedLocations.insert(expectedLocations.end(), rightValues.size(), 21);
    // This also rules out rows from the lumbar unit, which is in the recording but in neither
    // single-wrist run.
    EXPECT_EQ(ValuesAt(combined, path), expected);
    // A measure with no rows on either wrist may have no locations data set to open, so that
    // comparison is skipped.
    if (expected.empty()) continue;
    EXPECT_EQ(testing::DataSetUInt64(combined, path + "/locations"), expectedLocations);
  }
  // The sleep onset: one period on the left wrist, none on the right.
  const std::string onset = "/Events/Actigraphy/Sleep Onset";
  // The groups are tested from the outermost inwards, since a lookup below a missing parent would
  // throw instead of reporting a plain failure.
  for (const std::string& group : {std::string("/Events"), std::string("/Events/Actigraphy"), onset}) {
    ASSERT_TRUE(leftOnly.nameExists(group)) << group;
    ASSERT_TRUE(combined.nameExists(group)) << group;
  }
  const std::vector<double> leftOnsets = testing::DataSetDoubles(leftOnly, onset + "/startTimes");
  ASSERT_EQ(leftOnsets.size(), 1u);
  EXPECT_EQ(testing::DataSetDoubles(combined, onset + "/startTimes"), leftOnsets);
  EXPECT_EQ(testing::DataSetUInt64(combined, onset + "/locations"), std::vector<unsigned long long>{20});
  // Two wrists were analysed, but only the left one has a sleep period, so a single row is
  // expected.
  EXPECT_EQ(ValuesAt(combined, "/Measures/Actigraphy/Sleep Time").size(), 1u);
}

TEST_F(AnalyzeActigraphyRun, RefusalsKeepTheirCodes) {
  const std::string lumbar = WriteActivity("lumbar.h5", {ActiveStillActive("Lumbar", 1.0, 1.0)}, 180.0);
  // The details file is requested here so that the failure message can be looked for in both files
  // at the end of the test.
  const testing::RunResult noWrist = RunActigraphy(lumbar, "lumbar_out.h5", {"-d", File("lumbar_details.h5")});
  EXPECT_EQ(noWrist.status, NEEDED_SENSOR_MISSING);
  // The rate of 25 replaces the default of 30, while the unit is a wrist, so the rate is what the
  // run must refuse.
  const std::string slow = WriteActivity("slow.h5", {ActiveStillActive("Left Wrist", 1.0, 1.0)}, 180.0, 25);
  EXPECT_EQ(RunActigraphy(slow, "slow_out.h5").status, INVALID_SAMPLE_RATE);
  // The schedule itself ends at 42 s (0.2 + 0.3 + 0.2 minutes), and the recording is cut at 59 s,
  // one second under a minute.
  const std::string brief = WriteActivity("brief.h5", {ActiveStillActive("Left Wrist", 0.2, 0.3)}, 59.0);
  EXPECT_EQ(RunActigraphy(brief, "brief_out.h5").status, INSUFFICIENT_RECORDING_DURATION);
  // The two streams are joined because the test does not fix which of them carries the text.
  EXPECT_NE((noWrist.standardOutput + noWrist.standardError)
                .find("Recording does not contain wrist sensor data required for actigraphy analysis."),
            std::string::npos);
  for (const std::string& file : {File("lumbar_out.h5"), File("lumbar_details.h5")}) {
    EXPECT_TRUE(testing::OpenForReading(file).nameExists("/Messages/NEEDED_SENSOR_MISSING")) << file;
  }
}

TEST_F(AnalyzeActigraphyRun, DetailsHoldTheDiagnosticsOfEachWrist) {
  // The schedules end after 7 and 6 minutes, within the 600 s recorded; the rest has no active
  // block.
  const std::string input = WriteActivity(
      "in.h5", {ActiveStillActive("Left Wrist", 2.0, 3.0), ActiveStillActive("Right Wrist", 1.0, 4.0)}, 600.0);
  const testing::RunResult result = RunActigraphy(input, "out.h5", {"-d", File("details.h5")});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File details = testing::OpenForReading(File("details.h5"));
  for (const std::string wrist : {"Left Wrist", "Right Wrist"}) {
    const std::string path = "/Algorithms/Actigraphy/" + wrist;
    // The same items are required for both wrists, each below a group named by the unit's label,
    // so the diagnostics of one cannot replace those of the other.
    for (const std::string item :
         {"/Raw/x", "/ADC/z", "/counts", "/epochDays", "/countsPerMinute", "/epochDaysCountsPerMinute",
          "/Sleep/sleepDetected", "/StepCount/accMagnitude", "/iDayIntervals", "/iHourIntervals", "/epochHoursLocal"}) {
      EXPECT_TRUE(details.nameExists(path + item)) << path + item;
    }
  }
}

}  // namespace
}  // namespace qumo
