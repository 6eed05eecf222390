// The finger tapping, finger to nose, heel to shin and general tests run
// through the application: both sides' rows together at the shared output
// paths, locations without output paths, the lumbar orientation of the
// general test and the failures of single locations.
#include "application/general_movement_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/motion_simulator_output.h"

namespace qumo {
namespace {

// The order matters: BothSidesRun expects the feature at index k to carry the code firstCode + k,
// so moving or inserting a name shifts the expected code of the names after it.
const std::vector<std::string> kSixFeatureNames = {
    "Rotation Rate Root Mean Square", "Rotation Rate Power Portion Low-Range",
    "Position Root Mean Square",      "Position Power Portion Low-Range",
    "Position Peak Frequency",        "Position Peak-to-Average Ratio"};

// Sensors at `sites`, each tapping (3 Hz, 1 cm) and turning (1.5 Hz,
// 0.5 rad/s) for 10 s between 1 s at rest, at `rate` Hz; the second site
// taps a little wider so that the sides differ.
testing::SimulatedRecording TappingLimbs(const std::vector<testing::SensorSite>& sites, double motionDuration = 10.0,
                                         double rate = 128.0) {
  testing::LimbMovementSettings settings;
  // Rest and motion add up to the recording's length: 1 + 10 + 1 = 12 s by default, or 3 s when
  // motionDuration is 1.
  settings.stillBefore = 1.0;
  settings.stillAfter = 1.0;
  settings.motionDuration = motionDuration;
  double translation = 0.01;
  for (const testing::SensorSite site : sites) {
    testing::LimbMovement movement;
    movement.site = site;
    movement.translation = translation;
    movement.translationFrequency = 3.0;
    movement.rotationRate = 0.5;
    movement.rotationFrequency = 1.5;
    settings.sensors.push_back(movement);
    // Raised only after the movement is stored, so the first site moves by 0.01 and the second by
    // 0.015. With equal sides, values written in the wrong order could pass the comparison with
    // the single-side runs.
    translation += 0.005;
  }
  return testing::SimulateLimbMovement(settings, 1, true, rate);
}

class GeneralMovementTestRun : public testing::ApplicationRunTest {
 protected:
  // Each call writes the same limbs.h5, which RunTest reads, so the recording must be written
  // before the runs meant to use it.
  void WriteLimbs(const testing::SimulatedRecording& recording) const {
    testing::WriteSimulation(recording, File("limbs.h5"), testing::TruthPathFor(File("limbs.h5")));
  }
  // Takes ownership of the application, so each run needs a newly made one. `output` is the stem
  // of the run's three files: "both" gives both.h5, both_details.h5 and both.log. Runs whose
  // results are compared need different stems.
  testing::RunResult RunTest(std::unique_ptr<Application> test, const std::string& output,
                             std::vector<std::string> extraWords = {}) const {
    std::vector<std::string> words = {
        "-i", File("limbs.h5"),     "-o", File(output + ".h5"), "-d", File(output + "_details.h5"),
        "-l", File(output + ".log")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::move(test), words);
  }
};

// One test application with the two sites it measures and what its output must hold for each side.
// The codes are the words passed after -x, while the names are the group names in the details
// file.
struct SidesCase {
  const char* name;
  // A factory rather than an instance, because RunTest consumes the application and one case runs
  // three times. It also keeps the case copyable, which ValuesIn needs and a unique_ptr member
  // would prevent.
  std::function<std::unique_ptr<Application>()> make;
  testing::SensorSite left, right;
  const char* leftCode;
  const char* rightCode;
  const char* leftName;
  const char* rightName;
  // Ends with a slash because feature names are appended directly.
  std::string measures;  // output group
  // Code of the first feature; the six features take consecutive codes, so finger tapping covers
  // 51 to 56 and finger to nose starts at 57.
  unsigned firstCode;
  unsigned leftLocation, rightLocation;
};

std::vector<SidesCase> SidesCases() {
  return {
      {"FingerTapping", [] { return std::make_unique<AnalyzeFingerTap>(); }, testing::SensorSite::LeftWrist,
       testing::SensorSite::RightWrist, "LEFT_WRIST", "RIGHT_WRIST", "Left Wrist", "Right Wrist",
       "/Measures/Finger Tapping/", 51, 20, 21},
      {"FingerToNose", [] { return std::make_unique<AnalyzeFingerToNose>(); }, testing::SensorSite::LeftWrist,
       testing::SensorSite::RightWrist, "LEFT_WRIST", "RIGHT_WRIST", "Left Wrist", "Right Wrist",
       "/Measures/Finger to Nose/", 57, 20, 21},
      {"HeelToShin", [] { return std::make_unique<AnalyzeHeelShin>(); }, testing::SensorSite::LeftFoot,
       testing::SensorSite::RightFoot, "LEFT_FOOT", "RIGHT_FOOT", "Left Foot", "Right Foot", "/Measures/Heel Slide/",
       63, 6, 7},
  };
}

// GeneralMovementTestRun is already a fixture, so only the parameter interface is added; deriving
// from TestWithParam would bring in a second testing::Test base.
class BothSidesRun : public GeneralMovementTestRun, public ::testing::WithParamInterface<SidesCase> {};

// The expected values come from the application itself: the same recording is run once for both
// sides and once per side with -x, and the joint rows must equal the left run's rows followed by
// the right run's.
TEST_P(BothSidesRun, BothSidesShareEachPathAndMatchTheirOwnRuns) {
  const SidesCase& c = GetParam();
  WriteLimbs(TappingLimbs({c.left, c.right}));
  const testing::RunResult both = RunTest(c.make(), "both");
  ASSERT_EQ(both.status, 0) << both.standardError;
  ASSERT_EQ(RunTest(c.make(), "left", {"-x", c.leftCode}).status, 0);
  ASSERT_EQ(RunTest(c.make(), "right", {"-x", c.rightCode}).status, 0);
  const H5::H5File output = testing::OpenForReading(File("both.h5"));
  const H5::H5File left = testing::OpenForReading(File("left.h5"));
  const H5::H5File right = testing::OpenForReading(File("right.h5"));
  for (std::size_t k = 0; k < kSixFeatureNames.size(); ++k) {
    const std::string path = c.measures + kSixFeatureNames[k];
    SCOPED_TRACE(path);
    const std::vector<double> values = testing::DataSetDoubles(output, path + "/values");
    const std::vector<unsigned long long> locations = testing::DataSetUInt64(output, path + "/locations");
    const std::vector<unsigned long long> codes = testing::DataSetUInt64(output, path + "/codes");
    std::vector<double> alone = testing::DataSetDoubles(left, path + "/values");
    const std::size_t leftRows = alone.size();
    const std::vector<double> rightValues = testing::DataSetDoubles(right, path + "/values");
    // Guards against a comparison that would pass on empty or nearly empty data sets.
    ASSERT_GT(leftRows, 10u);
    ASSERT_GT(rightValues.size(), 10u);
    alone.insert(alone.end(), rightValues.begin(), rightValues.end());
    // The sizes must agree before the row loop, which indexes all three data sets by the same row;
    // a fatal assertion stops the test before a read out of range.
    ASSERT_EQ(values.size(), alone.size());
    ASSERT_EQ(locations.size(), values.size());
    ASSERT_EQ(codes.size(), values.size());
    testing::ExpectNear(values, alone, 1e-12);
    for (std::size_t row = 0; row < values.size(); ++row) {
      // The row count of the left run marks the boundary: had it written 12 rows, rows 0 to 11
      // must carry the left location and row 12 onwards the right one.
      EXPECT_EQ(locations[row], row < leftRows ? c.leftLocation : c.rightLocation);
      // For finger to nose, k = 2 expects 57 + 2 = 59 on each row of "Position Root Mean Square".
      EXPECT_EQ(codes[row], c.firstCode + k);
    }
  }
  const H5::H5File details = testing::OpenForReading(File("both_details.h5"));
  for (const std::string side : {c.leftName, c.rightName}) {
    EXPECT_TRUE(testing::PathExists(details, "/Algorithms/General/" + side + "/Signals/earthPosition"));
    EXPECT_TRUE(testing::PathExists(details, "/Algorithms/General/" + side + "/Spectrograms/gyroscopes"));
  }
}

// The case name becomes the suffix of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tests, BothSidesRun, ::testing::ValuesIn(SidesCases()),
                         [](const ::testing::TestParamInfo<SidesCase>& info) { return std::string(info.param.name); });

struct DetailsOnlyCase {
  const char* name;
  std::function<std::unique_ptr<Application>()> make;
  testing::SensorSite site;
  const char* code;
  std::string metricsGroup;  // details group of the six metrics
};

// A location chosen with -x that has no output path must still succeed with status 0, leaving no
// /Measures group in the output file and its metrics in the details file.
TEST_F(GeneralMovementTestRun, LocationsWithoutAnOutputPathReachOnlyTheDetailsFile) {
  const DetailsOnlyCase cases[] = {
      {"finger tapping on a hand", [] { return std::make_unique<AnalyzeFingerTap>(); }, testing::SensorSite::LeftHand,
       "LEFT_HAND", "/Metrics/Finger Tap Analysis/Left Hand/"},
      {"heel to shin on a wrist", [] { return std::make_unique<AnalyzeHeelShin>(); }, testing::SensorSite::LeftWrist,
       "LEFT_WRIST", "/Metrics/Heel-to-Shin Analysis/Left Wrist/"},
  };
  for (const DetailsOnlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLimbs(TappingLimbs({c.site}));
    const testing::RunResult result = RunTest(c.make(), "one", {"-x", c.code});
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("one.h5")), "/Measures"));
    // Closed at the end of each iteration, before the next case writes files of the same names.
    const H5::H5File details = testing::OpenForReading(File("one_details.h5"));
    // The low-range entries are named differently here from those in kSixFeatureNames, so that
    // list can't be reused.
    for (const std::string& name :
         {std::string("Rotation Rate Root Mean Square"), std::string("Rotation Rate Root Mean Square Low-Range"),
          std::string("Position Root Mean Square"), std::string("Position Root Mean Square Low-Range"),
          std::string("Position Peak Frequency"), std::string("Position Peak-to-Average Ratio")}) {
      EXPECT_TRUE(testing::PathExists(details, c.metricsGroup + name)) << name;
    }
  }
}

