#include "foundation/logging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "foundation/file_utilities.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "support/allocation_failure.h"
#include "support/full_pipe.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

void LogOneLinePerLevel() {
  QUMO_LOG_DEBUG << "debug-line";
  QUMO_LOG_INFO << "info-line";
  QUMO_LOG_WARNING << "warning-line";
  QUMO_LOG_ERROR << "error-line";
}

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override { Logging::InitError(); }
  testing::TempDirectory folder_;
};

// A log line cannot be thrown from the destructor that writes it: one whose
// memory runs out is lost, never the process, and the loss is noted as
// memory exhaustion (during a run, as here, under a watch).
TEST_F(LoggingTest, ALineLostForWantOfMemoryIsNotedAndTheProcessGoesOn) {
  ASSERT_EQ(InitializeLogging(folder_.File("run.log"), "error"), 0);
  const std::string text(300, 'x');
  const std::function<void()> line = [&text] { QUMO_LOG_ERROR << "a line of " << text; };
  const MemoryExhaustionWatch watch;
  for (const std::uint64_t nth : testing::EveryAllocationOf(line)) {
    SCOPED_TRACE(nth);
    const std::uint64_t before = MemoryExhaustionCount();
    const testing::FailingAllocation failing(nth);
    EXPECT_NO_THROW(line());
    EXPECT_TRUE(failing.Failed());
    EXPECT_GT(MemoryExhaustionCount(), before);
  }
}

// A line whose memory runs out is lost whole, the logger is left to every
// thread, and the next line is written as if nothing had happened: from
// the same thread, from another thread of a host (which would otherwise
// wait for ever), or from a child the process forks. The cases run in child
// processes, so that a logger left locked fails a case instead of holding
// the test executable.
constexpr int kWaited = 100;
constexpr int kEndedBySignal = 101;

// Runs `body` in a child process (with a process group of its own, for the
// children it forks) and gives the status it ends with, kEndedBySignal, or
// kWaited when it has not ended within a bound far longer than its lines
// take (it is killed then, with its children).
int InBoundedChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    _exit(body());
  }
  int status = 0;
  if (!testing::WaitWithin(child, std::chrono::seconds(20), status)) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return kWaited;
  }
  EXPECT_TRUE(WIFEXITED(status)) << testing::DescribeWaitStatus(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kEndedBySignal;
}

// The lines of a log: how many are the whole "next line", and whether any
// is neither that nor the whole line "lost line <lostText>".
struct LogLines {
  int next = 0;
  bool partial = false;
};

