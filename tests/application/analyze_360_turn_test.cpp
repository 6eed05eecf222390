// The 360-degree turn test run through the application on the simulated turn
// on the spot: the turn's angle against the truth, a recording without a
// lumbar sensor or without a turn, and the lumbar orientation that only a
// details file receives.
#include "application/analyze_360_turn.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

const std::string kTurnAngleLegacy = "/Measures/Turns/Angle/values";
const std::string kLumbarOrientationOfTheTurn =
    "/Algorithms/OrientationTrack/Locations/Lumbar Spine/orientationSmoothed";

// Each test writes a simulated trial to turn.h5, runs the application on it with command-line
// words, and then judges the exit status and the contents of the files. WriteScenario therefore
// has to come before RunTurn.
class TurnTestRun : public testing::ApplicationRunTest {
 protected:
  void WriteScenario(const std::string& scenario, std::uint64_t seed, bool noisy, bool withoutLumbar = false) const {
    testing::SimulationSettings settings;
    // The sample rate is set explicitly, and the seed goes to both the scenario and the simulation
    // settings, so one number fixes a whole trial.
    settings.sampling.sampleRate = 128.0;
    settings.seed = seed;
    // A default SensorNoise stands for the noise-free trial.
    settings.errors = noisy ? testing::WalkNoise() : testing::SensorNoise();
    testing::SimulatedRecording recording = testing::Simulate(testing::NamedScenario(scenario, seed), settings);
    if (withoutLumbar) {
      auto& sensors = recording.sensors;
      // The sensor is taken out after the simulation and before writing, so the remaining sensors
      // carry the same signals as in the complete recording. std::remove_if only moves the kept
      // sensors to the front; erase then drops the rest.
      sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                                   [](const testing::SimulatedSensor& sensor) {
                                     return sensor.site == testing::SensorSite::LumbarSpine;
                                   }),
                    sensors.end());
    }
    testing::WriteSimulation(recording, File("turn.h5"), File("turn_truth.h5"));
  }

  testing::RunResult RunTurn(bool details = true) const {
    std::vector<std::string> words = {"-i", File("turn.h5"), "-o", File("out.h5")};
    // Without -d the application is given no details file at all, which is the case the test
    // without details relies on.
    if (details) words.insert(words.end(), {"-d", File("details.h5")});
    return Run(std::make_unique<Analyze360Turn>(), words);
  }
};

TEST_F(TurnTestRun, TheTurnOnTheSpotMeasuresAFullRevolution) {
  struct Case {
    std::uint64_t seed;
    bool noisy;
  };
  // One clean trial and two noisy ones with different seeds, so the tolerance has to hold for more
  // than one draw of the noise.
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.seed);
    WriteScenario("turn-360", c.seed, c.noisy);
    const testing::RunResult result = RunTurn();
    ASSERT_EQ(result.status, 0) << result.standardError;
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    const std::vector<double> angles = testing::DataSetDoubles(output, kTurnAngleLegacy);
    // Exactly one turn is expected: a revolution split into two detections would fail here, before
    // its partial angles are compared.
    ASSERT_EQ(angles.size(), 1u);
    // In degrees: anything from 352 to 368 passes, for clean and noisy trials alike.
    EXPECT_NEAR(angles[0], 360.0, 8.0);
    EXPECT_TRUE(testing::PathExists(testing::OpenForReading(File("details.h5")), kLumbarOrientationOfTheTurn));
  }
}

// The turn detection is the test's measurement: a missing lumbar sensor and
// a trial without a turn both fail the test, in both files.
TEST_F(TurnTestRun, NoLumbarSensorOrNoTurnFailsTheTest) {
  struct Case {
    std::string scenario;
    bool withoutLumbar;
    MessageCode code;
    std::string text;
  };
  // The first trial has a turn but no sensor to measure it with; the second has the sensor but no
  // turn. Each must end with its own message code.
  for (const Case& c : {Case{"turn-360", true, NEEDED_SENSOR_MISSING,
                             "Required sensor location (Lumbar Spine) is not part of the recording."},
                        Case{"standing", false, NO_TURNS_DETECTED, "No turn was detected in the recording."}}) {
    SCOPED_TRACE(c.scenario);
    WriteScenario(c.scenario, 1, false, c.withoutLumbar);
    const testing::RunResult result = RunTurn();
    // The exit status is the code of the message that ended the test, so a caller can tell the two
    // failures apart without opening a file.
    EXPECT_EQ(result.status, c.code) << result.standardError;
    for (const std::string file : {"out.h5", "details.h5"}) {
      SCOPED_TRACE(file);
      const H5::H5File h5 = testing::OpenForReading(File(file));
      const std::string name = c.code == NO_TURNS_DETECTED ? "NO_TURNS_DETECTED" : "NEEDED_SENSOR_MISSING";
      // The message is stored under the name of its code, as that code's first occurrence, and has
      // to be found in the output and the details file alike.
      EXPECT_EQ(testing::AttributeString(h5, "/Messages/" + name + "/Occurrence00001", "specificMessage"), c.text);
      // A failed test must not leave an angle behind that could be taken for a measurement.
      EXPECT_FALSE(testing::PathExists(h5, "/Measures/Turns/Angle"));
    }
    // The lumbar orientation is expected for the standing trial, since it is written even when no
    // turn is then found. Without the lumbar sensor there is nothing to write.
    EXPECT_EQ(testing::PathExists(testing::OpenForReading(File("details.h5")), kLumbarOrientationOfTheTurn),
              !c.withoutLumbar);
  }
}

TEST_F(TurnTestRun, WithoutADetailsFileTheTurnIsStillWritten) {
  WriteScenario("turn-360", 1, false);
  const testing::RunResult result = RunTurn(false);
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(testing::DataSetDoubles(testing::OpenForReading(File("out.h5")), kTurnAngleLegacy).size(), 1u);
}

// The model is checked only with -k, after the turn was written.
TEST_F(TurnTestRun, AnUnknownJointAngleModelEndsTheTestAfterTheTurn) {
  WriteScenario("turn-360", 1, false);
  const std::vector<std::string> common = {"-i", File("turn.h5"), "-o", File("out.h5"), "-d", File("details.h5")};
  std::vector<std::string> words = common;
  // -k is what makes the application look at the model named by -m, and "ukf" is a name it
  // refuses.
  words.insert(words.end(), {"-k", "-m", "ukf"});
  const testing::RunResult refused = Run(std::make_unique<Analyze360Turn>(), words);
  EXPECT_EQ(refused.status, INVALID_ARGUMENT) << refused.standardError;
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  EXPECT_EQ(testing::AttributeString(output, "/Messages/INVALID_ARGUMENT/Occurrence00001", "origination"),
            "qumo::Analyze360Turn::Analyze()");
  // The angle is still in the output although the run ended with an error, which shows that the
  // turn is written before the model is checked.
  EXPECT_EQ(testing::DataSetDoubles(output, kTurnAngleLegacy).size(), 1u);
  words = common;
  // The same model name without -k: it is not looked at, and the run succeeds.
  words.insert(words.end(), {"-m", "ukf"});
  EXPECT_EQ(Run(std::make_unique<Analyze360Turn>(), words).status, 0) << "no check without -k";
}

}  // namespace
}  // namespace qumo