TEST_F(GeneralMovementTestRun, TheGeneralTestWritesTheLumbarOrientationAndItsMetricsOnlyToTheDetailsFile) {
  WriteLimbs(TappingLimbs({testing::SensorSite::LeftWrist, testing::SensorSite::LumbarSpine}));
  const testing::RunResult result =
      RunTest(std::make_unique<AnalyzeGeneral>(), "general", {"-x", "LEFT_WRIST", "-x", "LUMBAR"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File details = testing::OpenForReading(File("general_details.h5"));
  // One quaternion per sample of the whole recording, rest included: 12 s at 128 Hz gives 1536
  // rows of 4.
  EXPECT_EQ(testing::DataSetDims(details, "/Algorithms/OrientationTrack/Locations/Lumbar Spine/orientationSmoothed"),
            (std::vector<hsize_t>{12 * 128, 4}));
  for (const std::string location : {"Left Wrist", "Lumbar Spine"}) {
    SCOPED_TRACE(location);
    const std::vector<std::string> names = testing::GroupMembers(details, "/Metrics/General Analysis/" + location);
    EXPECT_EQ(names.size(), 18u);
    EXPECT_NE(std::find(names.begin(), names.end(), "Rotation Rate Activity Detected"), names.end());
  }
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("general.h5")), "/Measures"));
}

