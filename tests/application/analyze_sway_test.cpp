// The sway test run through the application on the simulated quiet stance:
// the metrics of both trunk sensors over the trial between the delays against
// the true tilt, the same metrics as the analyser gives on that trial alone,
// a recording without a trunk sensor, and delays out of range.
#include "application/analyze_sway.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "balance/sway_analyzer.h"
#include "foundation/message_code.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

constexpr double kSwayTestRate = 128.0;

// The path stops at the metric's group, so callers append "/values" or "/seconds". "Sternum" with
// "Ellipse Major Axis" gives "/Measures/Postural Sway/Sternum/Orientation/Ellipse Major Axis".
std::string OrientationMetric(const std::string& location, const std::string& name) {
  return "/Measures/Postural Sway/" + location + "/Orientation/" + name;
}

// The file names are fixed, so a second run in the same test writes to the same out.h5; read what
// a run gave before starting the next.
class SwayTestRun : public testing::ApplicationRunTest {
 protected:
  void WriteScenario(const testing::Scenario& scenario) const {
    testing::SimulationSettings settings;
    settings.sampling.sampleRate = kSwayTestRate;
    settings.errors = testing::SensorNoise();
    testing::WriteSimulation(testing::Simulate(scenario, settings), File("sway.h5"), File("sway_truth.h5"));
  }

  // The extra words follow the fixed file options, so a test can add delays or -k without naming
  // the files again.
  testing::RunResult RunSway(std::vector<std::string> extraWords) const {
    std::vector<std::string> words = {"-i", File("sway.h5"), "-o", File("out.h5"), "-d", File("details.h5")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeSway>(), words);
  }
};

// Taken about zero, not about the mean: a constant lean counts as sway. Values of 1 and 3 give
// sqrt((1 + 9) / 2) = 2.24, not the 1 of a standard deviation.
double RootMeanSquareOf(const arma::vec& values) { return std::sqrt(arma::mean(arma::square(values))); }

