// The five-times sit-to-stand test run through the application on simulated
// recordings: its measures, events and details, the runs that end with
// warnings, the failures it keeps, and a configuration file.
#include "application/analyze_5x_sit_to_stand.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "trial_run_fixture.h"

namespace qumo {
namespace {

using testing::DataSetDoubles;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::RunResult;

// Simulates trials, runs the sit-to-stand application on them and checks the exit status and what
// the run left in its HDF5 files. Each test writes its trial first, then runs, then reads back, so
// the order of the calls matters. The expected counts follow from the settings: five pairs by
// default, the number of repetitions where a test sets it, and one pair fewer when the trial ends
// standing.
class SitToStandTestRun : public testing::TrialRunTest<Analyze5xSitToStand> {
 protected:
  // Simulates the test with sensor noise.
  void WriteTrial(const testing::SitToStandSettings& settings, bool withoutLumbar = false) const {
    // The base class must be named here: this method hides the base method of the same name, so an
    // unqualified call with these arguments would not compile.
    TrialRunTest::WriteTrial(testing::SitToStandScenario(settings), settings.seed, true, withoutLumbar);
  }
};

const std::string kCountWarning = "UNEXPECTED_TRANSITIONS_DETECTED";

TEST_F(SitToStandTestRun, ATypicalTrialGivesItsMeasuresEventsAndDetails) {
  WriteTrial(testing::SitToStandSettings{});
  const RunResult result = RunTrial();
  // Stops the test on a failed run, since the reads below need finished output; the standard error
  // text shows the cause.
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{5.0});
  EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{5.0});
  // The size is asserted before element 0 is read, as indexing an empty vector would be undefined
  // behaviour.
  ASSERT_EQ(Output("/Measures/TUG Duration/values").size(), 1u);
  EXPECT_GT(Output("/Measures/TUG Duration/values")[0], 14.0);
  // Five repetitions give one row for each rise, so a row count of 5 ties the measure to the
  // transitions counted above.
  EXPECT_EQ(Output("/Measures/Sit to Stand/Duration/values").size(), 5u);
  EXPECT_EQ(Output("/Measures/Sit to Stand/Lean Angle/values").size(), 5u);
  EXPECT_EQ(Output("/Events/Sit to Stand/Start/startTimes").size(), 5u);
  EXPECT_EQ(Output("/Events/Sit to Stand/Start/durations").size(), 5u);
  EXPECT_EQ(Output("/Events/Stand to Sit/Start/startTimes").size(), 5u);
  EXPECT_EQ(MessageCount(File("out.h5"), kCountWarning), 0.0);

  const H5::H5File details = OpenForReading(File("details.h5"));
  const H5::H5File output = OpenForReading(File("out.h5"));
  const std::string metrics = "/Metrics/Postural Transitions/Combination/";
  for (const std::string name :
       {"Sit-to-stand Displacement", "Sit-to-stand False Starts", "Stand-to-sit Displacement"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(PathExists(details, metrics + name + "/values"));
    EXPECT_EQ(DataSetDoubles(details, metrics + name + "/values").size(), 5u);
  }
  EXPECT_TRUE(PathExists(details, metrics + "No. Sit-to-stands/values"));
  // The displacement is a detail only: it is found under the metrics in the details file and must
  // stay out of the measures.
  EXPECT_FALSE(PathExists(output, "/Measures/Sit to Stand/Displacement"));
  EXPECT_TRUE(PathExists(details, "/SitToStand/vVerticalFiltered"));
}

TEST_F(SitToStandTestRun, FourPairsWarnAboutBothCounts) {
  testing::SitToStandSettings settings;
  settings.repetitions = 4;
  WriteTrial(settings);
  const RunResult result = RunTrial();
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{4.0});
  for (const std::string file : {"out.h5", "details.h5"}) {
    // One warning is for the rises and one for the sits, because four of each were found instead
    // of five; both files carry the pair.
    EXPECT_EQ(MessageCount(File(file), kCountWarning), 2.0) << file;
  }
}

TEST_F(SitToStandTestRun, EndingStandingDropsTheLastRise) {
  testing::SitToStandSettings settings;
  settings.endStanding = true;
  WriteTrial(settings);
  const RunResult result = RunTrial();
  ASSERT_EQ(result.status, 0) << result.standardError;
  // The last rise has no sit after it and is left out, so both counts come to 4 and both differ
  // from five, which gives the two warnings below.
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{4.0});
  EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{4.0});
  EXPECT_EQ(MessageCount(File("out.h5"), kCountWarning), 2.0);
}

TEST_F(SitToStandTestRun, NoTransitionEndsWithMissingTransitionAfterTheCounts) {
  testing::SitToStandSettings settings;
  settings.repetitions = 0;
  WriteTrial(settings);
  const RunResult result = RunTrial();
  // A failing status is the expected result here, and the output is still read afterwards to show
  // what was written before the run ended.
  EXPECT_EQ(result.status, MISSING_TRANSITION) << result.standardError;
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{0.0});
  EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{0.0});
  EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), "/Measures/TUG Duration"));
  EXPECT_EQ(MessageCount(File("out.h5"), kCountWarning), 2.0);
}

TEST_F(SitToStandTestRun, ARecordingWithoutALumbarSensorEndsWithTheMissingSensor) {
  WriteTrial(testing::SitToStandSettings{}, true);
  const RunResult result = RunTrial();
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  // The whole group is absent, unlike in the run without transitions, where the counts are written
  // as 0 before the failure.
  EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), "/Measures/Sit to Stand"));
}

TEST_F(SitToStandTestRun, AConfigurationFileSelectsTheRecordedOrientation) {
  WriteTrial(testing::SitToStandSettings{});
  const RunResult result = RunTrial({"-c", WriteText("sts.cfg", "useRecordingOrientation=1\n")});
  ASSERT_EQ(result.status, 0) << result.standardError;
  // The counts must equal those of the typical trial, so choosing the recorded orientation must
  // not change which transitions are found.
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{5.0});
  EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{5.0});
}

}  // namespace
}  // namespace qumo
