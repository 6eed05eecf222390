// What a run's standard error shows: the HDF5 C++ interface's destructor
// lines never, and once the run's files exist, everything else only when the
// files are kept (as it came) or after the report of those that could not be;
// what is held is written out when a signal ends the process, and has a
// bound.
#include "application/run/standard_error_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "application/run/held_standard_error.h"
#include "application/run/stop_signals.h"
#include "support/full_pipe.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

TEST(StandardErrorFilter, TheHdfInterfacesDestructorLinesNeverReachTheStandardError) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    std::cerr << "DataSet::~DataSet - H5Dclose failed" << std::endl;
    std::cerr << "H5File::~H5File - H5Fclose failed\n";
    std::cerr << "~Attribute - H5Aclose failed" << std::endl;
    std::cerr << "H5::Group::~Group - H5Gclose failed" << std::endl;
    std::cerr << "the run's own line, ~Group - kept" << std::endl;
    std::cerr << "Group::~Group: kept, no call named" << std::endl;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the run's own line, ~Group - kept\nGroup::~Group: kept, no call named\n");
}

TEST(StandardErrorFilter, HeldLinesFollowTheReportAndNothingIsHeldAfterIt) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    std::cerr << "before the files" << std::endl;
    filter.Hold();
    std::cerr << "Caught some unknown type of error" << std::endl;
    std::cerr << "a part line";
    filter.ReportFirst("STD_EXCEPTION_CAUGHT\n");
    std::cerr << " ends here" << std::endl;
    std::cerr << "after the report" << std::endl;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "before the files\nSTD_EXCEPTION_CAUGHT\nCaught some unknown type of error\na part line ends "
            "here\nafter the report\n");
}

TEST(StandardErrorFilter, WhatIsHeldIsWrittenOutWhenTheFilterEnds) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    filter.Hold();
    std::cerr << "held" << std::endl << "and a part line";
  }
  std::cerr << "!" << std::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "held\nand a part line!\n");
}

// Runs `print` in a child process that a run has claimed, with the filter
// in front of the standard error, which goes to `standardError`, and
// `signal` handled by default; returns its wait status. The child leaves no
// core file.
template <typename Print>
int PrintInClaimedChild(const std::string& standardError, int signal, Print print) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_DUMPABLE, 0);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    const int file = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || dup2(file, STDERR_FILENO) < 0 || std::signal(signal, SIG_DFL) == SIG_ERR ||
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr) != 0 || !ClaimProcessForRun()) {
      _exit(1);
    }
    StandardErrorFilter filter;
    print(filter);
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

// The line that says a stop signal ended the run before it kept its files.
std::string StoppedBeforeKeeping(int signal, const std::string& description) {
  return "The run was stopped by signal " + std::to_string(signal) + " (" + description +
         ") before it kept its files: nothing was replaced, and nothing of the run is left.\n";
}

// A request to stop, another signal that ends the process and a fault: what
// the run printed, held lines and the part line, comes out once, in order,
// before the process ends; for a stop signal, the line that says so follows
// on a line of its own.
TEST(StandardErrorFilter, WhatIsHeldIsWrittenOutWhenASignalEndsTheProcess) {
  testing::TempDirectory folder;
  const std::string printed = "before the files\nthe reason\nand what to do\na part line";
  const std::pair<int, std::string> endings[] = {
      {SIGTERM, printed + "\n" + StoppedBeforeKeeping(SIGTERM, "Terminated")},
      {SIGUSR1, printed + "\n" + StoppedBeforeKeeping(SIGUSR1, "User defined signal 1")},
      {SIGSEGV, printed}};
  for (const auto& [signal, written] : endings) {
    SCOPED_TRACE(strsignal(signal));
    const int status = PrintInClaimedChild(folder.File("err"), signal, [signal](StandardErrorFilter& filter) {
      std::cerr << "before the files" << std::endl;
      filter.Hold();
      std::cerr << "DataSet::~DataSet - H5Dclose failed" << std::endl;
      std::cerr << "the reason" << std::endl
                << "and what to do\n"
                << "a part line";
      raise(signal);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << testing::DescribeWaitStatus(status);
    EXPECT_EQ(testing::ReadWholeFile(folder.File("err")), written);
  }
}

// A stop signal that comes while lines are held, to a run whose standard
// error is a full pipe nobody reads: what is held cannot be written out, and
// the process still ends by the signal within a bound.
TEST(StandardErrorFilter, AStopEndsTheProcessAlsoWhenWhatIsHeldCannotBeWrittenOut) {
  testing::FullPipe standardError;
  const pid_t child = fork();
  if (child == 0) {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, SIGTERM);
    if (dup2(standardError.WritingEnd(), STDERR_FILENO) < 0 || std::signal(SIGTERM, SIG_DFL) == SIG_ERR ||
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr) != 0 || !ClaimProcessForRun()) {
      _exit(1);
    }
    StandardErrorFilter filter;
    filter.Hold();
    std::cerr << "a held line" << std::endl;
    for (;;) {
      pause();
    }
  }
  standardError.CloseWritingEnd();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  int status = 0;
  const bool ended = testing::WaitWithin(child, std::chrono::seconds(10), status);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "TERM did not end the process within 10 s";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << testing::DescribeWaitStatus(status);
}

