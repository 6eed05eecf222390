// The frame of a test class, run end to end through the application: stage
// failures written to both files and the last one thrown, the location loop,
// failures that leave Analyze at once, and what passes through untouched.
#include "application/test_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/application.h"
#include "application_run_fixture.h"
#include "metrics/algorithm.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"

namespace qumo {
namespace {

using monitors::Location;
using testing::ApplicationRunTest;
using testing::AttributeDouble;
using testing::MessageNames;
using testing::OpenForReading;
using testing::ReadWholeFile;

// Drives TestFrame through whole application runs and judges it by the status, the messages in
// out.h5 and details.h5, and the log. A test gives FrameProbe a lambda; its Analyze builds the
// frame, calls the lambda with the frame and the application, then calls Finish. The lambdas write
// into locals of the test, which are read once the run has returned. A message's count tells how
// many layers recorded it, so the expected numbers show who wrote a failure: its raiser, the stage
// or loop that captured it, or the run it ended.
const char kFunctionName[] = "qumo::FrameProbe::Analyze()";

// A test class whose stages are given by the test.
class FrameProbe : public Application {
 public:
  using Body = std::function<void(TestFrame&, Application&)>;
  explicit FrameProbe(Body body) : body_(std::move(body)) {}
  void Analyze() override {
    TestFrame frame(*this, kFunctionName);
    body_(frame, *this);
    // Reached only when the body returns. An exception that leaves the body skips this call, and
    // with it the throwing of a failure that an earlier stage kept.
    frame.Finish();
  }

 private:
  Body body_;
};

// An analyser that needs an accelerometer at its location.
class AccelerometerProbe : public Algorithm {
 public:
  explicit AccelerometerProbe(monitors::MonitorSet& recording) : Algorithm(recording) {}
  // Uses the location as it stands at the call, so whoever runs the probe over several locations
  // has to set it before each check.
  void CheckRequirements() override {
    monitors::Requirement requirement;
    requirement.location = location;
    requirement.accelerometer = true;
    monitorSet.CheckRequirements({requirement});
  }
};

class TestFrameRun : public ApplicationRunTest {
 protected:
  // Three still units of 256 samples and none at the sternum. The tests rely on both: one reads
  // the 256 back from the recording model, another asks for the sternum to get a failing
  // requirement check.
  void SetUp() override {
    testing::Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 256),
                       testing::StillUnit("SI-000002", "Left Foot", 256),
                       testing::StillUnit("SI-000003", "Right Wrist", 256)};
    testing::WriteRecording(File("in.h5"), recording);
  }

  // The file names are the same for every call, so a second run in one test writes to the names of
  // the first. The body is moved into the probe, and extraWords come after the fixed words.
  testing::RunResult RunFrame(FrameProbe::Body body, std::vector<std::string> extraWords = {}) {
    std::vector<std::string> words = {"-i", File("in.h5"),   "-o", File("out.h5"), "-d", File("details.h5"),
                                      "-l", File("run.log"), "-L", "info"};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<FrameProbe>(std::move(body)), words);
  }

  // A message has one entry under /Messages however often it is written; repeats raise the entry's
  // count attribute, so a message recorded twice reads 2.0.
  double Count(const std::string& file, const std::string& messageName) const {
    return AttributeDouble(OpenForReading(File(file)), "/Messages/" + messageName, "count");
  }

  std::string Log() const { return ReadWholeFile(File("run.log")); }
};