TEST_F(GeneralMovementTestRun, AMissingWristFailsOnlyItsOwnLocation) {
  WriteLimbs(TappingLimbs({testing::SensorSite::LeftWrist}));
  const testing::RunResult result =
      RunTest(std::make_unique<AnalyzeFingerTap>(), "missing", {"-x", "LEFT_WRIST", "-x", "RIGHT_WRIST"});
  // The run reports the missing sensor as its status even though the left wrist was analyzed and
  // its rows are written.
  EXPECT_EQ(result.status, static_cast<int>(NEEDED_SENSOR_MISSING));
  for (const std::string file : {"missing.h5", "missing_details.h5"}) {
    EXPECT_GE(testing::MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 1.0) << file;
  }
  const H5::H5File output = testing::OpenForReading(File("missing.h5"));
  const std::vector<unsigned long long> locations =
      testing::DataSetUInt64(output, "/Measures/Finger Tapping/Rotation Rate Root Mean Square/locations");
  // Without this, the loop below would pass on an empty data set without checking that the left
  // wrist's results survived.
  ASSERT_FALSE(locations.empty());
  for (const unsigned long long location : locations) EXPECT_EQ(location, 20u);
}

TEST_F(GeneralMovementTestRun, ATooShortRecordingFailsEveryLocation) {
  WriteLimbs(TappingLimbs({testing::SensorSite::LeftWrist, testing::SensorSite::RightWrist}, 1.0));
  const testing::RunResult result = RunTest(std::make_unique<AnalyzeFingerToNose>(), "short");
  EXPECT_EQ(result.status, static_cast<int>(INSUFFICIENT_RECORDING_DURATION));
  for (const std::string file : {"short.h5", "short_details.h5"}) {
    // At least one message for each of the two wrists, so a run that stopped after the first
    // failure would not pass.
    EXPECT_GE(testing::MessageCount(File(file), "INSUFFICIENT_RECORDING_DURATION"), 2.0) << file;
  }
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("short.h5")), "/Measures/Finger to Nose"));
}

// The recording also lacks a right wrist and no -x narrows the run, yet the status must be the
// sample rate's code, not that of a missing sensor.
TEST_F(GeneralMovementTestRun, AWristAtAnotherRateIsRefused) {
  WriteLimbs(TappingLimbs({testing::SensorSite::LeftWrist}, 10.0, 100.0));
  const testing::RunResult result = RunTest(std::make_unique<AnalyzeFingerTap>(), "rate");
  EXPECT_EQ(result.status, static_cast<int>(INVALID_SAMPLE_RATE));
  EXPECT_GE(testing::MessageCount(File("rate.h5"), "INVALID_SAMPLE_RATE"), 1.0);
}

}  // namespace
}  // namespace qumo
