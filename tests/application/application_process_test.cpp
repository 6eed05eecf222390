// Runs of test classes in one process, as a program built on the library
// makes them: one after the other, each keeping its own files; two at once
// from two threads, where the second is refused at once (35) and the first
// goes on undisturbed; and a stop signal that reaches only the process
// reading the input's structure, which the library call turns into a coded
// failure, never the caller's death, leaving the caller's own handling of
// the signal in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/application.h"
#include "application/run/run_files.h"
#include "application_run_fixture.h"
#include "folder_changes.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message_code.h"
#include "hdf/hdf_attributes.h"
#include "support/first_child_signal.h"
#include "support/spawned_program.h"

namespace qumo {
namespace {

using testing::ApplicationRunTest;
using testing::HasRootAttribute;
using testing::ScriptedTest;

// A test class that marks its output with `mark` (a root attribute).
std::unique_ptr<ScriptedTest> MarkingTest(const std::string& mark, std::function<void()> then = nullptr) {
  return std::make_unique<ScriptedTest>([mark, then](Application& test) {
    hdf::WriteH5Attribute(test.h5Output, "/" + mark, 1.0);
    if (then) {
      then();
    }
  });
}

class ApplicationProcess : public ApplicationRunTest {
 public:
  // "-i input -o <prefix>out.h5 -d <prefix>det.h5 -l <prefix>run.log".
  std::vector<std::string> Words(const std::string& prefix) const {
    return {"-i", File("in.h5"),
            "-o", File(prefix + "out.h5"),
            "-d", File(prefix + "det.h5"),
            "-l", File(prefix + "run.log"),
            "-L", "info"};
  }
  // The same as a whole command line, the program's name first.
  std::vector<std::string> CommandLine(const std::string& prefix) const {
    std::vector<std::string> line = {"TestProgram"};
    const std::vector<std::string> words = Words(prefix);
    line.insert(line.end(), words.begin(), words.end());
    return line;
  }
  // The scratch folder's entries and paths, for helpers outside the test.
  std::vector<std::string> Entries() const { return FolderEntries(); }
  std::string Path(const std::string& name) const { return File(name); }
};

// The README's use from C++: one test object after another in one process.
TEST_F(ApplicationProcess, TwoRunsOneAfterTheOtherKeepBothTheirFiles) {
  WriteInput("in.h5");
  const testing::RunResult first = Run(MarkingTest("firstRun"), Words("a_"));
  const testing::RunResult second = Run(MarkingTest("secondRun"), Words("b_"));
  EXPECT_EQ(first.status, 0) << first.standardError;
  EXPECT_EQ(second.status, 0) << second.standardError;
  EXPECT_TRUE(HasRootAttribute(File("a_out.h5"), "firstRun"));
  EXPECT_TRUE(HasRootAttribute(File("b_out.h5"), "secondRun"));
  EXPECT_FALSE(HasRootAttribute(File("b_out.h5"), "firstRun"));
  for (const std::string prefix : {"a_", "b_"}) {
    SCOPED_TRACE(prefix);
    EXPECT_TRUE(HasRootAttribute(File(prefix + "det.h5"), "finishedProcessing"));
    EXPECT_TRUE(testing::Contains(testing::ReadWholeFile(File(prefix + "run.log")),
                                  "Leaving qumo::Application::RunApplication()"));
  }
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

// The first run waits inside its Analyze until the second has tried: the
// second returns INVALID_ARGUMENT at once, touching nothing; the first then
// keeps its files; and a third run, after both, runs as any other.
TEST_F(ApplicationProcess, ARunThatStartsWhileAnotherLastsIsRefusedAtOnce) {
  WriteInput("in.h5");
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::unique_ptr<ScriptedTest> first = MarkingTest("firstRun", [&] {
    inside.set_value();
    released.wait_for(std::chrono::minutes(2));
  });
  first->SetInputArguments(CommandLine("a_"));
  std::unique_ptr<ScriptedTest> second = MarkingTest("secondRun");
  second->SetInputArguments(CommandLine("b_"));

  ::testing::internal::CaptureStderr();
  int firstStatus = -1;
  std::thread firstRun([&] { firstStatus = first->RunApplication(); });
  const bool firstInside = inside.get_future().wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  std::future<int> secondRun = std::async(std::launch::async, [&] { return second->RunApplication(); });
  const bool secondReturned = secondRun.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.set_value();
  firstRun.join();
  const int secondStatus = secondRun.get();
  const std::string standardError = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(firstInside) << "the first run never reached its Analyze";
  EXPECT_TRUE(secondReturned) << "the second run waited for the first instead of being refused";
  EXPECT_EQ(secondStatus, GetMessageInteger(INVALID_ARGUMENT)) << standardError;
  EXPECT_TRUE(testing::Contains(standardError, "runs in one process go one after another")) << standardError;
  EXPECT_EQ(firstStatus, 0) << standardError;
  EXPECT_TRUE(HasRootAttribute(File("a_out.h5"), "firstRun"));
  EXPECT_TRUE(HasRootAttribute(File("a_det.h5"), "finishedProcessing"));
  EXPECT_TRUE(
      testing::Contains(testing::ReadWholeFile(File("a_run.log")), "Leaving qumo::Application::RunApplication()"))
      << "the first run's log";
  for (const std::string name : {"b_out.h5", "b_det.h5", "b_run.log"}) {
    EXPECT_FALSE(std::filesystem::exists(File(name))) << name;
  }

  const testing::RunResult third = Run(MarkingTest("thirdRun"), Words("c_"));
  EXPECT_EQ(third.status, 0) << third.standardError;
  EXPECT_TRUE(HasRootAttribute(File("c_out.h5"), "thirdRun"));
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

// The open descriptors of this process.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A host that runs test classes all day: each run closes every file it
// opened (its logs included), and the caller's own log is back after each,
// taking the caller's lines.
TEST_F(ApplicationProcess, EveryRunClosesWhatItOpenedAndPutsBackTheCallersLog) {
  WriteInput("in.h5");
  ASSERT_EQ(InitializeLogging(File("caller.log"), "info"), 0);
  Run(MarkingTest("run"), Words("first_"));
  const std::size_t before = OpenDescriptors();
  for (int run = 0; run < 20; ++run) {
    const testing::RunResult result = Run(MarkingTest("run"), Words("r" + std::to_string(run) + "_"));
    ASSERT_EQ(result.status, 0) << result.standardError;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  QUMO_LOG_ERROR << "the caller's own line";
  Logging::InitError();
  EXPECT_TRUE(testing::Contains(testing::ReadWholeFile(File("caller.log")), "the caller's own line"));
  EXPECT_FALSE(testing::Contains(testing::ReadWholeFile(File("r19_run.log")), "the caller's own line"));
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

// Whether `descriptor` is open on /dev/null.
bool OnTheNullDevice(int descriptor) {
  struct stat held {};
  struct stat null {};
  return fstat(descriptor, &held) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(held.st_mode) &&
         held.st_rdev == null.st_rdev;
}

// A host that closed its standard output and error (a daemon, say) runs a
// test class that prints to both and logs to its log: while the run lasts
// both descriptors are open on /dev/null, so that no file of the run takes
// their numbers; the files come out whole, the log without the printed
// lines, and the host finds its descriptors as it left them: 1 and 2
// closed, 0 the file it had open there. The run is made in a child of the
// test, the host.
TEST_F(ApplicationProcess, AHostsClosedStandardStreamsReachNoneOfTheRunsFiles) {
  WriteInput("in.h5");
  const std::vector<std::string> commandLine = CommandLine("");
  const auto inputIdentity = [] {
    struct stat status {};
    return fstat(STDIN_FILENO, &status) == 0 ? std::make_pair(status.st_dev, status.st_ino)
                                             : std::make_pair(dev_t{0}, ino_t{0});
  };
  // The child's exit status: the run's, or one of these when the host's
  // descriptors were not as they should be.
  constexpr int kNotOnTheNullDevice = 100;
  constexpr int kOutputOrErrorLeftOpen = 101;
  constexpr int kInputChanged = 102;
  const pid_t child = fork();
  if (child == 0) {
    const auto input = inputIdentity();
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    bool onTheNullDevice = false;
    ScriptedTest test([&onTheNullDevice](Application& run) {
      onTheNullDevice = OnTheNullDevice(STDOUT_FILENO) && OnTheNullDevice(STDERR_FILENO);
      std::cout << "a line for the standard output" << std::endl;
      std::cerr << "a line for the standard error" << std::endl;
      QUMO_LOG_ERROR << "a line of the run's log";
      hdf::WriteH5Attribute(run.h5Output, "/run", 1.0);
    });
    test.SetInputArguments(commandLine);
    const int status = test.RunApplication();
    if (status != 0) {
      _exit(status);
    }
    if (!onTheNullDevice) {
      _exit(kNotOnTheNullDevice);
    }
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || fcntl(STDERR_FILENO, F_GETFD) != -1) {
      _exit(kOutputOrErrorLeftOpen);
    }
    _exit(inputIdentity() == input ? 0 : kInputChanged);
  }
  int waited = 0;
  ASSERT_EQ(waitpid(child, &waited, 0), child);
  ASSERT_TRUE(WIFEXITED(waited)) << "the run ended by signal " << WTERMSIG(waited);
  EXPECT_EQ(WEXITSTATUS(waited), 0);
  EXPECT_TRUE(HasRootAttribute(File("out.h5"), "run"));
  EXPECT_TRUE(HasRootAttribute(File("det.h5"), "finishedProcessing"));
  const std::string log = testing::ReadWholeFile(File("run.log"));
  EXPECT_TRUE(testing::Contains(log, "a line of the run's log")) << log;
  EXPECT_FALSE(testing::Contains(log, "a line for the standard")) << log;
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

std::atomic<int> callersStops{0};
extern "C" void CountTheStop(int) { ++callersStops; }

// A caller whose own handler takes TERM: the signal, during the analysis,
// removes the run's folder and reaches the caller's handler; the test goes
// on, points its logging at its log again as the tests over several
// recordings do, and still leaves nothing behind, every earlier file as it
// was (48: the run keeps nothing).
TEST_F(ApplicationProcess, AStopUnderTheCallersHandlerLeavesNothingOfTheRun) {
  WriteInput("in.h5");
  WriteOldResults("out.h5");
  WriteText("run.log", "an earlier log\n");
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  struct sigaction handling {};
  struct sigaction earlier {};
  handling.sa_handler = CountTheStop;
  sigemptyset(&handling.sa_mask);
  sigaction(SIGTERM, &handling, &earlier);
  const testing::RunResult result = Run(
      [](Application& test) {
        raise(SIGTERM);
        test.runFiles->LogTo(test.logFilePath, "info");
        InitializeLogging(test.recordingLogs[0], "info");
        QUMO_LOG_ERROR << "a line after the stop";
        hdf::WriteH5Attribute(test.h5Output, "/afterTheStop", 1.0);
      },
      Words(""));
  sigaction(SIGTERM, &earlier, nullptr);
  EXPECT_EQ(callersStops.load(), 1);
  EXPECT_EQ(result.status, GetMessageInteger(STD_EXCEPTION_CAUGHT)) << result.standardError;
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
}

// The write end of the pipe on which the caller's handler notes that it ran
// (in the process that received the signal).
int stopNotes = -1;
extern "C" void NoteTheStop(int) {
  const char note = 's';
  [[maybe_unused]] const ssize_t written = write(stopNotes, &note, 1);
}

// The status the caller's process ends with when the run replaced its
// handler.
constexpr int kHandlerReplaced = 250;

// TERM to the process that reads the input's structure, alone, while a test
// class runs in a caller's process whose handling of TERM is its default or,
// with `callersHandler`, a handler of its own (NoteTheStop): the run returns
// the coded failure of a stopped run (UNKNOWN_ERROR) with nothing created,
// the caller's process goes on, and its handling of TERM is what it was. An
// attempt whose signal came after the check had ended runs to the end; one
// at least must come in time.
void ExpectAStoppedInputCheckToFailTheRun(const ApplicationProcess& fixture, const std::vector<std::string>& words,
                                          bool callersHandler) {
  int stopped = 0;
  for (int attempt = 0; attempt < 10 && stopped < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const std::string& entry : fixture.Entries()) {
      if (entry != "in.h5") {
        std::filesystem::remove(fixture.Path(entry));
      }
    }
    int notes[2] = {-1, -1};
    ASSERT_EQ(pipe2(notes, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t caller = fork();
    if (caller == 0) {
      close(notes[0]);
      stopNotes = notes[1];
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      if (callersHandler) {
        struct sigaction handling {};
        handling.sa_handler = NoteTheStop;
        sigemptyset(&handling.sa_mask);
        sigaction(SIGTERM, &handling, nullptr);
      }
      ScriptedTest test(nullptr);
      test.SetInputArguments(words);
      const int status = test.RunApplication();
      struct sigaction after {};
      sigaction(SIGTERM, nullptr, &after);
      void (*const expected)(int) = callersHandler ? NoteTheStop : SIG_DFL;
      _exit(after.sa_handler == expected ? status : kHandlerReplaced);
    }
    close(notes[1]);
    const pid_t check = testing::SignalFirstChildOf(caller, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    char note = 0;
    const bool handledInTheCheck = read(notes[0], &note, 1) == 1;
    close(notes[0]);
    const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !handledInTheCheck;
    if (check == 0 || completed) {
      // The check had ended: the run went on, and ended as it ends.
      continue;
    }
    ++stopped;
    ASSERT_TRUE(WIFEXITED(status)) << "the caller's process " << testing::DescribeWaitStatus(status);
    EXPECT_NE(WEXITSTATUS(status), kHandlerReplaced) << "the caller's handling of TERM was replaced";
    EXPECT_EQ(WEXITSTATUS(status), GetMessageInteger(UNKNOWN_ERROR))
        << "the run, whose input check " << (handledInTheCheck ? "ran the caller's handler" : "ended by the signal")
        << ", returned " << WEXITSTATUS(status);
    EXPECT_EQ(fixture.Entries(), std::vector<std::string>{"in.h5"});
  }
  EXPECT_GT(stopped, 0) << "no signal reached the input check before it ended";
}

TEST_F(ApplicationProcess, AStoppedInputCheckIsACodedFailureOfTheRun) {
  WriteInput("in.h5");
  ExpectAStoppedInputCheckToFailTheRun(*this, CommandLine(""), false);
}

// The caller's own handler of TERM does not reach the process that reads the
// input, a program of its own, which TERM ends as by default: the run is
// stopped as it is without that handler.
TEST_F(ApplicationProcess, AStoppedInputCheckIsACodedFailureAlsoUnderTheCallersHandler) {
  WriteInput("in.h5");
  ExpectAStoppedInputCheckToFailTheRun(*this, CommandLine(""), true);
}

}  // namespace
}  // namespace qumo
