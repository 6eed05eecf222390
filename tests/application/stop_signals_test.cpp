// Which signals stop a run, and what a stop removes: entries of a folder
// open as a descriptor, the newest first, so that a private folder goes
// after the files in it.
#include "application/stop_signals.h"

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
  const struct Case {
    int signal;
    bool stops;
  } cases[] = {
      {SIGTERM, true},   {SIGINT, true},   {SIGHUP, true},    {SIGQUIT, true},  {SIGUSR1, true},
      {SIGUSR2, true},   {SIGALRM, true},  {SIGVTALRM, true}, {SIGPROF, true},  {SIGIO, true},
      {SIGPWR, true},    {SIGXCPU, true},  {SIGXFSZ, true},   {SIGPIPE, true},  {SIGSTKFLT, true},
      {SIGRTMIN, true},  {SIGRTMAX, true}, {SIGSEGV, false},  {SIGBUS, false},  {SIGFPE, false},
      {SIGILL, false},   {SIGABRT, false}, {SIGTRAP, false},  {SIGSYS, false},
      // Signals that do not end a process, and one the C library keeps.
      {SIGCHLD, false},  {SIGWINCH, false}, {SIGTSTP, false}, {SIGRTMIN - 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsStopSignal(c.signal), c.stops) << c.signal << " (" << strsignal(c.signal) << ")";
  }
}

// A run's private folder beside the final names, a subfolder in it and
// their files, each added once it exists: a stop removes them all.
TEST(StopSignals, AStopRemovesTheEntriesOfAFolderNewestFirst) {
  testing::TempDirectory folder;
  const pid_t child = fork();
  if (child == 0) {
    const int beside = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (beside < 0 || !ClaimProcessForRun()) {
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
