// The timed-up-and-go test run through the application on simulated trials
// (stand up, walk out, turn, walk back, turn in place, sit down): one
// stand-up and one sit-down near the truth with the trial's duration, the
// turn results of the lumbar detector written last; a trial without turns,
// one that ends while walking, one without a lumbar sensor, a start delay
// longer than the recording and an unknown kinematics model.
#include "application/analyze_tug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_code.h"
#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "support/motion_simulator_tug.h"
#include "trial_run_fixture.h"

namespace qumo {
namespace {

using testing::DataSetDoubles;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::RunResult;

// Sample period of a 128 Hz recording, the unit of the tolerances and gap lengths below: 10
// samples are about 0.078 s and 4 samples 0.03125 s.
constexpr double kTugSample = 1.0 / 128.0;  // s

using TimedUpAndGoRun = testing::TrialRunTest<AnalyzeTUG>;

// Looked up by name in the output file's messages. It has to stay absent both when the trial is
// complete and when it breaks off before the sit-down.
const std::string kTugCountWarning = "UNEXPECTED_TRANSITIONS_DETECTED";

// Each of the three seeds runs once clean and once noisy, and the limits apply to every run on its
// own. The worst values are gathered only for the figures printed at the end. A failed ASSERT
// leaves the whole test, so the remaining seeds and that printout are then skipped.
TEST_F(TimedUpAndGoRun, OneStandUpAndOneSitDownNearTheTruthWithTheTrialsDuration) {
  double worstStart = 0.0;
  double worstEnd = 0.0;
  double worstDuration = 0.0;
  double smallestRiseRatio = 10.0;
  double largestRiseRatio = 0.0;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    for (bool noisy : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? " noisy" : " clean"));
      testing::TimedUpAndGoSettings settings;
      settings.seed = seed;
      const testing::TimedUpAndGoTruth truth = testing::TimedUpAndGoTruthOf(settings);
      // The truth's only sit-down is read by index further down, so its presence has to be settled
      // first.
      ASSERT_EQ(truth.sitDown.size(), 1u);
      WriteTrial(testing::TimedUpAndGoScenario(settings), seed, noisy);
      const RunResult result = RunTrial();
      ASSERT_EQ(result.status, 0) << result.standardError;
      EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{1.0});
      EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{1.0});
      const std::vector<double> riseStart = Output("/Events/Sit to Stand/Start/startTimes");
      const std::vector<double> sitStart = Output("/Events/Stand to Sit/Start/startTimes");
      const std::vector<double> sitDuration = Output("/Events/Stand to Sit/Start/durations");
      ASSERT_EQ(riseStart.size(), 1u);
      ASSERT_EQ(sitStart.size(), 1u);
      ASSERT_EQ(sitDuration.size(), 1u);
      const double startError = std::abs(riseStart[0] - truth.standUp.start5);
      // The file stores a start and a duration but no end, so the end is their sum: a sit-down
      // starting at 20.0 s and lasting 1.5 s is compared with the truth as 21.5 s.
      const double endError = std::abs(sitStart[0] + sitDuration[0] - truth.sitDown[0].end95);
      EXPECT_LE(startError, 10 * kTugSample);
      EXPECT_LE(endError, 10 * kTugSample);
      const std::vector<double> duration = Output("/Measures/TUG Duration/values");
      ASSERT_EQ(duration.size(), 1u);
      const double durationError = std::abs(duration[0] - truth.duration);
      EXPECT_LE(durationError, 0.1);
      EXPECT_EQ(MessageCount(File("out.h5"), kTugCountWarning), 0.0);
      worstStart = std::max(worstStart, startError);
      worstEnd = std::max(worstEnd, endError);
      worstDuration = std::max(worstDuration, durationError);

      // The lumbar detector's turn results are the last ones written: the
      // output holds what it wrote into the details file too.
      const std::vector<double> turnStarts = Output("/Events/Turns/Start/startTimes");
      // Exact equality is intended here: both files have to hold the very same numbers, not merely
      // close ones.
      EXPECT_EQ(turnStarts, Details("/Events/Turns/Start/startTimes"));
      EXPECT_EQ(Output("/Measures/Turns/Duration/values"), Details("/Measures/Turns/Duration/values"));
      // Equal counts make the pairing by index below valid; an extra or missed turn would
      // otherwise compare each later turn with the wrong truth.
      ASSERT_EQ(turnStarts.size(), truth.turns.size());
      for (std::size_t i = 0; i < turnStarts.size(); ++i) {
        // A detected start may come up to half a second early but not after the true turn is over:
        // a true turn from 10 to 12 s accepts starts from 9.5 to 12 s.
        EXPECT_GE(turnStarts[i], truth.turns[i].start - 0.5) << "turn " << i;
        EXPECT_LE(turnStarts[i], truth.turns[i].end) << "turn " << i;
      }
      const double rise = Details("/Metrics/Postural Transitions/Combination/Sit-to-stand Displacement/values")[0];
      // The ratio is reported, not limited by an expectation. A rise of 0.38 against a true 0.40
      // counts as 0.95.
      smallestRiseRatio = std::min(smallestRiseRatio, rise / truth.standUp.displacement);
      largestRiseRatio = std::max(largestRiseRatio, rise / truth.standUp.displacement);
    }
  }
  std::cout << "[ figures  ] timed up and go: largest start error " << worstStart << " s, end error " << worstEnd
            << " s, duration error " << worstDuration << " s; rise displacement " << smallestRiseRatio << " to "
            << largestRiseRatio << " of the truth\n";
}

