// One run of a test program: what each way out of the test's Analyze leaves
// in the exit status, the status attributes, the error notes and messages of
// both files, the log and the console; and what a valid run does to the
// files it replaces, the calibration poses and the sensor labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "application/application.h"
#include "application_run_fixture.h"
#include "folder_changes.h"
#include "foundation/label_map.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "support/hdf_read_back.h"

namespace qumo {
namespace {

using testing::ApplicationRunTest;
using testing::AttributeDouble;
using testing::AttributeString;
using testing::ErrorNotes;
using testing::GroupMembers;
using testing::HasRootAttribute;
using testing::MessageNames;
using testing::OpenForReading;
using testing::ReadWholeFile;

// Passed to Raise as the place a message comes from, and expected back as the "origination" of the
// recorded occurrence and after "from" in the log line.
const char kTestFunction[] = "ScriptedTest::Analyze()";

// One row of the table below, filled by position: a field added or moved here shifts the values of
// each row. The name becomes part of the test's name, so it may hold letters, digits and
// underscores only.
struct OutcomeCase {
  std::string name;
  std::function<void(Application&)> analyze;
  int status;
  // Recorded message (empty: none) and its occurrence count in each file.
  std::string messageName;
  // Compared only when messageName is set, because without a message there is no group to read a
  // count from. The rows without a message give 0.
  int messageCount;
  // The one "/Log/Error" note of each file (empty: none).
  std::string note;
  // Both streams are compared whole, not searched, so one additional line on the console fails the
  // case.
  std::string standardOutput;
  std::string standardError;
  // Error lines of the log, in order.
  std::vector<std::string> logLines;
};

// What the standard error shows for a coded message: its title, its user text
// with the reason given where it was raised, and the recommended action.
std::string ConsoleReport(MessageCode code, const std::string& reason) {
  // Built from the code alone, this message supplies the catalogue's texts. The reason exists only
  // where the message was raised, so the caller passes it in.
  const Message message(code);
  std::string action = message.recommendedAction;
  // A recommended action stored in quotes is printed without them. Dropping the first and last
  // character of the 7 characters "Retry" is substr(1, 5), which leaves Retry.
  if (action.front() == '"') {
    action = action.substr(1, action.size() - 2);
  }
  return "Caught QUMO Error: " + message.developerMessage + "\n" + message.message + " " + reason +
         "\nRecommended action: " + action + "\n";
}

// Takes the scratch folder and the Run helper from the fixture and one OutcomeCase from the
// parameter interface, so each row runs as a test of its own.
class ApplicationOutcome : public ApplicationRunTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Runs the row's analyze once with all four files named, then compares everything the run left
// behind with the row. The same checks serve success and failure: the status decides which
// attributes are expected, and empty strings in the row stand for "nothing recorded".
TEST_P(ApplicationOutcome, StatusFilesAndConsole) {
  const OutcomeCase& outcome = GetParam();
  const std::string input = WriteInput("in.h5");
  const std::string output = File("out.h5");
  const std::string details = File("details.h5");
  const std::string log = File("run.log");

  const testing::RunResult result = Run(outcome.analyze, {"-i", input, "-o", output, "-d", details, "-l", log});

  EXPECT_EQ(result.status, outcome.status);
  EXPECT_EQ(result.standardOutput, outcome.standardOutput);
  EXPECT_EQ(result.standardError, outcome.standardError);

  // Status 0 is the only success. The two closing attributes follow from it: a run leaves either
  // finishedProcessing or errorDuringProcessing beside startedProcessing, never both.
  const bool failed = outcome.status != 0;
  EXPECT_TRUE(HasRootAttribute(details, "startedProcessing"));
  EXPECT_EQ(HasRootAttribute(details, "finishedProcessing"), !failed);
  EXPECT_EQ(HasRootAttribute(details, "errorDuringProcessing"), failed);
  if (failed) {
    EXPECT_EQ(AttributeDouble(OpenForReading(details), "/", "errorDuringProcessing"), 1.0);
  }
  EXPECT_FALSE(HasRootAttribute(output, "startedProcessing") || HasRootAttribute(output, "errorDuringProcessing"))
      << "status attributes belong to the details file";

  // An empty string becomes an empty list and any other a list of one. Comparing whole lists below
  // therefore also catches a second note or message, and one that appears in a run that should
  // have none.
  const std::vector<std::string> expectedNotes =
      outcome.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{outcome.note};
  const std::vector<std::string> expectedMessages =
      outcome.messageName.empty() ? std::vector<std::string>{} : std::vector<std::string>{outcome.messageName};
  // A failure is recorded in the output and the details file alike, so both go through the same
  // checks; the trace names the file that differs.
  for (const std::string& file : {output, details}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ErrorNotes(file), expectedNotes);
    EXPECT_EQ(MessageNames(file), expectedMessages);
    if (!outcome.messageName.empty()) {
      const H5::H5File h5 = OpenForReading(file);
      const std::string group = "/Messages/" + outcome.messageName;
      // The count tells one recording from two. Raise without files leaves the recording to the
      // run's handler, which gives 1; Raise with both files records first and the handler adds its
      // own, which gives 2.
      EXPECT_EQ(AttributeDouble(h5, group, "count"), outcome.messageCount);
      // The first occurrence names the place that raised the message, not the handler that caught
      // it, also when the message was recorded twice.
      EXPECT_EQ(AttributeString(h5, group + "/Occurrence00001", "origination"), kTestFunction);
    }
  }