// The trial between 2 s delays: each half's RMS tilt of both trunk sensors
// within 2 % of the truth's over the trial, timed at a quarter and three
// quarters of the trial.
TEST_F(SwayTestRun, BothTrunkSensorsAreMeasuredOverTheTrialBetweenTheDelays) {
  // The same settings must feed the scenario and the truth; otherwise the RMS values below would
  // compare two different stances.
  const testing::SwaySettings settings = testing::NamedSwaySettings();
  WriteScenario(testing::SwayScenario(settings));
  const testing::RunResult result = RunSway({"-s", "2", "-e", "2"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const testing::SwayTruth truth = testing::SwayTruthOf(settings, kSwayTestRate);
  // The margin of 1e-9 s absorbs rounding at the two ends. It is far below the sample interval of
  // 1/128 s, so it cannot let in a neighbouring sample.
  const arma::uvec trial = arma::find(truth.time >= 2.0 - 1e-9 && truth.time <= settings.duration - 2.0 + 1e-9);
  const double trialDuration = settings.duration - 4.0;
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  for (const std::string location : {"Lumbar Spine", "Sternum"}) {
    SCOPED_TRACE(location);
    // Both locations are held to the same tilt truth, one RMS for each direction over the whole
    // trial.
    const struct {
      std::string name;
      double truth;
    } expected[] = {{"Sway Angle RMS - Coronal", RootMeanSquareOf(truth.coronal.elem(trial))},
                    {"Sway Angle RMS - Sagittal", RootMeanSquareOf(truth.sagittal.elem(trial))}};
    for (const auto& metric : expected) {
      SCOPED_TRACE(metric.name);
      const std::vector<double> values =
          testing::DataSetDoubles(output, OrientationMetric(location, metric.name) + "/values");
      ASSERT_EQ(values.size(), 2u);
      // The average of the two halves stands in for the RMS of the whole trial. The two differ
      // slightly when the halves do: halves of 1.0 and 1.2 average 1.1, while the whole gives
      // sqrt(1.22) = 1.105, a gap of 0.4 % that the 2 % tolerance has to absorb too.
      EXPECT_NEAR((values[0] + values[1]) / 2.0, metric.truth, 0.02 * metric.truth);
      const std::vector<double> seconds =
          testing::DataSetDoubles(output, OrientationMetric(location, metric.name) + "/seconds");
      ASSERT_EQ(seconds.size(), 2u);
      // Times count from the start of the trial, not of the recording, so the 2 s delay is not
      // added. A 26 s trial would give 6.5 s and 19.5 s, each within two samples (0.016 s).
      EXPECT_NEAR(seconds[0], trialDuration / 4.0, 2.0 / kSwayTestRate);
      EXPECT_NEAR(seconds[1], 3.0 * trialDuration / 4.0, 2.0 / kSwayTestRate);
    }
    EXPECT_TRUE(testing::PathExists(output, "/Data/" + location + "/Stabilogram")) << "the legacy measures ran";
  }
}

// The test's metrics with a 5 s start delay are exactly those of the
// analyser run on the trial's samples alone.
TEST_F(SwayTestRun, AStartDelayGivesTheMetricsOfTheTrialAlone) {
  WriteScenario(testing::SwayScenario(testing::NamedSwaySettings()));
  ASSERT_EQ(RunSway({"-s", "5", "-e", "2"}).status, 0);
  {
    // The block ends the life of the recording and of both file handles, so that direct.h5 is
    // closed here before it is opened again for reading below.
    const auto input = std::make_shared<H5::H5File>(File("sway.h5"), H5F_ACC_RDONLY);
    const auto output = std::make_shared<H5::H5File>(File("direct.h5"), H5F_ACC_TRUNC);
    monitors::MonitorSet recording(input, output, nullptr);
    recording.SetBiasRemoval(true);
    recording.SetStartDelay(5.0);
    recording.SetEndDelay(2.0);
    // The segment is set in epoch days and must bound the same trial as the delays in seconds
    // above: 5 s is 5 / 86400 = 0.0000579 day after the first sample, and the end lies 2 s before
    // the last.
    recording.SetSegmentEpochDayStart(recording.GetInitialEpochDay() + 5.0 / kSecondsPerDay);
    recording.SetSegmentEpochDayEnd(recording.GetLastEpochDay() - 2.0 / kSecondsPerDay);
    SwayAnalyzer(recording).Analyze();
  }
  const H5::H5File test = testing::OpenForReading(File("out.h5"));
  const H5::H5File direct = testing::OpenForReading(File("direct.h5"));
  for (const std::string location : {"Lumbar Spine", "Sternum"}) {
    for (const std::string& path :
         {OrientationMetric(location, "Sway Angle RMS - Coronal"), OrientationMetric(location, "Ellipse Major Axis"),
          "/Measures/Postural Sway/" + location + "/Acc/Mean Velocity"}) {
      SCOPED_TRACE(path);
      const std::vector<double> expected = testing::DataSetDoubles(direct, path + "/values");
      // Without this check two missing or empty results would compare equal and the test would
      // pass on nothing.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(testing::DataSetDoubles(test, path + "/values"), expected);
      EXPECT_EQ(testing::DataSetDoubles(test, path + "/seconds"), testing::DataSetDoubles(direct, path + "/seconds"));
    }
  }
}

TEST_F(SwayTestRun, WithoutATrunkSensorTheMissingSensorIsThrown) {
  // Only the feet carry sensors, so neither of the two locations the analysis can use is present.
  WriteScenario(testing::StandingStillScenario(20.0, {testing::SensorSite::LeftFoot, testing::SensorSite::RightFoot}));
  const testing::RunResult result = RunSway({});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)),
                                       "/Messages/NEEDED_SENSOR_MISSING/Occurrence00001", "specificMessage"),
              "No sensors found for sway analysis.  Sway analysis requires at least one sensor at the lumbar spine "
              "or sternum.");
  }
}

// Delays the recording cannot hold end the test before the sway analysis;
// with -k the joint angles were written first.
TEST_F(SwayTestRun, DelaysOutOfRangeEndTheTestBeforeTheAnalysis) {
  WriteScenario(testing::SwayScenario(testing::NamedSwaySettings()));
  struct Case {
    std::vector<std::string> words;
    int status;
    bool jointAngles;
  };
  // The pair of 20 s delays is refused like a single one of 40 s, so their sum of 40 s counts as
  // well. The last case is the control: with 4 s at each end the same recording is analysed, which
  // ties the refusals to the size of the delays.
  for (const Case& run : {Case{{"-s", "40"}, INVALID_ARGUMENT, false}, Case{{"-e", "40"}, INVALID_ARGUMENT, false},
                          Case{{"-s", "20", "-e", "20"}, INVALID_ARGUMENT, false},
                          Case{{"-s", "40", "-k"}, INVALID_ARGUMENT, true}, Case{{"-s", "4", "-e", "4"}, 0, false}}) {
    SCOPED_TRACE(run.words[1]);
    const testing::RunResult result = RunSway(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    EXPECT_EQ(testing::PathExists(output, "/Measures/Postural Sway"), run.status == 0);
    // Joint angles are expected only in the case with -k, even though that run fails; the
    // successful run without -k must have none.
    EXPECT_EQ(testing::PathExists(output, "/Processed/Joint Angles"), run.jointAngles);
  }
}

}  // namespace
}  // namespace qumo
