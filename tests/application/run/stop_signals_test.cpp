// Which signals stop a run, and what a stop removes: entries of a folder
// open as a descriptor, the newest first, so that a private folder goes
// after the files in it.
#include "application/run/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace qumo
