// The AnkleWalkReport program as a user meets it, run as a child process: a
// table of command lines with the status, the standard error and the files
// each leaves; --help and --version; the temporary names under which the
// output, details and log files are written; a run stopped part-way, which
// leaves the earlier files; and one stopped as its files are moved into
// place, which leaves them all its own.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "foundation/build_info.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/signal_at_rename.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ReadWholeFile;
using testing::RunResult;

constexpr char kOldDetails[] = "old details\n";
constexpr char kOldLog[] = "old log\n";

class AnkleWalkFiles : public testing::ApplicationRunTest {
 protected:
  void SetUp() override {
    WriteText("det.h5", kOldDetails);
    WriteText("log.txt", kOldLog);
    WriteOldResults("out.h5");
    WriteOldResults("not_a_recording.h5");
    fs::copy_file(testing::AnkleWalkInput(), File("walk.h5"));
    const std::string walk = ReadWholeFile(File("walk.h5"));
    WriteText("truncated.h5", walk.substr(0, walk.size() / 2));
  }

  RunResult RunProgram(const std::vector<std::string>& words) const {
    return ApplicationRunTest::RunProgram(testing::AnkleWalkReportProgram(), words);
  }

  // Starts the program on `words` (paths in the scratch folder, "@" as for
  // RunProgram) without waiting for it.
  pid_t Spawn(const std::vector<std::string>& words) const {
    return StartProgram(testing::AnkleWalkReportProgram(), words);
  }

  // Name and content of every file of the scratch folder.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(File(""))) {
      files[entry.path().filename().string()] = entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "";
    }
    return files;
  }
};

