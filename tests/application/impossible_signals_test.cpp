// Test classes run on simulated trials whose one signal no body-worn sensor
// records: a gyroscope stored in deg/s, a dead gyroscope, a stuck
// accelerometer, an overflowing accelerometer, quaternions of length zero.
// Each run used to end 0 with plausible-looking numbers (20,626 degrees for a
// full turn, no turns at all, an ellipse area of 1e-65, millions of activity
// counts, a lean of exactly 90 degrees). Now the run ends INVALID_FILE naming
// the sensor in both files, and the analysis that read the signal writes no
// metric from it.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/analyze_360_turn.h"
#include "application/analyze_5x_sit_to_stand.h"
#include "application/analyze_actigraphy.h"
#include "application/analyze_sway.h"
#include "application/analyze_tug.h"
#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "support/motion_simulator_sway.h"
#include "support/motion_simulator_tug.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

using testing::SensorSite;
using testing::SimulatedSensor;

// What is done to the one signal.
void DeadGyroscope(SimulatedSensor& sensor) { sensor.gyroscope.zeros(); }
void GyroscopeInDegrees(SimulatedSensor& sensor) { sensor.gyroscope *= kDegreesPerRadian; }
void StuckAccelerometer(SimulatedSensor& sensor) {
  sensor.accelerometer.each_row() = sensor.accelerometer.row(sensor.accelerometer.n_rows / 2);
}
void OverflowingAccelerometer(SimulatedSensor& sensor) { sensor.accelerometer.fill(1e300); }
void ZeroQuaternions(SimulatedSensor& sensor) { sensor.orientation.zeros(); }

struct Case {
  const char* what;
  std::function<testing::Scenario()> scenario;
  std::function<std::unique_ptr<Application>()> test;
  SensorSite site;
  void (*alter)(SimulatedSensor&);
  const char* location;  // as the message names the site
  const char* signal;    // and the signal
  const char* measures;  // the metrics the altered signal fed: absent from the output
};

class ImpossibleSignalRun : public testing::ApplicationRunTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ImpossibleSignalRun, TheRunEndsNamingTheSensorAndReportsNothingFromIt) {
  const Case& c = GetParam();
  testing::SimulationSettings settings;
  settings.sampling.sampleRate = 128.0;
  settings.seed = 1;
  settings.errors = testing::WalkNoise();
  testing::SimulatedRecording recording = testing::Simulate(c.scenario(), settings);
  bool altered = false;
  for (SimulatedSensor& sensor : recording.sensors) {
    if (sensor.site == c.site) {
      c.alter(sensor);
      altered = true;
    }
  }
  ASSERT_TRUE(altered) << "the trial has no sensor at the site";
  testing::WriteSimulation(recording, File("trial.h5"), File("truth.h5"));

  const testing::RunResult run =
      Run(c.test(), {"-i", File("trial.h5"), "-o", File("out.h5"), "-d", File("details.h5")});

  EXPECT_EQ(run.status, static_cast<int>(INVALID_FILE)) << run.standardError;
  for (const std::string name : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(name);
    const H5::H5File file = testing::OpenForReading(File(name));
    ASSERT_TRUE(testing::PathExists(file, "/Messages/INVALID_FILE/Occurrence00001"));
    const std::string text =
        testing::AttributeString(file, "/Messages/INVALID_FILE/Occurrence00001", "specificMessage");
    EXPECT_NE(text.find(std::string("the ") + c.signal + " of the sensor at " + c.location + " "), std::string::npos)
        << text;
  }
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), c.measures));
}

INSTANTIATE_TEST_SUITE_P(
    Trials, ImpossibleSignalRun,
    ::testing::Values(
        Case{"a full turn whose gyroscope was stored in deg/s", [] { return testing::NamedScenario("turn-360", 1); },
             [] { return std::make_unique<Analyze360Turn>(); }, SensorSite::LumbarSpine, GyroscopeInDegrees,
             "Lumbar Spine", "Gyroscope", "/Measures/Turns/Angle"},
        Case{"a timed up and go with a dead gyroscope",
             [] { return testing::TimedUpAndGoScenario(testing::TimedUpAndGoSettings{}); },
             [] { return std::make_unique<AnalyzeTUG>(); }, SensorSite::LumbarSpine, DeadGyroscope, "Lumbar Spine",
             "Gyroscope", "/Measures/Turns"},
        Case{"sway with a stuck accelerometer", [] { return testing::SwayScenario(testing::NamedSwaySettings()); },
             [] { return std::make_unique<AnalyzeSway>(); }, SensorSite::LumbarSpine, StuckAccelerometer,
             "Lumbar Spine", "Accelerometer", "/Measures/Postural Sway/Lumbar Spine"},
        Case{"sit to stand with orientation quaternions of length zero",
             [] { return testing::SitToStandScenario(testing::SitToStandSettings{}); },
             [] { return std::make_unique<Analyze5xSitToStand>(); }, SensorSite::LumbarSpine, ZeroQuaternions,
             "Lumbar Spine", "Orientation", "/Measures/Sit to Stand"},
        Case{"activity counts of a wrist accelerometer holding 1e300",
             [] { return testing::NamedScenario("tremor", 1); }, [] { return std::make_unique<AnalyzeActigraphy>(); },
             SensorSite::LeftWrist, OverflowingAccelerometer, "Left Wrist", "Accelerometer", "/Measures/Actigraphy"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace qumo