// A signal may come at any moment of a line being printed, in the thread
// that prints it, while lines are held or after the bound has ended the
// holding: every line printed before it comes out once and in order, the
// one being printed at most in part. The signal comes after a time chosen
// from a table, so that it falls on different moments; the lines printed
// before its timer starts must be there whenever it comes.
TEST(StandardErrorFilter, ASignalWhileALineIsPrintedLosesAndRepeatsNothingBeforeIt) {
  testing::TempDirectory folder;
  constexpr long kBeforeTheTimer = 100;
  for (const int microseconds : {1, 100, 300, 1000, 3000, 10000, 30000}) {
    SCOPED_TRACE(microseconds);
    const int status = PrintInClaimedChild(folder.File("err"), SIGALRM, [microseconds](StandardErrorFilter& filter) {
      filter.Hold();
      for (long k = 0;; ++k) {
        if (k == kBeforeTheTimer) {
          const itimerval once{{0, 0}, {0, microseconds}};
          setitimer(ITIMER_REAL, &once, nullptr);
        }
        std::cerr << "line " << k << '\n';
      }
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << testing::DescribeWaitStatus(status);
    std::string printed = testing::ReadWholeFile(folder.File("err"));
    // The line that says how the signal ended the run comes last.
    const std::string stopped = StoppedBeforeKeeping(SIGALRM, "Alarm clock");
    ASSERT_GE(printed.size(), stopped.size());
    EXPECT_EQ(printed.substr(printed.size() - stopped.size()), stopped);
    printed.resize(printed.size() - stopped.size());
    long k = 0;
    std::size_t at = 0;
    for (std::string expected = "line 0\n"; printed.compare(at, expected.size(), expected) == 0;
         expected = "line " + std::to_string(++k) + "\n") {
      at += expected.size();
    }
    EXPECT_GE(k, kBeforeTheTimer);
    std::string rest = printed.substr(at);
    // A part line ends where the stop's own line begins on the next.
    if (!rest.empty()) {
      EXPECT_EQ(rest.back(), '\n') << rest;
      rest.pop_back();
    }
    const std::string next = "line " + std::to_string(k) + "\n";
    EXPECT_TRUE(rest.size() < next.size() && next.compare(0, rest.size(), rest) == 0)
        << "after line " << k - 1 << ": '" << rest.substr(0, 80) << "'";
  }
}

// The bytes the process has taken from the heap.
std::size_t HeapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// Far more than the bound printed while holding: the memory does not grow
// with it, and every line comes out once, in the order printed, before the
// report (which the holding that the bound ended no longer puts first).
TEST(StandardErrorFilter, WhatIsHeldHasABound) {
  const std::size_t bound = kHeldStandardErrorBytes;
  std::string printed;
  printed.reserve(16 * bound + 256);
  std::size_t grown = 0;
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    filter.Hold();
    const std::size_t before = HeapInUse();
    for (long k = 0; printed.size() < 16 * bound; ++k) {
      std::ostringstream line;
      line << "line " << k << " " << std::string(80, '.') << "\n";
      std::cerr << line.str();
      printed += line.str();
    }
    grown = HeapInUse() - before;
    filter.ReportFirst("REPORT\n");
  }
  const std::string standardError = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(grown, bound) << "printed " << printed.size() << " bytes";
  EXPECT_TRUE(standardError == printed + "REPORT\n")
      << standardError.size() << " bytes written of " << printed.size() + 7 << "; they start '"
      << standardError.substr(0, 100) << "'";
}

}  // namespace
}  // namespace qumo