TEST_F(AnkleWalkFiles, RefusedRunsLeaveEveryFileAsItWas) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    // Each must appear on the standard error.
    std::vector<std::string> standardError;
  };
  const std::vector<std::string> oldFiles = {"-o", "@out.h5", "-d", "@det.h5", "-l", "@log.txt"};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.end(), oldFiles.begin(), oldFiles.end());
    return words;
  };
  const std::string argumentTitle = "Caught QUMO Error: " + Message(INVALID_ARGUMENT).developerMessage + "\n";
  const std::string refusedLevel =
      "refused command line: -L (--logLevel): Value '%' does not meet constraint: one of debug, info, warn, error";
  const std::string refusedLabel =
      "refused command line: -S (--sensorLabel): Value '%' does not meet constraint: "
      "CODE=Label or CODE+=Label, with CODE one of";
  const auto named = [](std::string text, const std::string& value) { return text.replace(text.find('%'), 1, value); };
  for (const Case& run : {
           Case{"output in a missing folder",
                {"-i", "@walk.h5", "-o", "@newdir/o.h5", "-d", "@det.h5", "-l", "@log.txt"},
                INVALID_ARGUMENT,
                {argumentTitle, "does not exist. Create it or name a file in an existing folder.",
                 "Recommended action: "}},
           Case{"details in a folder that is a file",
                {"-i", "@walk.h5", "-o", "@out.h5", "-d", "@log.txt/d.h5"},
                INVALID_ARGUMENT,
                {argumentTitle, "in -d '", "is not a folder."}},
           Case{"output names the input", {"-i", "@walk.h5", "-o", "@walk.h5"}, INVALID_ARGUMENT, {argumentTitle}},
           Case{"input that is no recording",
                with({"-i", "@not_a_recording.h5"}),
                UNSUPPORTED_FILE_FORMAT,
                {"Caught QUMO Error: " + Message(UNSUPPORTED_FILE_FORMAT).developerMessage + "\n",
                 Message(UNSUPPORTED_FILE_FORMAT).message}},
           Case{"truncated input",
                with({"-i", "@truncated.h5"}),
                INVALID_FILE,
                {"Caught QUMO Error: Invalid Input File\n", "truncated.h5"}},
           Case{"missing input", with({"-i", "@missing.h5"}), INVALID_FILE, {"Could not find the input file: '"}},
           Case{"log level warning", with({"-i", "@walk.h5", "-L", "warning"}), 1, {named(refusedLevel, "warning")}},
           Case{"log level DEBUG", with({"-i", "@walk.h5", "-L", "DEBUG"}), 1, {named(refusedLevel, "DEBUG")}},
           Case{"log level verbose", with({"-i", "@walk.h5", "-L", "verbose"}), 1, {named(refusedLevel, "verbose")}},
           Case{"empty log level", with({"-i", "@walk.h5", "-L", ""}), 1, {named(refusedLevel, "")}},
           Case{"blanks around the equal sign",
                with({"-i", "@walk.h5", "-S", "LEFT_ANKLE = L Shank"}),
                1,
                {named(refusedLabel, "LEFT_ANKLE = L Shank")}},
           Case{"location code in lower case",
                with({"-i", "@walk.h5", "-S", "left_ankle=L Shank"}),
                1,
                {named(refusedLabel, "left_ankle=L Shank")}},
           Case{
               "unknown location code", with({"-i", "@walk.h5", "-S", "FOO=bar"}), 1, {named(refusedLabel, "FOO=bar")}},
           // A name the file system refuses, found when the files are
           // created: the details and log files named before it are not
           // replaced either.
           Case{"output name too long",
                {"-i", "@walk.h5", "-d", "@det.h5", "-l", "@log.txt", "-o", "@" + std::string(256, 'o')},
                INVALID_ARGUMENT,
                {argumentTitle, "The file '" + File(std::string(256, 'o')) + "' named by -o cannot be created",
                 "File name too long", "Nothing was replaced"}},
           Case{"log name too long",
                {"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@" + std::string(256, 'l')},
                INVALID_ARGUMENT,
                {argumentTitle, "The file '" + File(std::string(256, 'l')) + "' named by -l cannot be created",
                 "File name too long", "Nothing was replaced"}},
       }) {
    SCOPED_TRACE(run.name);
    const std::map<std::string, std::string> before = Files();
    const RunResult result = RunProgram(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    for (const std::string& part : run.standardError) {
      EXPECT_TRUE(Contains(result.standardError, part)) << "expected: " << part << "\nstandard error:\n"
                                                        << result.standardError;
    }
    EXPECT_FALSE(Contains(result.standardOutput + result.standardError, "Logger"));
    if (run.status == 1) {
      EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1) << "one line";
    }
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(AnkleWalkFiles, HelpSaysWhatTheProgramDoesAndWhichOptionsItIgnores) {
  const RunResult help = RunProgram({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(
      help.standardOutput.rfind("\nAnkleWalkReport finds the strides of a walk recorded with a sensor on each", 0), 0u)
      << help.standardOutput;
  std::size_t ignored = 0;
  for (auto at = help.standardOutput.find("[Ignored by"); at != std::string::npos;
       at = help.standardOutput.find("[Ignored by", at + 1)) {
    ++ignored;
  }
  // 26 options, of which the program reads -i, -o, -d, -l, -L and -S.
  EXPECT_EQ(ignored, 20u);
  EXPECT_TRUE(Contains(help.standardOutput, "-i <string>,  --inputFile <string>\n"));
  EXPECT_FALSE(Contains(help.standardOutput, "-i <string> ..."));
  // The options it reads come first, in this order, then the ignored ones,
  // then the exit statuses.
  std::size_t previous = 0;
  for (const char* option :
       {"-i <string>,", "-o <string>,", "-d <string>,", "-l <string>,", "-L <debug|info|warn|error>,",
        "-S <CODE=Label>,", "[Ignored by", "Exit status:", "35: invalid arguments", "128 + N: stopped by signal N"}) {
    const std::size_t at = help.standardOutput.find(option);
    ASSERT_NE(at, std::string::npos) << option;
    EXPECT_GT(at, previous) << option << " is out of order";
    previous = at;
  }
  // What the statuses of memory exhaustion and of a signal leave, as the
  // table of exit statuses in the README says: a signal during the moves
  // leaves every file replaced, a KILL the run's folder.
  const std::string statuses = testing::Unwrapped(help.standardOutput.substr(help.standardOutput.find("Exit status:")));
  for (const char* said :
       {"48: memory ran out, or a file could not be written in full or moved into place (nothing was replaced)",
        "128 + N: stopped by signal N: the earlier files untouched, or all replaced when it came while the files "
        "were moved into place; after KILL (137) the run's folder stays for qumo-recover-run"}) {
    EXPECT_TRUE(Contains(statuses, said)) << said << "\n" << statuses;
  }
}

TEST_F(AnkleWalkFiles, VersionNamesTheCommitOfTheBuild) {
  const RunResult version = RunProgram({"--version"});
  ASSERT_EQ(version.status, 0);
  EXPECT_TRUE(Contains(version.standardOutput, "version: 0.1\n")) << version.standardOutput;
  EXPECT_TRUE(Contains(version.standardOutput, "Built from commit " + build::Identifier() + " on "))
      << version.standardOutput;
}

// Sensors labelled other than the program expects: the refusal lists the
// labels and the -S options that map them, and those options work.
TEST_F(AnkleWalkFiles, UnknownLabelsAreListedWithTheMappingThatFindsThem) {
  {
    H5::H5File walk(File("walk.h5"), H5F_ACC_RDWR);
    const H5::Group sensors = walk.openGroup("/Sensors");
    for (hsize_t k = 0; k < sensors.getNumObjs(); ++k) {
      H5::Group configuration = sensors.openGroup(sensors.getObjnameByIdx(k) + "/Configuration");
      H5::Attribute label = configuration.openAttribute("Label 0");
      std::vector<char> text(label.getStrType().getSize() + 1, '\0');
      label.read(label.getStrType(), text.data());
      const std::string renamed = std::string(text.data()) == "Left Ankle" ? "L Shank" : "R Shank";
      label.close();
      configuration.removeAttr("Label 0");
      const H5::StrType type(H5::PredType::C_S1, renamed.size());
      configuration.createAttribute("Label 0", type, H5::DataSpace(H5S_SCALAR)).write(type, renamed.c_str());
    }
  }
  const RunResult refused = RunProgram({"-i", "@walk.h5", "-o", "@out.h5"});
  EXPECT_EQ(refused.status, NEEDED_SENSOR_MISSING);
  EXPECT_TRUE(Contains(refused.standardError, "The recording holds the sensor labels \"L Shank\", \"R Shank\""))
      << refused.standardError;
  EXPECT_TRUE(Contains(refused.standardError, "add: -S \"LEFT_ANKLE=L Shank\" -S \"RIGHT_ANKLE=R Shank\"\n"))
      << refused.standardError;
  const RunResult mapped =
      RunProgram({"-i", "@walk.h5", "-o", "@out.h5", "-S", "LEFT_ANKLE=L Shank", "-S", "RIGHT_ANKLE=R Shank"});
  EXPECT_EQ(mapped.status, 0) << mapped.standardError;
}

// Without -o and -d the results are analysed and thrown away; the user is told.
TEST_F(AnkleWalkFiles, ARunWithTheInputAloneSaysNothingWasWritten) {
  const std::map<std::string, std::string> before = Files();
  const RunResult result = RunProgram({"-i", "@walk.h5"});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(
      Contains(result.standardError, "No output file (-o) or details file (-d) was given: nothing was written."))
      << result.standardError;
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(Contains(RunProgram({"-i", "@walk.h5", "-d", "@det.h5"}).standardError, "nothing was written"));
  // With -l alone only the log is kept, unless the run was refused before it
  // wrote one.
  const RunResult logOnly = RunProgram({"-i", "@walk.h5", "-l", "@only.log"});
  EXPECT_EQ(logOnly.status, 0) << logOnly.standardError;
  EXPECT_TRUE(Contains(logOnly.standardError, "was given: no results were written, only the log."))
      << logOnly.standardError;
  const RunResult refused = RunProgram({"-i", "@walk.h5", "-l", "@nodir/x.log"});
  EXPECT_EQ(refused.status, INVALID_ARGUMENT) << refused.standardError;
  EXPECT_TRUE(Contains(refused.standardError, "was given: nothing was written.")) << refused.standardError;
}

TEST_F(AnkleWalkFiles, ACompletedRunReplacesTheFilesAndLeavesNoTemporaryOne) {
  const RunResult result =
      RunProgram({"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@log.txt", "-L", "info"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(testing::HasRootAttribute(File("out.h5"), "BuildVersion"));
  EXPECT_TRUE(testing::HasRootAttribute(File("det.h5"), "finishedProcessing"));
  const std::string log = ReadWholeFile(File("log.txt"));
  EXPECT_FALSE(Contains(log, kOldLog)) << log;
  EXPECT_TRUE(Contains(log, "Leaving qumo::Application::RunApplication()")) << log;
  for (const auto& [name, content] : Files()) {
    EXPECT_FALSE(Contains(name, ".partial-")) << name;
  }
}

TEST_F(AnkleWalkFiles, AFailedAnalysisStillMovesItsFilesIntoPlace) {
  testing::Scenario shortWalk = testing::NamedScenario("ankle-walk", 1);
  shortWalk.duration = 2.9;
  testing::WriteSimulation(testing::Simulate(shortWalk, {}), File("short.h5"), File("short.truth.h5"));
  const RunResult result = RunProgram({"-i", "@short.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@log.txt"});
  EXPECT_EQ(result.status, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_GT(testing::MessageCount(File("out.h5"), "INSUFFICIENT_RECORDING_DURATION"), 0.0);
  EXPECT_TRUE(testing::HasRootAttribute(File("det.h5"), "errorDuringProcessing"));
  const std::string log = ReadWholeFile(File("log.txt"));
  EXPECT_FALSE(Contains(log, kOldLog)) << log;
  EXPECT_TRUE(Contains(log, "Something went wrong with the gait analysis for ankles. Continuing on.")) << log;
  for (const auto& [name, content] : Files()) {
    EXPECT_FALSE(Contains(name, ".partial-")) << name;
  }
}

// A file that cannot be moved into place keeps every file of the run out:
// here the output's final name turns into a folder while the run lasts. The
// earlier log stays as it was, and the standard error says why.
TEST_F(AnkleWalkFiles, AFileThatCannotBeMovedKeepsEveryEarlierFile) {
  const std::string oldLog = ReadWholeFile(File("log.txt"));
  const pid_t child = Spawn({"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@log.txt"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TemporaryFilesOf("out.h5").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(TemporaryFilesOf("out.h5").empty()) << "the run never created its temporary output";
  const std::string oldDetails = ReadWholeFile(File("det.h5"));
  fs::remove(File("out.h5"));
  fs::create_directory(File("out.h5"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), STD_EXCEPTION_CAUGHT);
  EXPECT_EQ(ReadWholeFile(File("log.txt")), oldLog);
  EXPECT_EQ(ReadWholeFile(File("det.h5")), oldDetails);
  for (const auto& [name, content] : Files()) {
    EXPECT_FALSE(Contains(name, ".partial-")) << name;
  }
}

// A signal once the run logs to its temporary log: the old output, details
// and log files are still there, unchanged, under their names. TERM, INT and
// HUP also remove the temporary files and end the process by that signal;
// KILL cannot be caught and leaves them.
TEST_F(AnkleWalkFiles, AStoppedRunLeavesTheEarlierFiles) {
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = Spawn({"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@log.txt", "-L", "info"});
    // The run has started logging: into its temporary log, or into the log
    // itself, which then no longer holds the old lines.
    const auto logging = [&] {
      std::error_code error;
      const std::vector<std::string> partialLogs = TemporaryFilesOf("log.txt");
      if (!partialLogs.empty() && fs::file_size(partialLogs.front(), error) > 0 && !error) {
        return true;
      }
      std::ostringstream text;
      text << std::ifstream(File("log.txt")).rdbuf();
      return text.str() != kOldLog;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!logging() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(logging()) << "the run never logged";
    ASSERT_FALSE(TemporaryFilesOf("out.h5").empty()) << "the run never created its temporary output";
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was stopped";
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadWholeFile(File("out.h5")), oldOutput);
    EXPECT_EQ(ReadWholeFile(File("det.h5")), kOldDetails);
    ASSERT_TRUE(fs::exists(File("log.txt")));
    EXPECT_EQ(ReadWholeFile(File("log.txt")), kOldLog);
    for (const std::string name : {"out.h5", "det.h5", "log.txt"}) {
      EXPECT_EQ(TemporaryFilesOf(name).size(), signal == SIGKILL ? 1u : 0u) << name;
    }
    // What a KILL leaves is the run's folder, removed as the README says.
    for (const std::string& left : LeftOvers()) {
      fs::remove_all(File(left));
    }
    // Each signal starts from the old log, whatever this one left.
    WriteText("log.txt", kOldLog);
  }
}

// TERM as the finished files are being moved into place, sent the moment the
// first of them has its final name: the run holds it until the output,
// details and log files are all its own, with no temporary file or backup
// left, and then ends by it. The folder's events tell whether the signal
// came before the last rename; in one attempt at least it must have.
TEST_F(AnkleWalkFiles, AStopSignalWhileTheFilesAreMovedActsOnceTheyAreAllInPlace) {
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  const testing::TempDirectory streams;
  const std::vector<std::string> words = {testing::AnkleWalkReportProgram(),
                                          "-i",
                                          File("walk.h5"),
                                          "-o",
                                          File("out.h5"),
                                          "-d",
                                          File("det.h5"),
                                          "-l",
                                          File("log.txt"),
                                          "-L",
                                          "info"};
  int betweenRenames = 0;
  for (int attempt = 0; attempt < 20 && (attempt < 5 || betweenRenames == 0); ++attempt) {
    SCOPED_TRACE(attempt);
    const testing::SignalledRun run =
        testing::SignalAtFirstRename(words, File(""), streams.File("out"), streams.File("err"), SIGTERM);
    ASSERT_TRUE(run.signalled) << ReadWholeFile(streams.File("err"));
    betweenRenames += run.renamesAfterSignal > 0 ? 1 : 0;
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM)
        << testing::DescribeWaitStatus(run.waitStatus);
    EXPECT_TRUE(ReadWholeFile(File("out.h5")) != oldOutput) << "the earlier output";
    EXPECT_TRUE(ReadWholeFile(File("det.h5")) != kOldDetails) << "the earlier details";
    EXPECT_TRUE(Contains(ReadWholeFile(File("log.txt")), "Leaving qumo::Application::RunApplication()"));
    for (const auto& [name, content] : Files()) {
      EXPECT_FALSE(Contains(name, ".partial-") || Contains(name, ".earlier-")) << name;
    }
    WriteText("det.h5", kOldDetails);
    WriteText("log.txt", kOldLog);
    WriteText("out.h5", oldOutput);
  }
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the signal come before the last rename";
}

}  // namespace
}  // namespace qumo