  const std::string logText = ReadWholeFile(log);
  // Each search starts where the line before was found, so a line that stands only above that
  // place counts as missing. After a miss `at` is npos, and the searches that follow fail too.
  std::size_t at = 0;
  for (const std::string& line : outcome.logLines) {
    at = logText.find(line, at);
    EXPECT_NE(at, std::string::npos) << "log line missing or out of order: " << line << "\nlog:\n" << logText;
  }
}

// The thrown types choose the handlers: std::out_of_range is a std::logic_error (82),
// std::runtime_error gives 83, and std::bad_cast derives from neither and falls to the general
// std::exception case (85). The HDF5 exception has its own status, 84. A coded message ends with
// the number of its code, as 11 here, and one without a code with 4.
INSTANTIATE_TEST_SUITE_P(
    WaysOut, ApplicationOutcome,
    ::testing::Values(
        OutcomeCase{"AnalyzeReturns", [](Application&) {}, 0, "", 0, "", "", "", {}},
        OutcomeCase{"CodedMessage",
                    [](Application&) { Raise(kTestFunction, INCONSISTENT_TIMEZONES, "two zones"); },
                    11,
                    "INCONSISTENT_TIMEZONES",
                    1,
                    "Application caught an QUMO exception.",
                    "",
                    ConsoleReport(INCONSISTENT_TIMEZONES, "two zones"),
                    {"Message INCONSISTENT_TIMEZONES from ScriptedTest::Analyze() because two zones"}},
        OutcomeCase{"CodedMessageTheTestRecordedItself",
                    [](Application& test) {
                      // This overload takes the run's open files and writes the message into them
                      // before it throws, so the handler meets a message that is already recorded.
                      Raise(kTestFunction, test.h5Output, test.h5Details, INCONSISTENT_TIMEZONES, "two zones");
                    },
                    11,
                    "INCONSISTENT_TIMEZONES",
                    2,
                    "Application caught an QUMO exception.",
                    "",
                    ConsoleReport(INCONSISTENT_TIMEZONES, "two zones"),
                    {}},
        OutcomeCase{"MessageWithoutCode",
                    [](Application&) { throw Message(); },
                    4,
                    "",
                    0,
                    "Application caught an QUMO exception.",
                    "",
                    "Caught QUMO Error: \n",
                    {}},
        OutcomeCase{"LogicError",
                    [](Application&) { throw std::out_of_range("index 9 out of range"); },
                    82,
                    "",
                    0,
                    "Application caught a standard logic exception, possibly thrown by Armadillo. Here is the error "
                    "message: index 9 out of range",
                    "main() caught a logic error: 'index 9 out of range' Best to investigate. \n",
                    "Logic Exception: index 9 out of range\n",
                    {"Application Caught a std::logic_error. Probably thrown by Armadillo.",
                     "Here is the reported error: index 9 out of range"}},
        OutcomeCase{"RuntimeError",
                    [](Application&) { throw std::runtime_error("disk went away"); },
                    83,
                    "",
                    0,
                    "Application caught a standard runtime exception, possibly thrown by Armadillo. Here is the "
                    "error message: disk went away",
                    "Application caught a runtime error: 'disk went away' Best to investigate. \n",
                    "Runtime Exception: disk went away\n",
                    {"Application Caught a std::runtime_error.", "Here is the reported error: disk went away"}},
        OutcomeCase{"OtherStandardException",
                    [](Application&) { throw std::bad_cast(); },
                    85,
                    "",
                    0,
                    "Application caught an unexpected standard exception: std::bad_cast",
                    "",
                    "Standard Library Exception: std::bad_cast\n",
                    {"Application caught unexpected std::exception: std::bad_cast"}},
        OutcomeCase{"HdfLibraryException",
                    [](Application&) { throw H5::AttributeIException("Attribute::write", "H5Awrite failed"); },
                    84,
                    "",
                    0,
                    "Application caught an HDF5 library exception: Attribute::write: H5Awrite failed",
                    "Application caught an HDF5 library exception.\n",
                    "HDF5 Library Exception: Attribute::write: H5Awrite failed\n",
                    {"Application caught an HDF5 library exception: Attribute::write: H5Awrite failed"}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// A failure the run's files cannot record keeps all of them out: a trace of
// it that could not be written (the message writer refuses a message it
// cannot configure), or an error of a kind that cannot be said. Files that
// neither hold results nor say why never take the place of earlier ones:
// 48, and every earlier file as it was.
struct UnrecordedCase {
  // Used as the test's name, under the same rule for its characters as in OutcomeCase.
  std::string name;
  std::function<void(Application&)> analyze;
  // Why the report says the files could not be kept.
  std::string reason;
  // What the run's own handler printed, after the report.
  std::string printed;
};

class ApplicationUnrecorded : public ApplicationRunTest, public ::testing::WithParamInterface<UnrecordedCase> {};

// Puts earlier files at all three places the run would write, lets the run fail, and compares the
// folder before and after. The report must open with the code's name, give the reason, say that
// nothing was replaced and still hold what the handler printed.
TEST_P(ApplicationUnrecorded, NothingIsReplaced) {
  const UnrecordedCase& unrecorded = GetParam();
  const std::string input = WriteInput("in.h5");
  const std::string output = WriteOldResults("out.h5");
  const std::string details = WriteOldResults("details.h5");
  const std::string log = WriteText("run.log", "an old log line\n");
  // Taken after the input and the old files are written and before the run starts, so that a
  // difference can come only from the run.
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));

  const testing::RunResult result = Run(unrecorded.analyze, {"-i", input, "-o", output, "-d", details, "-l", log});

  EXPECT_EQ(result.status, GetMessageInteger(STD_EXCEPTION_CAUGHT)) << result.standardError;
  // rfind with position 0 can match only at the start of the text, so this asks whether the report
  // begins with the code's name.
  EXPECT_EQ(result.standardError.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << result.standardError;
  EXPECT_TRUE(testing::Contains(result.standardError, "Could not write a file of this run: " + unrecorded.reason))
      << result.standardError;
  EXPECT_TRUE(testing::Contains(result.standardError, "Nothing was replaced")) << result.standardError;
  EXPECT_TRUE(testing::Contains(result.standardError, unrecorded.printed)) << result.standardError;
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, ApplicationUnrecorded,
    ::testing::Values(UnrecordedCase{"CodedMessageTheWriterRefuses",
                                     [](Application&) {
                                       // Setting the code on a default message leaves its texts
                                       // unset, unlike Message(code). That separates it from the
                                       // MessageWithoutCode case above, which has no code to
                                       // record and ends with 4 and a note in both files.
                                       Message unconfigured;
                                       unconfigured.code = INCONSISTENT_TIMEZONES;
                                       throw unconfigured;
                                     },
                                     "the failure could not be recorded completely in the output and details files",
                                     "Caught QUMO Error: \n"},
                      UnrecordedCase{"AnythingElse", [](Application&) { throw 7; },
                                     "the run ended by an error of an unknown kind, which its files cannot say",
                                     "Caught some unknown type of error\n"}),
    [](const ::testing::TestParamInfo<UnrecordedCase>& info) { return info.param.name; });

// Memory exhaustion fails the whole run: it is noted, and the run keeps
// nothing (48, the earlier files as they were), whatever the test's Analyze
// did.
TEST_F(ApplicationRunTest, MemoryExhaustionEndsTheRunWithNothingReplaced) {
  const std::string input = WriteInput("in.h5");
  const std::string output = WriteOldResults("out.h5");
  // Holds the input and the old output only. No details file exists yet, so one left by the run
  // would be a change as well.
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  // The counter belongs to the whole process and other tests may have raised it, so the test
  // compares the difference and not the value itself.
  const std::uint64_t exhaustions = MemoryExhaustionCount();
  const testing::RunResult result =
      Run([](Application&) { throw std::bad_alloc(); }, {"-i", input, "-o", output, "-d", File("details.h5")});
  EXPECT_EQ(result.status, GetMessageInteger(STD_EXCEPTION_CAUGHT)) << result.standardError;
  EXPECT_EQ(result.standardError.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << result.standardError;
  EXPECT_TRUE(testing::Contains(result.standardError, "The run ran out of memory")) << result.standardError;
  // Exactly one more: the bad_alloc is counted once on its way out, not again by a second handler.
  EXPECT_EQ(MemoryExhaustionCount(), exhaustions + 1);
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
}

// Runs a plain Application, whose own Analyze was not replaced. It raises UNKNOWN_ERROR, so a
// program that forgets to supply an Analyze fails with 4 and does not pass for a finished run. No
// -o is given, so the details file alone holds the record.
TEST_F(ApplicationRunTest, BaseAnalyzeEndsWithUnknownError) {
  const std::string input = WriteInput("in.h5");
  const std::string details = File("details.h5");
  const testing::RunResult result =
      Run(std::make_unique<Application>(), {"-i", input, "-d", details, "-l", File("run.log")});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.standardError, ConsoleReport(UNKNOWN_ERROR, "Assertion check failed."));
  const H5::H5File h5 = OpenForReading(details);
  EXPECT_EQ(AttributeString(h5, "/Messages/UNKNOWN_ERROR/Occurrence00001", "origination"), "Application::Analyze()");
  EXPECT_EQ(AttributeString(h5, "/Messages/UNKNOWN_ERROR/Occurrence00001", "specificMessage"),
            "Assertion check failed.");
  EXPECT_TRUE(HasRootAttribute(details, "errorDuringProcessing"));
}

TEST_F(ApplicationRunTest, ValidRunReplacesOutputDetailsAndLog) {
  const std::string input = WriteInput("in.h5");
  const std::string output = WriteOldResults("out.h5");
  const std::string details = WriteOldResults("details.h5");
  const std::string log = WriteText("run.log", "an old log line\n");

  // Starts false and is set only inside Analyze, so the test also fails when Analyze is never
  // called.
  bool filesOpenDuringAnalyze = false;
  const testing::RunResult result = Run(
      [&](Application& test) {
        // The handles are tested while the run is under way, since the files are open only then.
        // logFilePath must be the path given with -l.
        filesOpenDuringAnalyze = test.h5Input && test.h5Output && test.h5Details && test.logFilePath == log;
      },
      {"-i", input, "-o", output, "-d", details, "-l", log, "-L", "info"});

  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(filesOpenDuringAnalyze);
  for (const std::string& file : {output, details}) {
    SCOPED_TRACE(file);
    const H5::H5File h5 = OpenForReading(file);
    const std::vector<std::string> members = GroupMembers(h5, "/");
    // "old" is the mark of the earlier results. Its absence shows that the file was written anew
    // and not opened and added to.
    EXPECT_EQ(std::count(members.begin(), members.end(), "old"), 0) << "the old file was replaced";
    EXPECT_FALSE(AttributeString(h5, "/", "BuildVersion").empty());
    EXPECT_FALSE(AttributeString(h5, "/", "BuildDate").empty());
  }
  EXPECT_EQ(AttributeDouble(OpenForReading(details), "/", "startedProcessing"), 1.0);
  EXPECT_EQ(AttributeDouble(OpenForReading(details), "/", "finishedProcessing"), 1.0);
  const std::string logText = ReadWholeFile(log);
  EXPECT_EQ(logText.find("an old log line"), std::string::npos);
  const auto entering = logText.find("Entering qumo::Application::RunApplication()");
  const auto leaving = logText.find("Leaving qumo::Application::RunApplication()");
  // Both lines must be found before their order means anything: npos is the largest value, so a
  // missing "Leaving" line would pass the comparison below.
  EXPECT_NE(entering, std::string::npos);
  EXPECT_NE(leaving, std::string::npos);
  EXPECT_LT(entering, leaving);
  EXPECT_EQ(result.standardOutput, "") << "the log goes to its file only";
}

// The status attributes have no second home: without -d they are dropped and not moved to the
// output file, which still gets its build attributes.
TEST_F(ApplicationRunTest, WithoutDetailsFileNoStatusAttributesAnywhere) {
  const std::string input = WriteInput("in.h5");
  const std::string output = File("out.h5");
  const testing::RunResult result = Run([](Application&) {}, {"-i", input, "-o", output, "-l", File("run.log")});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(HasRootAttribute(output, "startedProcessing") || HasRootAttribute(output, "finishedProcessing"));
  EXPECT_FALSE(AttributeString(OpenForReading(output), "/", "BuildVersion").empty());
}

TEST_F(ApplicationRunTest, CalibrationPosesOpenWhenTheyExistAndAMissingOneIsLogged) {
  const std::string input = WriteInput("in.h5");
  const std::string pose = WriteInput("pose.h5");
  const std::string missingPose = File("no_such_pose.h5");
  const std::string log = File("run.log");

  // Each flag starts at the opposite of what is expected, so neither check can pass unless Analyze
  // ran and set it.
  bool firstOpen = false;
  bool secondOpen = true;
  const testing::RunResult result = Run(
      [&](Application& test) {
        firstOpen = test.h5CalibrationPose1 != nullptr;
        secondOpen = test.h5CalibrationPose2 != nullptr;
      },
      {"-i", input, "-p", pose, "-q", missingPose, "-l", log});

  // A missing pose file is no error: the run goes on with a null handle, and the log line is the
  // only sign of it.
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(firstOpen);
  EXPECT_FALSE(secondOpen);
  const std::string logText = ReadWholeFile(log);
  EXPECT_NE(logText.find("Calibration pose file not found: '" + missingPose + "'"), std::string::npos) << logText;
  // The search uses the whole path with its closing quote. "no_such_pose.h5'" ends in the same
  // characters, but the folder stands directly before "no_such_", so the other pose's line cannot
  // match.
  EXPECT_EQ(logText.find(pose + "'"), std::string::npos) << "only the missing pose is reported";
}

TEST_F(ApplicationRunTest, SensorLabelMappingsAreAppliedInOrderToAFreshMap) {
  const std::string input = WriteInput("in.h5");
  // The map is one instance for the whole process. Leaving a foreign label in it first lets the
  // STERNUM check below show that the run starts from the defaults.
  LabelMap::Instance()->set(LabelMap::STERNUM_CODE, "Left over from an earlier run");

  // Filled inside Analyze, where the mappings are in force, and compared after the run.
  std::vector<std::string> lumbar;
  std::vector<std::string> sternum;
  // "=" replaces a location's labels and "+=" adds to them: LUMBAR=Back leaves {Back}, then
  // LUMBAR+=Waist gives {Back, Waist}. In the other order "=" would drop Waist.
  const testing::RunResult result = Run(
      [&](Application&) {
        lumbar = LabelMap::Instance()->GetLabels(LabelMap::LUMBAR_CODE);
        sternum = LabelMap::Instance()->GetLabels(LabelMap::STERNUM_CODE);
      },
      {"-i", input, "-l", File("run.log"), "-S", "LUMBAR=Back", "-S", "LUMBAR+=Waist"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lumbar, (std::vector<std::string>{"Back", "Waist"}));
  EXPECT_EQ(sternum,
            std::vector<std::string>(LabelMap::STERNUM_DEFAULT_LABEL.begin(), LabelMap::STERNUM_DEFAULT_LABEL.end()));
}

}  // namespace
}  // namespace qumo
