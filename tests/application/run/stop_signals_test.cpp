// Which signals stop a run, and what a stop removes: entries of a folder
// open as a descriptor, the newest first, so that a private folder goes
// after the files in it; and the caller's handling of the signals, which the
// run's handlers keep to (its alternate stack) and give back as they found
// it.
#include "application/run/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

// A process that ended by a stop signal was stopped; one that ended by a
// fault crashed (a damaged file in the process that reads it).
TEST(StopSignals, EverySignalThatEndsAProcessStopsARunButTheFaults) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                           SIGPWR, SIGXCPU, SIGXFSZ, SIGPIPE, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    EXPECT_TRUE(IsStopSignal(signal)) << signal << " (" << strsignal(signal) << ")";
  }
  // The faults, signals that do not end a process, and one the C library
  // keeps for itself.
  for (const int signal :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGCHLD, SIGWINCH, SIGTSTP, SIGRTMIN - 1}) {
    EXPECT_FALSE(IsStopSignal(signal)) << signal << " (" << strsignal(signal) << ")";
  }
}

// A run's private folder beside the final names, a subfolder in it and
// their files, each added once it exists: a stop removes them all.
TEST(StopSignals, AStopRemovesTheEntriesOfAFolderNewestFirst) {
  testing::TempDirectory folder;
  const pid_t child = fork();
  if (child == 0) {
    const int beside = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (beside < 0 || signal(SIGTERM, SIG_DFL) == SIG_ERR || !ClaimProcessForRun()) {
      _exit(1);
    }
    const auto add = [beside](const std::string& name, bool isFolder) {
      if (isFolder ? mkdirat(beside, name.c_str(), 0700) != 0
                   : close(openat(beside, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) != 0) {
        _exit(2);
      }
      RemoveOnStopSignal(beside, name, isFolder);
    };
    add("private", true);
    add("private/out.h5", false);
    add("private/companions", true);
    add("private/companions/out.h5.realtime", false);
    add("private/run.log", false);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << testing::DescribeWaitStatus(status);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A signal's handling as sigaction gives it, for comparing.
struct SeenHandling {
  void* handler = nullptr;
  int flags = 0;
  std::vector<int> mask;
  bool operator==(const SeenHandling& other) const {
    return handler == other.handler && flags == other.flags && mask == other.mask;
  }
};

SeenHandling Seen(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  SeenHandling seen;
  seen.handler = (now.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(now.sa_sigaction)
                                                   : reinterpret_cast<void*>(now.sa_handler);
  seen.flags = now.sa_flags;
  for (int member = 1; member < NSIG; ++member) {
    if (sigismember(&now.sa_mask, member) == 1) {
      seen.mask.push_back(member);
    }
  }
  return seen;
}

extern "C" void CallersStop(int, siginfo_t*, void*) {}
extern "C" void CallersUser1(int) {}

// The run's handlers run on the thread's alternate signal stack where it has
// one (a Go runtime's, a virtual machine's threads): each is installed with
// SA_ONSTACK. When the run ends, each signal's handling is back exactly as
// the caller had it (handler, flags, mask), the default one too, and one the
// caller installed while the run lasted stays the caller's.
TEST(StopSignals, TheCallersHandlingComesBackExactlyAndOneInstalledDuringTheRunStays) {
  const pid_t child = fork();
  if (child == 0) {
    struct sigaction callers {};
    callers.sa_sigaction = CallersStop;
    callers.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&callers.sa_mask);
    sigaddset(&callers.sa_mask, SIGUSR2);
    if (sigaction(SIGTERM, &callers, nullptr) != 0 || signal(SIGINT, SIG_DFL) == SIG_ERR ||
        signal(SIGUSR1, SIG_DFL) == SIG_ERR) {
      _exit(1);
    }
    const int signals[] = {SIGTERM, SIGINT, SIGUSR1, SIGQUIT, SIGRTMAX};
    std::vector<SeenHandling> before;
    for (const int signal : signals) {
      before.push_back(Seen(signal));
    }
    if (!ClaimProcessForRun()) {
      _exit(2);
    }
    int failures = 0;
    for (std::size_t k = 0; k < std::size(signals); ++k) {
      const SeenHandling during = Seen(signals[k]);
      failures |= during.handler == before[k].handler || (during.flags & SA_ONSTACK) == 0 ? 4 : 0;
    }
    struct sigaction installedDuring {};
    installedDuring.sa_handler = CallersUser1;
    installedDuring.sa_flags = SA_NODEFER;
    sigemptyset(&installedDuring.sa_mask);
    sigaction(SIGUSR1, &installedDuring, nullptr);
    const SeenHandling callersDuring = Seen(SIGUSR1);
    ReleaseProcessFromRun(false);
    for (std::size_t k = 0; k < std::size(signals); ++k) {
      const SeenHandling& expected = signals[k] == SIGUSR1 ? callersDuring : before[k];
      failures |= Seen(signals[k]) == expected ? 0 : 8 << k;
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 4: a run's handler without SA_ONSTACK; 8 << k: the k-th signal of the
  // list handled otherwise after the run.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
}

}  // namespace
}  // namespace qumo