LogLines ReadLog(const std::string& path, const std::string& lostText) {
  LogLines lines;
  std::istringstream log(testing::ReadWholeFile(path));
  for (std::string line; std::getline(log, line);) {
    const auto endsWith = [&line](const std::string& end) {
      return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    const bool next = endsWith(" ERROR : next line");
    lines.next += next ? 1 : 0;
    lines.partial = lines.partial || !(next || endsWith(" ERROR : lost line " + lostText));
  }
  return lines;
}

void LogNextLine() { QUMO_LOG_ERROR << "next line"; }

enum class NextLineFrom { kTheSameThread, kAnotherThread, kAForkedChild };

void LogNextLineFrom(NextLineFrom from) {
  switch (from) {
    case NextLineFrom::kTheSameThread:
      LogNextLine();
      return;
    case NextLineFrom::kAnotherThread:
      std::thread(LogNextLine).join();
      return;
    case NextLineFrom::kAForkedChild: {
      const pid_t child = fork();
      if (child == 0) {
        LogNextLine();
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      return;
    }
  }
}

constexpr int kNoLog = 99;
constexpr int kAllocationFailed = 1;
constexpr int kNoted = 2;
constexpr int kNextLineWritten = 4;
constexpr int kNoPartialLine = 8;

// A line of the log `path` has its `nth` allocation fail, then the next line
// comes from `from`; the bits above say what happened.
int LineAfterOneThatRanOutOfMemory(const std::string& path, std::uint64_t nth, NextLineFrom from) {
  if (InitializeLogging(path, "error") != 0) {
    return kNoLog;
  }
  const std::string text(300, 'x');
  const MemoryExhaustionWatch watch;
  const std::uint64_t before = MemoryExhaustionCount();
  int outcome = 0;
  {
    const testing::FailingAllocation failing(nth);
    QUMO_LOG_ERROR << "lost line " << text;
    outcome |= failing.Failed() ? kAllocationFailed : 0;
  }
  outcome |= MemoryExhaustionCount() != before ? kNoted : 0;
  LogNextLineFrom(from);
  const LogLines lines = ReadLog(path, text);
  outcome |= lines.next == 1 ? kNextLineWritten : 0;
  outcome |= lines.partial ? 0 : kNoPartialLine;
  return outcome;
}

TEST_F(LoggingTest, ALineLostForWantOfMemoryLeavesTheLoggerFreeForTheNextLine) {
  const std::pair<const char*, NextLineFrom> cases[] = {{"the same thread", NextLineFrom::kTheSameThread},
                                                        {"another thread", NextLineFrom::kAnotherThread},
                                                        {"a forked child", NextLineFrom::kAForkedChild}};
  for (const auto& [name, from] : cases) {
    SCOPED_TRACE(std::string("next line from ") + name);
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of the line fails");
      const std::string path = folder_.File(std::to_string(nth) + name + ".log");
      const int outcome = InBoundedChild([&] { return LineAfterOneThatRanOutOfMemory(path, nth, from); });
      ASSERT_NE(outcome, kNoLog);
      ASSERT_NE(outcome, kEndedBySignal);
      EXPECT_NE(outcome, kWaited) << "the next line waited for the logger";
      // After a wait, the next allocations would wait as long.
      if (outcome == kWaited || (outcome & kAllocationFailed) == 0) {
        break;
      }
      EXPECT_NE(outcome & kNoted, 0) << "the exhaustion was not noted";
      EXPECT_NE(outcome & kNextLineWritten, 0) << "the next line is not in the log once";
      EXPECT_NE(outcome & kNoPartialLine, 0) << "the log holds a partial line";
    }
  }
}

// While one thread's lines run out of memory, one allocation after another,
// the lines two other threads log meanwhile are all written, each whole.
TEST_F(LoggingTest, OtherThreadsLinesAreWrittenWholeWhileOneThreadsLinesRunOutOfMemory) {
  const std::string path = folder_.File("run.log");
  constexpr int kLines = 300;
  const int outcome = InBoundedChild([&path] {
    if (InitializeLogging(path, "error") != 0) {
      return kNoLog;
    }
    const std::string text(300, 'x');
    std::thread failing([&text] {
      std::uint64_t nth = 1;
      for (int i = 0; i < kLines; ++i) {
        const testing::FailingAllocation failure(nth);
        QUMO_LOG_ERROR << "lost line " << text;
        nth = failure.Failed() ? nth + 1 : 1;
      }
    });
    std::thread others[2];
    for (std::thread& other : others) {
      other = std::thread([] {
        for (int i = 0; i < kLines; ++i) {
          LogNextLine();
        }
      });
    }
    failing.join();
    for (std::thread& other : others) {
      other.join();
    }
    const LogLines lines = ReadLog(path, text);
    return (lines.next == 2 * kLines ? kNextLineWritten : 0) | (lines.partial ? 0 : kNoPartialLine);
  });
  ASSERT_NE(outcome, kNoLog);
  ASSERT_NE(outcome, kEndedBySignal);
  ASSERT_NE(outcome, kWaited) << "a line waited for the logger";
  EXPECT_NE(outcome & kNextLineWritten, 0) << "not every line of the other threads is in the log";
  EXPECT_NE(outcome & kNoPartialLine, 0) << "the log holds a partial line";
}

// A log that refused its lines (one that may not grow: a file-size limit,
// its signal ignored as the programs ignore it) is still known to have
// refused them after logging moved on to the next file, as a test over
// several recordings does; each file's failure is its own and is forgotten
// once taken.
FileIdentity IdentityAt(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

TEST_F(LoggingTest, AFileThatRefusedLinesIsRememberedAfterLoggingMovesOn) {
  const std::string full = folder_.File("full.log");
  ASSERT_EQ(InitializeLogging(full, "info"), 0);
  rlimit earlier{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &earlier), 0);
  const rlimit nothing{0, earlier.rlim_max};
  void (*const earlierHandling)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &nothing), 0);
  QUMO_LOG_ERROR << "a line the limit refuses";
  setrlimit(RLIMIT_FSIZE, &earlier);
  std::signal(SIGXFSZ, earlierHandling);
  const std::string next = folder_.File("next.log");
  ASSERT_EQ(InitializeLogging(next, "info"), 0);
  QUMO_LOG_ERROR << "a line that is written";
  EXPECT_EQ(TakeLogWriteFailure(IdentityAt(next)), "");
  EXPECT_EQ(TakeLogWriteFailure(IdentityAt(full)), "File too large");
  EXPECT_EQ(TakeLogWriteFailure(IdentityAt(full)), "");
  EXPECT_NE(testing::ReadWholeFile(next).find("a line that is written"), std::string::npos);
}

