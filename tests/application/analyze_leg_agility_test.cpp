// The leg agility test run through the application: both feet tapping in
// turn, their rows together at the shared output paths, one foot alone, no
// foot, and a recording too short to analyse.
#include "application/analyze_leg_agility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/heel_tap_recording.h"
#include "support/recording_writer.h"

namespace qumo {
namespace {

// Runs the leg agility application on simulated foot taps and compares what it writes for two feet
// with what it writes for one. A test writes taps.h5 first; RunTaps then analyses that file and
// derives the output, details and log names from one stem, so several runs can be compared. The
// order of these paths matters: a path's index gives its expected measure code, and index 2 is
// read as the intervals.
const std::vector<std::string> kHeelTappingPaths = {
    "/Measures/Heel Tapping/Amplitude", "/Measures/Heel Tapping/Rate Amplitude", "/Measures/Heel Tapping/Intervals"};

class LegAgilityTestRun : public testing::ApplicationRunTest {
 protected:
  // The left foot taps 12 times at 2 Hz after 3 s at rest, then the right
  // foot after a further 3 s; 3 s of rest close the recording.
  static testing::Recording BothFeet() {
    testing::Recording recording;
    // Twelve taps at 2 Hz last 12 / 2.0 = 6 s, which is the n / 2.0 in the rest times below; a
    // change of the tap rate has to be made there too.
    const int n = 12;
    // The left foot rests 3 s, taps from 3 to 9 s and rests for another 12 s, 21 s in total.
    recording.units.push_back(testing::VerticallyMovingFoot(
        "SI-000001", "Left Foot", testing::TapTrainAcceleration(n, 2.0, 0.1, 3.0, 3.0 + n / 2.0 + 3.0)));
    // The right foot rests 12 s, taps from 12 to 18 s and rests 3 s, again 21 s, so both units
    // have the same length and the taps do not overlap.
    recording.units.push_back(testing::VerticallyMovingFoot(
        "SI-000002", "Right Foot", testing::TapTrainAcceleration(n, 2.0, 0.1, 3.0 + n / 2.0 + 3.0, 3.0)));
    return recording;
  }

  // The file name must match the input that RunTaps passes.
  void WriteBothFeet() const { testing::WriteRecording(File("taps.h5"), BothFeet()); }

  // The output argument is a stem: "both" gives both.h5, both_details.h5 and both.log. Distinct
  // stems keep the runs of one test apart.
  testing::RunResult RunTaps(const std::string& output, std::vector<std::string> extraWords = {}) const {
    std::vector<std::string> words = {
        "-i", File("taps.h5"),      "-o", File(output + ".h5"), "-d", File(output + "_details.h5"),
        "-l", File(output + ".log")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeLegAgility>(), words);
  }
};

TEST_F(LegAgilityTestRun, BothFeetShareEachPathAndMatchTheirOwnRuns) {
  WriteBothFeet();
  const testing::RunResult both = RunTaps("both");
  ASSERT_EQ(both.status, 0) << both.standardError;
  // These runs read the same recording but select one foot each, giving the reference rows for the
  // comparison.
  ASSERT_EQ(RunTaps("left", {"-x", "LEFT_FOOT"}).status, 0);
  ASSERT_EQ(RunTaps("right", {"-x", "RIGHT_FOOT"}).status, 0);
  const H5::H5File output = testing::OpenForReading(File("both.h5"));
  const H5::H5File left = testing::OpenForReading(File("left.h5"));
  const H5::H5File right = testing::OpenForReading(File("right.h5"));
  for (std::size_t k = 0; k < kHeelTappingPaths.size(); ++k) {
    const std::string& path = kHeelTappingPaths[k];
    SCOPED_TRACE(path);
    const std::vector<double> values = testing::DataSetDoubles(output, path + "/values");
    const std::vector<unsigned long long> locations = testing::DataSetUInt64(output, path + "/locations");
    const std::vector<unsigned long long> codes = testing::DataSetUInt64(output, path + "/codes");
    const std::vector<double> leftValues = testing::DataSetDoubles(left, path + "/values");
    const std::vector<double> rightValues = testing::DataSetDoubles(right, path + "/values");
    // Without this, two empty runs would agree with an empty combined output and the test would
    // prove nothing.
    ASSERT_FALSE(leftValues.empty());
    ASSERT_FALSE(rightValues.empty());
    // The sizes are asserted because the loop below indexes the three vectors with the same row
    // number.
    ASSERT_EQ(values.size(), leftValues.size() + rightValues.size());
    ASSERT_EQ(locations.size(), values.size());
    ASSERT_EQ(codes.size(), values.size());
    EXPECT_EQ(testing::AttributeDouble(output, path, "nValues"),
              testing::AttributeDouble(left, path, "nValues") + testing::AttributeDouble(right, path, "nValues"));
    for (std::size_t row = 0; row < values.size(); ++row) {
      // The left rows come first. If the left foot had 11 rows, row 11 of the combined set would
      // be compared with row 0 of the right foot's own run.
      const bool leftRow = row < leftValues.size();
      EXPECT_EQ(locations[row], leftRow ? 6u : 7u);
      // The code depends on the measure and not on the foot: 6 for the amplitude, 7 for the rate
      // amplitude and 8 for the intervals.
      EXPECT_EQ(codes[row], 6u + k);
      const double alone = leftRow ? leftValues[row] : rightValues[row - leftValues.size()];
      EXPECT_NEAR(values[row], alone, 1e-12);
    }
  }
  const H5::H5File details = testing::OpenForReading(File("both_details.h5"));
  for (const std::string foot : {"Left Foot", "Right Foot"}) {
    // Each foot has its own group in the details, unlike the shared paths of the output file.
    EXPECT_TRUE(testing::PathExists(details, "/Algorithms/Leg Agility/" + foot + "/Signals/height"));
    EXPECT_TRUE(testing::PathExists(details, "/Metrics/Leg Agility/" + foot));
  }
}

TEST_F(LegAgilityTestRun, EveryTapOfEachFootIsFoundAndIntervalsKept) {
  WriteBothFeet();
  ASSERT_EQ(RunTaps("both").status, 0);
  const H5::H5File details = testing::OpenForReading(File("both_details.h5"));
  for (const std::string foot : {"Left Foot", "Right Foot"}) {
    SCOPED_TRACE(foot);
    const std::vector<double> maxima =
        testing::DataSetDoubles(details, "/Algorithms/Leg Agility/" + foot + "/Signals/iHeightMaxima");
    // One height maximum is expected for each of the 12 simulated taps.
    EXPECT_EQ(maxima.size(), 12u);
  }
  const std::vector<double> intervals =
      testing::DataSetDoubles(testing::OpenForReading(File("both.h5")), kHeelTappingPaths[2] + "/values");
  // Taps at 2 Hz are 0.5 s apart, and the tolerance is 5 percent of that. An interval spanning the
  // two feet or a missed tap would fall well outside it.
  for (const double interval : intervals) EXPECT_NEAR(interval, 0.5, 0.025);
}

TEST_F(LegAgilityTestRun, WithoutAFootTheTestFails) {
  WriteBothFeet();
  // The recording does contain both feet; selecting the wrist is what leaves the analysis without
  // one.
  const testing::RunResult result = RunTaps("wrist", {"-x", "LEFT_WRIST"});
  EXPECT_EQ(result.status, static_cast<int>(NEEDED_SENSOR_MISSING));
  for (const std::string file : {"wrist.h5", "wrist_details.h5"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> names = testing::MessageNames(File(file));
    // The name is looked up in the list first, so a missing message is reported as such before its
    // attribute is read.
    EXPECT_NE(std::find(names.begin(), names.end(), "NEEDED_SENSOR_MISSING"), names.end());
    EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)),
                                       "/Messages/NEEDED_SENSOR_MISSING/Occurrence00001", "specificMessage"),
              "At least one foot sensor required for leg agility analysis.");
  }
  // The same text must reach the log as well as the two HDF5 files.
  EXPECT_NE(
      testing::ReadWholeFile(File("wrist.log")).find("At least one foot sensor required for leg agility analysis."),
      std::string::npos);
}