TEST_F(TestFrameRun, StagesThatSucceedEndWithTheLeavingLine) {
  int stagesRun = 0;
  const testing::RunResult result = RunFrame([&](TestFrame& frame, Application&) {
    frame.Stage([&] { ++stagesRun; });
    frame.Stage([&] { ++stagesRun; });
    EXPECT_EQ(frame.Pending().code, NO_MESSAGE);
    EXPECT_EQ(frame.Recording().GetNoSamples(), 256u) << "the recording model is built from the input";
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(stagesRun, 2);
  EXPECT_TRUE(MessageNames(File("out.h5")).empty());
  EXPECT_TRUE(MessageNames(File("details.h5")).empty());
  const std::string log = Log();
  EXPECT_LT(log.find(std::string("Entering ") + kFunctionName), log.find(std::string("Leaving ") + kFunctionName));
  // Needed beside the order check: if the leaving line were absent, find would give npos, the
  // largest value, and the comparison above would still hold.
  EXPECT_TRUE(testing::Contains(log, std::string("Leaving ") + kFunctionName));
}

TEST_F(TestFrameRun, TwoCapturedFailuresAreBothRecordedAndTheLaterIsThrown) {
  bool laterStagesRan = false;
  const testing::RunResult result = RunFrame([&](TestFrame& frame, Application& test) {
    // The first failure was already written by its raiser, as analysers do.
    frame.Stage(
        [&] { Raise(kFunctionName, test.h5Output, test.h5Details, INSUFFICIENT_STEPS_DETECTED, "three steps"); });
    EXPECT_EQ(frame.Pending().code, INSUFFICIENT_STEPS_DETECTED);
    // This overload is given no files, so raising writes nothing by itself; the first stage's
    // Raise gets both files and writes at once.
    frame.Stage([&] { Raise(kFunctionName, MOST_GAIT_DURING_TURNING, "mostly turning"); });
    frame.Stage([&] { laterStagesRan = true; });
    // The second failure has replaced the first, and the successful stage after it has not cleared
    // it.
    EXPECT_EQ(frame.Pending().code, MOST_GAIT_DURING_TURNING);
    EXPECT_EQ(frame.Pending().specificMessage, "mostly turning");
  });

  EXPECT_EQ(result.status, MOST_GAIT_DURING_TURNING);
  EXPECT_TRUE(laterStagesRan);
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Raiser and stage capture; stage capture and run capture.
    EXPECT_EQ(Count(file, "INSUFFICIENT_STEPS_DETECTED"), 2.0);
    EXPECT_EQ(Count(file, "MOST_GAIT_DURING_TURNING"), 2.0);
  }
  // The body returned and Finish was called, but with a failure pending it throws instead of
  // logging the leaving line.
  EXPECT_FALSE(testing::Contains(Log(), std::string("Leaving ") + kFunctionName));
}

TEST_F(TestFrameRun, LocationLoopRunsInAscendingOrderPastFailingLocations) {
  std::vector<Location> analysed;
  std::map<Location, TestFrame::LocationResults> metricsByLocation;
  const testing::RunResult result = RunFrame(
      [&](TestFrame& frame, Application& test) {
        // The set sorts by the enumerators' values, so the order of the -x words is lost: the left
        // foot comes first although it is named last.
        const std::set<Location> locations = frame.Recording().ParseLocations(test.sensorLocation);
        AccelerometerProbe probe(frame.Recording());
        metricsByLocation = frame.ForEachLocation(locations, probe, [&](AccelerometerProbe& analyser) {
          analysed.push_back(analyser.location);
          Metric metric(Metric::Code(0), Metric::Location(0));
          // The location's own number serves as the result, so the checks below would notice
          // metrics or events filed under the wrong location.
          metric.values = arma::mat{static_cast<double>(analyser.location)};
          analyser.metrics = {metric};
          analyser.events["PROBE_T"].startTimes = arma::mat{static_cast<double>(analyser.location)};
          // The wrist fails only after its metrics and events are set. That it is missing from the
          // returned map shows that the loop drops the results of a failed location, even finished
          // ones.
          if (analyser.location == monitors::RightWrist) {
            Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED, "no steps at the wrist");
          }
        });
      },
      // Out of order, with a location the recording has no sensor at.
      {"-x", "STERNUM", "-x", "RIGHT_WRIST", "-x", "LUMBAR", "-x", "LEFT_FOOT"});

  EXPECT_EQ(analysed, (std::vector<Location>{monitors::LeftFoot, monitors::RightWrist, monitors::LumbarSpine}))
      << "the sternum fails its requirement check before its analysis";
  ASSERT_EQ(metricsByLocation.size(), 2u) << "only completed locations keep their metrics";
  for (const Location location : {monitors::LeftFoot, monitors::LumbarSpine}) {
    SCOPED_TRACE(location);
    ASSERT_EQ(metricsByLocation.count(location), 1u);
    ASSERT_EQ(metricsByLocation[location].metrics.size(), 1u);
    EXPECT_EQ(metricsByLocation[location].metrics.front().values(0, 0), static_cast<double>(location));
    ASSERT_EQ(metricsByLocation[location].events.count("PROBE_T"), 1u);
    EXPECT_EQ(metricsByLocation[location].events["PROBE_T"].startTimes(0, 0), static_cast<double>(location));
  }
  // Two locations fail, the wrist first and then the sternum; the later failure replaces the kept
  // one, as it does between stages.
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << "the last location's failure is thrown";
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // The wrist's Raise names no files, so this one count is the loop's. The run adds its own
    // count only to the failure that ends it, here the sternum's.
    EXPECT_EQ(Count(file, "INSUFFICIENT_STEPS_DETECTED"), 1.0);
    const std::vector<std::string> names = MessageNames(File(file));
    EXPECT_NE(std::find(names.begin(), names.end(), "NEEDED_SENSOR_MISSING"), names.end());
  }
}