// The log is the file that was opened: a name another account swaps while
// it lasts (a link to a file of the user's elsewhere) is never written
// through, and a link already there is never followed.
TEST_F(LoggingTest, TheLogIsTheFileThatWasOpenedNotWhatItsNameHoldsLater) {
  const std::string log = folder_.File("run.log");
  const std::string victim = folder_.File("victim.txt");
  std::ofstream(victim) << "the user's own text\n";
  ASSERT_EQ(InitializeLogging(log, "info"), 0);
  QUMO_LOG_ERROR << "first line";
  ASSERT_EQ(std::rename(log.c_str(), folder_.File("moved.log").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
  QUMO_LOG_ERROR << "second line";
  // Named alike again: logging stays with the file it has.
  ASSERT_EQ(InitializeLogging(log, "info"), 0);
  QUMO_LOG_ERROR << "third line";
  Logging::InitError();
  EXPECT_EQ(testing::ReadWholeFile(victim), "the user's own text\n");
  const std::string moved = testing::ReadWholeFile(folder_.File("moved.log"));
  EXPECT_NE(moved.find("second line"), std::string::npos) << moved;
  EXPECT_NE(moved.find("third line"), std::string::npos) << moved;
  // A link at the name is refused, not followed.
  EXPECT_EQ(InitializeLogging(log, "info"), 1);
  EXPECT_EQ(testing::ReadWholeFile(victim), "the user's own text\n");
}

// Only a regular file of this account's own with no other name is a log: a
// named pipe, read or not, would hold the run until a reader came or take
// its lines elsewhere, another account's file would hold them for its owner
// to read, and a second name of one of the account's own files (a hard link
// any account may make where it may write) would put them into that file.
// Each is refused at once (1) and receives nothing. An alarm interrupts a call that
// waits, so that it fails the test instead of holding it.
extern "C" void InterruptTheWait(int) {}

TEST_F(LoggingTest, OnlyARegularFileOfTheAccountsOwnAloneIsALog) {
  enum class At { kPipeNobodyReads, kPipeTheTestReads, kAnotherAccountsFile, kSecondNameOfTheAccountsFile };
  const std::pair<const char*, At> cases[] = {
      {"a named pipe nobody reads", At::kPipeNobodyReads},
      {"a named pipe the test reads", At::kPipeTheTestReads},
      {"another account's file", At::kAnotherAccountsFile},
      {"a second name of the account's file", At::kSecondNameOfTheAccountsFile}};
  struct sigaction interrupting {};
  interrupting.sa_handler = InterruptTheWait;
  sigemptyset(&interrupting.sa_mask);
  struct sigaction earlier {};
  ASSERT_EQ(sigaction(SIGALRM, &interrupting, &earlier), 0);
  for (const auto& [name, at] : cases) {
    SCOPED_TRACE(name);
    const std::string log = folder_.File(std::string(name) + ".log");
    int reader = -1;
    if (at == At::kAnotherAccountsFile) {
      if (geteuid() != 0) {
        continue;  // only the rights to give a file away make one
      }
      std::ofstream(log) << "another account's text\n";
      ASSERT_EQ(chmod(log.c_str(), 0666), 0);
      ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
    } else if (at == At::kSecondNameOfTheAccountsFile) {
      std::ofstream(folder_.File("notes.txt")) << "the account's notes\n";
      ASSERT_EQ(link(folder_.File("notes.txt").c_str(), log.c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
      if (at == At::kPipeTheTestReads) {
        reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    alarm(5);
    EXPECT_EQ(InitializeLogging(log, "info"), 1);
    alarm(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the call waited";
    QUMO_LOG_ERROR << "a line of the run";
    Logging::InitError();
    if (reader >= 0) {
      char received[256];
      EXPECT_LE(read(reader, received, sizeof received), 0) << "the pipe received the run's lines";
      close(reader);
    }
    if (at == At::kAnotherAccountsFile) {
      EXPECT_EQ(testing::ReadWholeFile(log), "another account's text\n");
    }
    if (at == At::kSecondNameOfTheAccountsFile) {
      EXPECT_EQ(testing::ReadWholeFile(log), "the account's notes\n");
      Logging::InitInfo(log);
      QUMO_LOG_ERROR << "a line of the run";
      Logging::InitError();
      EXPECT_EQ(testing::ReadWholeFile(log), "the account's notes\n") << "Logging::Init took the file";
    }
  }
  sigaction(SIGALRM, &earlier, nullptr);
}

// A file logging has left is closed: hosts that run test classes all day
// would otherwise run out of descriptors.
TEST_F(LoggingTest, AFileLoggingLeavesIsClosed) {
  const auto openDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      ++count;
    }
    return count;
  };
  ASSERT_EQ(InitializeLogging(folder_.File("first.log"), "info"), 0);
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(InitializeLogging(folder_.File("log" + std::to_string(i) + ".log"), "info"), 0);
    QUMO_LOG_ERROR << "line " << i;
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(LoggingTest, WarnToStandardOutputDropsDebugAndInfo) {
  ASSERT_EQ(InitializeLogging("", "warn"), 0);
  ::testing::internal::CaptureStdout();
  LogOneLinePerLevel();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.find("debug-line"), std::string::npos);
  EXPECT_EQ(output.find("info-line"), std::string::npos);
  EXPECT_NE(output.find("WARNING : warning-line\n"), std::string::npos) << output;
  EXPECT_NE(output.find("ERROR : error-line\n"), std::string::npos) << output;
}

TEST_F(LoggingTest, LevelWordsSetTheThreshold) {
  struct Case {
    const char* word;
    bool debug, info, warning;
  };
  const Case cases[] = {{"debug", true, true, true},
                        {"info", false, true, true},
                        {"warn", false, false, true},
                        {"error", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string path = folder_.File(std::string(c.word) + ".log");
    ASSERT_EQ(InitializeLogging(path, c.word), 0);
    ::testing::internal::CaptureStdout();
    LogOneLinePerLevel();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    Logging::InitError();  // closes nothing, but stops further lines reaching the file
    const std::string log = testing::ReadWholeFile(path);
    EXPECT_EQ(log.find("debug-line") != std::string::npos, c.debug) << log;
    EXPECT_EQ(log.find("info-line") != std::string::npos, c.info) << log;
    EXPECT_EQ(log.find("warning-line") != std::string::npos, c.warning) << log;
    EXPECT_NE(log.find("ERROR : error-line"), std::string::npos) << log;
  }
}

TEST_F(LoggingTest, UnknownLevelWordThrowsAfterCreatingTheFile) {
  for (const char* word : {"Debug", "warning", ""}) {
    SCOPED_TRACE(word);
    const std::string path = folder_.File(std::string("probe-") + word + ".log");
    try {
      InitializeLogging(path, word);
      FAIL() << "no exception";
    } catch (const Message& thrown) {
      EXPECT_EQ(thrown.code, UNDEVELOPED_FUNCTIONALITY);
      EXPECT_EQ(thrown.origination,
                "qumo::InitializeLogging(const std::string &logFilePath, const std::string &logLevel)");
      EXPECT_EQ(thrown.specificMessage,
                "Incorrect log level specified. Should be \"debug\", \"info\", \"warn\", or \"error\"");
    }
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(testing::ReadWholeFile(path), "");
  }
}

TEST_F(LoggingTest, UncreatableLogFileReturnsOneWhateverTheWord) {
  for (const char* word : {"warn", "nonsense"}) {
    EXPECT_EQ(InitializeLogging(folder_.File("missing/dir/run.log"), word), 1);
  }
}

TEST_F(LoggingTest, InitWarningWithoutFileReturnsToStandardOutput) {
  const std::string path = folder_.File("debug.log");
  Logging::InitDebug(path);
  QUMO_LOG_DEBUG << "into-file";
  Logging::InitWarning();
  ::testing::internal::CaptureStdout();
  LogOneLinePerLevel();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.find("debug-line"), std::string::npos);
  EXPECT_EQ(output.find("info-line"), std::string::npos);
  EXPECT_NE(output.find("warning-line"), std::string::npos);
  const std::string log = testing::ReadWholeFile(path);
  EXPECT_NE(log.find("into-file"), std::string::npos);
  EXPECT_EQ(log.find("warning-line"), std::string::npos);
}

TEST_F(LoggingTest, MessageLinesNameCodeOriginAndReason) {
  const std::string path = folder_.File("messages.log");
  Logging::InitWarning(path);
  Message message(INVALID_ARGUMENT);
  message.LogError();
  message.origination = "f";
  message.specificMessage = "Assertion check failed.";
  message.LogWarning();
  Logging::InitError();
  const std::string log = testing::ReadWholeFile(path);
  EXPECT_NE(log.find("ERROR : Message INVALID_ARGUMENT from  because \n"), std::string::npos) << log;
  EXPECT_NE(log.find("WARNING : Message INVALID_ARGUMENT from f because Assertion check failed.\n"), std::string::npos)
      << log;
}

TEST_F(LoggingTest, DisabledLinesDoNotEvaluateTheirArguments) {
  Logging::InitError();
  int evaluations = 0;
  auto count = [&evaluations] { return ++evaluations; };
  QUMO_LOG_INFO << count();
  EXPECT_EQ(evaluations, 0);
  QUMO_LOG_ERROR << count();
  EXPECT_EQ(evaluations, 1);
}

}  // namespace
}  // namespace qumo