TEST_F(LegAgilityTestRun, ALeftFootWithoutOrientationFailsTheTestAfterTheRightFootIsWritten) {
  testing::Recording recording = BothFeet();
  // The left unit's orientation data set holds no rows.
  recording.corrupt.insert("/Processed/SI-000001/Orientation");
  // The damaged recording is the input of both runs that follow.
  testing::WriteRecording(File("taps.h5"), recording);
  const testing::RunResult result = RunTaps("noleft");
  // Selecting the right foot avoids the damaged left unit, so this run must succeed and can serve
  // as the reference.
  ASSERT_EQ(RunTaps("right", {"-x", "RIGHT_FOOT"}).status, 0);
  // The left foot's refusal by the recording model (a malformed signal is
  // INVALID_FILE), and nothing else, in both files; the test ends with it.
  for (const std::string file : {"noleft.h5", "noleft_details.h5"}) {
    SCOPED_TRACE(file);
    // The whole list is compared, so a further kind of message from the right foot or from the end
    // of the run would fail the test.
    ASSERT_EQ(testing::MessageNames(File(file)), std::vector<std::string>{"INVALID_FILE"});
    const std::string text = testing::AttributeString(testing::OpenForReading(File(file)),
                                                      "/Messages/INVALID_FILE/Occurrence00001", "specificMessage");
    // The text has to name both the foot and the signal, which ties the refusal to the emptied
    // data set.
    EXPECT_NE(text.find("Left Foot"), std::string::npos) << text;
    EXPECT_NE(text.find("orientation"), std::string::npos) << text;
  }
  // The left foot's failure decides the exit status even though the right foot's results are
  // complete.
  EXPECT_EQ(result.status, static_cast<int>(INVALID_FILE));
  // The right foot analysed and written alone, as a run of it alone.
  const H5::H5File output = testing::OpenForReading(File("noleft.h5"));
  const H5::H5File right = testing::OpenForReading(File("right.h5"));
  for (const std::string& path : kHeelTappingPaths) {
    SCOPED_TRACE(path);
    const std::vector<double> values = testing::DataSetDoubles(output, path + "/values");
    ASSERT_FALSE(values.empty());
    // Exact equality is asked for: the failure on the left must not alter the right foot's values
    // at all.
    EXPECT_EQ(values, testing::DataSetDoubles(right, path + "/values"));
    for (const unsigned long long location : testing::DataSetUInt64(output, path + "/locations")) {
      // Location 7 is the right foot, so a row from the left one, location 6, would show up here.
      EXPECT_EQ(location, 7u);
    }
  }
}

TEST_F(LegAgilityTestRun, AOneSecondRecordingIsTooShortForTheFilters) {
  testing::Recording recording;
  // The unit is a foot and its 128 samples of zero acceleration are well formed, so the run gets
  // past the sensor check and fails on the length, with the filter's own code.
  recording.units.push_back(testing::VerticallyMovingFoot("SI-000001", "Left Foot", arma::zeros<arma::vec>(128)));
  testing::WriteRecording(File("taps.h5"), recording);
  EXPECT_EQ(RunTaps("short").status, static_cast<int>(KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW));
}

}  // namespace
}  // namespace qumo