// An optional analysis: its failure is in both files, the stages after it
// run, and a failure kept before it is still the one thrown.
TEST_F(TestFrameRun, ARecordedFailureIsWrittenButNotKept) {
  std::vector<bool> completed;
  bool laterStageRan = false;
  struct Case {
    bool keptBefore;
    int status;
  };
  // The same recorded failure in both rounds: with nothing kept before it the run ends with 0,
  // otherwise with the code of the earlier failure and not the recorded one.
  for (const Case& run : {Case{false, 0}, Case{true, INSUFFICIENT_STEPS_DETECTED}}) {
    SCOPED_TRACE(run.keptBefore);
    completed.clear();
    const testing::RunResult result = RunFrame([&](TestFrame& frame, Application&) {
      if (run.keptBefore) {
        frame.Stage([&] { Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED, "three steps"); });
      }
      // RecordedStage returns whether its stage completed, hence false here and true for the empty
      // stage after it.
      completed.push_back(frame.RecordedStage([&] { Raise(kFunctionName, MOST_GAIT_DURING_TURNING, "turning"); }));
      completed.push_back(frame.RecordedStage([] {}));
      EXPECT_EQ(frame.Pending().code, run.keptBefore ? INSUFFICIENT_STEPS_DETECTED : NO_MESSAGE);
      // The result tells of this stage alone: it is true even in the round where an earlier
      // failure is still pending.
      laterStageRan = frame.Stage([] {});
    });
    EXPECT_EQ(result.status, run.status);
    EXPECT_EQ(completed, (std::vector<bool>{false, true}));
    EXPECT_TRUE(laterStageRan);
    for (const std::string file : {"out.h5", "details.h5"}) {
      // Written once, by the recorded stage; as it is never thrown, the run does not count it
      // again. The second round also reads 1.0, so its files do not add to those of the first.
      EXPECT_EQ(Count(file, "MOST_GAIT_DURING_TURNING"), 1.0) << file;
    }
  }
}

TEST_F(TestFrameRun, AFailureOfThePreparationLeavesAnalyzeAtOnce) {
  bool stageRan = false;
  const testing::RunResult result = RunFrame([&](TestFrame& frame, Application&) {
    // Called outside a stage, so nothing captures the failure: it leaves the body, and the stage
    // below is never reached.
    frame.Recording().SetStartDelay(1.0e6);
    frame.Stage([&] { stageRan = true; });
  });
  EXPECT_EQ(result.status, INVALID_ARGUMENT);
  EXPECT_FALSE(stageRan);
  EXPECT_FALSE(testing::Contains(Log(), std::string("Leaving ") + kFunctionName));
}

TEST_F(TestFrameRun, ACheckThatFailsAtOnceDoesNotThrowTheKeptFailure) {
  bool laterStageRan = false;
  const testing::RunResult result = RunFrame([&](TestFrame& frame, Application& test) {
    frame.Stage([&] { Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED, "three steps"); });
    // Raised outside a stage with both files given, so it is written here and once more by the run
    // that it ends, which makes the 2.0 below.
    Raise(frame.FunctionName(), test.h5Output, test.h5Details, INVALID_ARGUMENT, "Unsupported model specified");
    frame.Stage([&] { laterStageRan = true; });
  });
  EXPECT_EQ(result.status, INVALID_ARGUMENT);
  EXPECT_FALSE(laterStageRan);
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Only the stage's capture counts. Finish was never reached, so the kept failure was not
    // thrown and the run did not record it again.
    EXPECT_EQ(Count(file, "INSUFFICIENT_STEPS_DETECTED"), 1.0);
    EXPECT_EQ(Count(file, "INVALID_ARGUMENT"), 2.0);
  }
}

TEST_F(TestFrameRun, ExceptionsOtherThanCodedMessagesPassThroughAStage) {
  struct Case {
    std::function<void()> stage;
    int status;
  };
  // A standard exception ends the run with 83, and a default-constructed Message with
  // UNKNOWN_ERROR. Neither is kept by the stage, so the second stage does not run.
  for (const Case& passing :
       {Case{[] { throw std::runtime_error("no memory map"); }, 83}, Case{[] { throw Message(); }, UNKNOWN_ERROR}}) {
    bool laterStageRan = false;
    const testing::RunResult result = RunFrame([&](TestFrame& frame, Application&) {
      frame.Stage(passing.stage);
      frame.Stage([&] { laterStageRan = true; });
    });
    EXPECT_EQ(result.status, passing.status);
    EXPECT_FALSE(laterStageRan);
    EXPECT_TRUE(MessageNames(File("out.h5")).empty()) << "nothing was kept or written as a message";
  }
}

TEST_F(TestFrameRun, ARecordingTheModelRefusesLeavesAnalyzeAtOnce) {
  const std::string notARecording = WriteOldResults("not_a_recording.h5");
  // The expected code comes from the recording model itself, so the test holds whichever code the
  // model refuses this file with.
  const MessageCode loaderCode = testing::RecordingModelRefusal(notARecording);
  ASSERT_NE(loaderCode, NO_MESSAGE);

  bool bodyRan = false;
  // Calls Run directly because RunFrame is tied to in.h5. The body only notes that it was called,
  // which must not happen when the recording is refused.
  const testing::RunResult result = Run(std::make_unique<FrameProbe>([&](TestFrame&, Application&) { bodyRan = true; }),
                                        {"-i", notARecording, "-d", File("details.h5"), "-l", File("run.log")});
  EXPECT_EQ(result.status, loaderCode);
  EXPECT_FALSE(bodyRan);
}

}  // namespace
}  // namespace qumo
