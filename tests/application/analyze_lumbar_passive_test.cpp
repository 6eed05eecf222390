// The passive lumbar test through the application on a simulated day of a
// lumbar unit (activity blocks, steps and turns about the vertical): the
// lumbar actigraphy equals a run of the analyser alone, the heading-rate
// turns are all reported; and a recording without a lumbar sensor.
#include "application/analyze_lumbar_passive.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_activity.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

constexpr int kLumbarDayRate = 100;                 // Hz, the lowest the turn detector takes
constexpr double kLumbarDaySeconds = 2.0 * 3600.0;  // s
constexpr int kLumbarDayTurns = 4;                  // 180 degrees each, a minute apart

// Two hours of a lumbar unit at rest with z up: active blocks, steps and, in
// the first active hour, turns of 90 deg/s for 2 s about the vertical; the
// gyroscope and a constant orientation written too, accelerometer and
// gyroscope with their sensor noise. `label` names the unit.
std::string WriteLumbarDay(const std::string& path, const std::string& label) {
  testing::ActivityUnitSchedule unit;
  unit.label = label;
  unit.blocks = {{0.0, 1800.0, 0, 0.3, 1.0}, {5400.0, 1800.0, 0, 0.3, 1.0}};
  unit.steps = {{600.0, 200}, {6000.0, 200}};
  testing::ActivitySettings settings;
  settings.duration = kLumbarDaySeconds;
  settings.sampleRate = kLumbarDayRate;
  settings.units = {unit};
  testing::Recording recording = testing::ActivityRecording(settings);
  testing::RecordingUnit& written = recording.units.front();
  const arma::uword n = written.accelerometer.n_rows;
  written.gyroscope.zeros(n, 3);
  for (int turn = 0; turn < kLumbarDayTurns; ++turn) {
    const auto first = static_cast<arma::uword>((1000.0 + 60.0 * turn) * kLumbarDayRate);
    written.gyroscope.submat(first, 2, first + 2 * kLumbarDayRate - 1, 2).fill(0.5 * arma::datum::pi);
  }
  written.orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, n, 1);
  testing::AddSensorNoise(written, 1);
  testing::WriteRecording(path, recording);
  return path;
}

// Every data set below `group`, by its path.
std::vector<std::string> DataSetsBelow(const H5::H5File& file, const std::string& group) {
  std::vector<std::string> paths;
  for (const std::string& member : testing::GroupMembers(file, group)) {
    const std::string path = group + "/" + member;
    if (file.childObjType(path) == H5O_TYPE_GROUP) {
      const std::vector<std::string> below = DataSetsBelow(file, path);
      paths.insert(paths.end(), below.begin(), below.end());
    } else {
      paths.push_back(path);
    }
  }
  return paths;
}

class LumbarPassiveRun : public testing::ApplicationRunTest {
 protected:
  testing::RunResult RunLumbarPassive(const std::string& input) const {
    return Run(std::make_unique<AnalyzeLumbarPassive>(),
               {"-i", input, "-o", File("out.h5"), "-d", File("details.h5"), "-l", File("run.log")});
  }
};

TEST_F(LumbarPassiveRun, ActigraphyAtTheLumbarSpineAndEveryTurnAreReported) {
  const std::string input = WriteLumbarDay(File("day.h5"), "Lumbar");
  const testing::RunResult result = RunLumbarPassive(input);
  ASSERT_EQ(result.status, 0) << result.standardError;

  {
    monitors::MonitorSet alone(hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(File("alone.h5"), H5F_ACC_TRUNC),
                               nullptr);
    Actigraphy actigraphy(alone);
    actigraphy.SetLocation(monitors::LumbarSpine);
    actigraphy.Analyze();
    actigraphy.WriteHaldenOutput();
  }
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  const H5::H5File direct = testing::OpenForReading(File("alone.h5"));
  const std::string lumbar = "/Measures/Actigraphy/Lumbar";
  const std::vector<std::string> written = DataSetsBelow(direct, lumbar);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(DataSetsBelow(output, lumbar), written);
  for (const std::string& path : written) {
    SCOPED_TRACE(path);
    testing::ExpectNear(testing::DataSetDoubles(output, path), testing::DataSetDoubles(direct, path), 1e-12);
  }

  // Rows flagged for lacking regular steps would not reach the output.
  const std::vector<double> durations = testing::DataSetDoubles(output, "/Measures/Turn Analysis/Turn Duration/values");
  ASSERT_EQ(durations.size(), static_cast<std::size_t>(kLumbarDayTurns));
  const std::vector<double> angles = testing::DataSetDoubles(output, "/Measures/Turn Analysis/Turn Angle/values");
  ASSERT_EQ(angles.size(), static_cast<std::size_t>(kLumbarDayTurns));
  for (const double angle : angles) EXPECT_NEAR(std::abs(angle), 180.0, 20.0);
}

TEST_F(LumbarPassiveRun, WithoutALumbarSensorTheTurnFailureIsKeptAndTheActigraphyFailureThrown) {
  const std::string input = WriteLumbarDay(File("wrist.h5"), "Left Wrist");
  const testing::RunResult result = RunLumbarPassive(input);
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_GE(testing::MessageCount(File(file), "MISSING_LUMBAR_FOR_TURN_DETECTION"), 1.0);
    EXPECT_GE(testing::MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 1.0);
  }
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), "/Measures/Actigraphy"));
}

}  // namespace
}  // namespace qumo
