/*
 * Forks a child that runs the application under the file-size limit with its standard output
 * discarded. The parent drains the child's standard error, then collects its wait status; a status
 * of -1 means the pipe, the fork or the wait failed.
 */
#include "limited_child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qumo::testing {

LimitedRun RunInLimitedChild(const std::function<std::unique_ptr<Application>()>& makeTest,
                             const std::vector<std::string>& commandLine, std::uint64_t limit) {
  LimitedRun run;
  // A pipe, not a file, takes the standard error: the limit must not cut it.
  int error[2] = {-1, -1};
  if (pipe2(error, O_CLOEXEC) != 0) {
    run.waitStatus = -1;
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    const rlimit files{limit, limit};
    if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || dup2(error[1], STDERR_FILENO) < 0 ||
        signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &files) != 0) {
      _exit(125);
    }
    std::unique_ptr<Application> test = makeTest();
    test->SetInputArguments(commandLine);
    _exit(test->RunApplication());
  }
  // While the parent held its own copy of the write end, read would never report end of file.
  close(error[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(error[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      run.standardError.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(error[0]);
  // Waiting comes after draining: a child blocked on a full pipe could not exit.
  if (child < 0 || waitpid(child, &run.waitStatus, 0) != child) {
    run.waitStatus = -1;
  }
  return run;
}

}  // namespace qumo::testing