// Two repetitions offer more than one candidate of each kind, and with no turn to separate them
// the kept pair spans the trial. The stand-up is therefore compared with the first entry of the
// truth and the sit-down with the last.
TEST_F(TimedUpAndGoRun, WithoutATurnTheFirstStandUpAndTheLastSitDownAreKept) {
  testing::SitToStandSettings settings;
  settings.repetitions = 2;
  WriteTrial(testing::SitToStandScenario(settings), 1, true);
  const std::vector<testing::TransitionTruth> truth = testing::SitToStandTruthOf(settings);
  const RunResult result = RunTrial();
  ASSERT_EQ(result.status, 0) << result.standardError;
  const std::vector<double> riseStart = Output("/Events/Sit to Stand/Start/startTimes");
  const std::vector<double> sitStart = Output("/Events/Stand to Sit/Start/startTimes");
  ASSERT_EQ(riseStart.size(), 1u);
  ASSERT_EQ(sitStart.size(), 1u);
  EXPECT_NEAR(riseStart[0], truth.front().start5, 0.25);
  EXPECT_NEAR(sitStart[0], truth.back().start5, 0.5);
  // Finding no turn is not an error: the run ends with status 0 and the group is left out of the
  // output.
  EXPECT_FALSE(InOutput("/Events/Turns/Start"));
}

// The failure status does not mean an empty output. The stand-up is still counted as 1, and the
// missing sit-down is written as an explicit 0 instead of being left out.
TEST_F(TimedUpAndGoRun, EndingWhileWalkingFailsAsIncompleteAfterTheMetricsWithoutACountWarning) {
  testing::TimedUpAndGoSettings settings;
  settings.endWhileWalking = true;
  WriteTrial(testing::TimedUpAndGoScenario(settings), 1, true);
  const RunResult result = RunTrial();
  EXPECT_EQ(result.status, INCOMPLETE_TRANSITION) << result.standardError;
  EXPECT_EQ(Output("/Measures/Sit to Stand/N/values"), std::vector<double>{1.0});
  EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{0.0});
  EXPECT_EQ(MessageCount(File("out.h5"), kTugCountWarning), 0.0);
  EXPECT_GE(MessageCount(File("details.h5"), "INCOMPLETE_TRANSITION"), 1.0);
}

// The last argument of WriteTrial takes the lumbar sensor out of the trial. Several stages then
// fail, each leaving its message in both files, while the exit status can carry only one code,
// that of the last failure.
TEST_F(TimedUpAndGoRun, WithoutALumbarSensorEachStageFailsAndTheLastIsThrown) {
  WriteTrial(testing::TimedUpAndGoScenario(testing::TimedUpAndGoSettings{}), 1, false, true);
  const RunResult result = RunTrial();
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_GE(MessageCount(File(file), "MISSING_LUMBAR_FOR_TURN_DETECTION"), 1.0);
    // The transition analyser's and the lumbar turn detector's requirement checks.
    EXPECT_GE(MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 2.0);
  }
  EXPECT_FALSE(InOutput("/Measures/Sit to Stand"));
}

// Both runs read the same trial file and differ only in their options. The delay stops the run
// before any result is written, whereas the model name is rejected only once the kinematics step
// is reached, so earlier results exist by then.
TEST_F(TimedUpAndGoRun, AStartDelayLongerThanTheRecordingAndAnUnknownModelFailAtOnce) {
  WriteTrial(testing::TimedUpAndGoScenario(testing::TimedUpAndGoSettings{}), 1, false);
  RunResult result = RunTrial({"-s", "1000"});
  EXPECT_EQ(result.status, INVALID_ARGUMENT) << result.standardError;
  EXPECT_FALSE(InOutput("/Measures/Sit to Stand"));
  EXPECT_FALSE(InOutput("/Events/Turns"));

  result = RunTrial({"-k", "-m", "ukf"});
  EXPECT_EQ(result.status, INVALID_ARGUMENT) << result.standardError;
  // The analyses before the kinematics step ran.
  EXPECT_TRUE(InOutput("/Measures/TUG Duration"));
}

TEST_F(TimedUpAndGoRun, ATrialWithAHoleInItsTimeStampsIsRefusedInsteadOfTimedAcrossIt) {
  testing::TimedUpAndGoSettings settings;
  const testing::TimedUpAndGoTruth truth = testing::TimedUpAndGoTruthOf(settings);
  // Both turns are indexed to place the gap. With turns ending at 12 s and starting at 18 s it
  // opens at 15 s, away from either turn.
  ASSERT_EQ(truth.turns.size(), 2u);
  // Between the walking turn and the turn in place.
  const double at = 0.5 * (truth.turns[0].end + truth.turns[1].start);
  // The gap's length and whether samples go missing with it are set separately, so a jump of the
  // clock alone is covered as well as real loss. The last field picks which expectations apply.
  struct Case {
    const char* name;
    double seconds;
    bool samplesLost;
    bool refused;
  };
  const Case cases[] = {
      {"switched off for a day", kSecondsPerDay, false, true},
      {"half a second lost", 0.5, true, true},
      // Within the recording model's tolerance of five sample periods.
      {"four samples lost", 4 * kTugSample, true, false},
  };
  // Settings and seed are the same for every case, so the gap alone decides between refusal and a
  // normal result. Half a second is 64 sample periods, far beyond the tolerance of five.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback changes the simulated recording before it is written, so the run reads a file
    // that already has the gap.
    WriteTrial(testing::TimedUpAndGoScenario(settings), 1, true, false,
               [&](testing::SimulatedRecording& recording) { OpenTimeGap(recording, at, c.seconds, c.samplesLost); });
    const RunResult result = RunTrial();
    // A tolerated gap must still give a complete trial with its one sit-down; the refusal checks
    // after this block are skipped.
    if (!c.refused) {
      EXPECT_EQ(result.status, 0) << result.standardError;
      EXPECT_EQ(Output("/Measures/Stand to Sit/N/values"), std::vector<double>{1.0});
      continue;
    }
    EXPECT_EQ(result.status, INVALID_TIMESTAMPS) << result.standardError;
    EXPECT_GE(MessageCount(File("out.h5"), "INVALID_TIMESTAMPS"), 1.0);
    EXPECT_GE(MessageCount(File("details.h5"), "INVALID_TIMESTAMPS"), 1.0);
    // No result may remain beside the error, since a duration or turn measured across the gap
    // would look valid to a reader of the file.
    EXPECT_FALSE(InOutput("/Measures/Turn Analysis"));
    EXPECT_FALSE(InOutput("/Measures/TUG Duration"));
    EXPECT_FALSE(InOutput("/Events/Turns"));
  }
}

}  // namespace
}  // namespace qumo
