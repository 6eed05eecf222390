#include "application/run/input_structure_check.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "application/run/input_structure_helper.h"
#include "application/run/stop_signals.h"
#include "foundation/helper_programs.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"

extern char** environ;

namespace qumo {
namespace {

// The dynamic loader's status when a program's libraries cannot be loaded:
// the helper never ran.
constexpr int kHelperNotLoaded = 127;

// The pauses between looks at the helper while it reads: short at first, as
// a sound file's structure takes a few tens of milliseconds, then longer.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{10};

// Every signal, except a stop signal the caller ignores (nohup): the helper
// must not stop the run by a signal the caller's own process outlives.
sigset_t SignalsHandledByDefault() {
  sigset_t signals;
  sigfillset(&signals);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction handling {};
    if (IsStopSignal(signal) && sigaction(signal, nullptr, &handling) == 0 && handling.sa_handler == SIG_IGN) {
      sigdelset(&signals, signal);
    }
  }
  return signals;
}

// The helper's start: the standard streams on /dev/null; no other descriptor
// of the caller, which may hold files open without O_CLOEXEC (the HDF5
// library does: a file's lock, held on through the helper's copy, refuses
// the caller's next opening of that file; a pipe's end kept in the helper
// keeps its reader waiting); the signals handled by default and none
// blocked, whatever the calling thread blocks. The descriptors are closed in
// the new process just before the helper's program replaces it, so that none
// another thread of the caller opens meanwhile can slip through. Returns 0
// or the first error.
int PrepareStart(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes) {
  const sigset_t byDefault = SignalsHandledByDefault();
  sigset_t none;
  sigemptyset(&none);
  for (const int error : {posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                          posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                          posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO),
                          posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
                          posix_spawnattr_setsigdefault(&attributes, &byDefault),
                          posix_spawnattr_setsigmask(&attributes, &none),
                          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)}) {
    if (error != 0) {
      return error;
    }
  }
  return 0;
}

// Starts the helper on `inputPath`. posix_spawn runs none of the caller's own
// code in the new process, so no lock that another thread of the caller held
// at that moment (the HDF5 library's among them) is ever waited for there.
// Returns 0, with `helper` set, or the error of the start.
int StartHelper(const std::string& helperPath, const std::string& inputPath, pid_t& helper) {
  std::string program = helperPath;
  std::string input = inputPath;
  std::string caller = std::to_string(getpid());
  char* const arguments[] = {program.data(), input.data(), caller.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int error = PrepareStart(actions, attributes);
  if (error == 0) {
    error = posix_spawn(&helper, program.c_str(), &actions, &attributes, arguments, environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// How the wait for the helper ended: `status` as waitpid gives it (kEnded,
// kOverdue), or the error that ended the wait (kUnknown).
struct HelperEnd {
  enum { kEnded, kOverdue, kUnknown } how = kEnded;
  int status = 0;
  int error = 0;
};

// Waits for `helper` to end, `bound` at most; an overdue helper is killed
// (and waited for). kUnknown: the process is no longer the caller's to wait
// for (the caller ignores SIGCHLD, or another thread waited for it).
HelperEnd WaitForHelper(pid_t helper, std::chrono::milliseconds bound) {
  HelperEnd end;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    const pid_t waited = waitpid(helper, &end.status, WNOHANG);
    if (waited == helper) {
      return end;
    }
    if (waited < 0) {
      if (errno == EINTR) {
        continue;
      }
      end.how = HelperEnd::kUnknown;
      end.error = errno;
      return end;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
  kill(helper, SIGKILL);
  while (waitpid(helper, &end.status, 0) < 0 && errno == EINTR) {
  }
  end.how = HelperEnd::kOverdue;
  return end;
}

void WarnNotStarted(const std::string& inputPath, const std::string& helperPath, const std::string& reason) {
  QUMO_LOG_WARNING << "Could not start the process that reads the structure of '" << inputPath << "' first ("
                   << helperPath << ": " << reason << "). The file is read without that check.";
}

std::string SignalText(int signal) { return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"; }

}  // namespace

void CheckInputStructureWithHelper(const std::string& helperPath, const std::string& inputPath,
                                   const std::string& functionName, std::chrono::milliseconds bound) {
  pid_t helper = -1;
  if (const int error = StartHelper(helperPath, inputPath, helper); error != 0) {
    WarnNotStarted(inputPath, helperPath, std::strerror(error));
    return;
  }
  const HelperEnd end = WaitForHelper(helper, bound);
  if (end.how == HelperEnd::kUnknown) {
    QUMO_LOG_WARNING << "Could not learn how the process that read the structure of '" << inputPath
                     << "' ended: " << std::strerror(end.error) << ". The file is read without that check.";
    return;
  }
  if (end.how == HelperEnd::kOverdue) {
    Raise(functionName, INVALID_FILE,
          "The structure of the input file '" + inputPath + "' could not be read within " +
              ShortestNumberText(std::chrono::duration<double>(bound).count()) +
              " s: a damaged file can keep the HDF5 library reading it without end (a very slow disk is the "
              "other cause). Copy the recording again from its source to a local disk.");
  }
  const int status = end.status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kInputStructureRead) {
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHelperNotLoaded) {
    WarnNotStarted(inputPath, helperPath, "its libraries could not be loaded");
    return;
  }
  // A stop signal (kill, Ctrl-C, a closed terminal) that reached the reading
  // process stops the run, which has touched nothing yet: the file is not
  // to blame. The caller decides how it ends (a program ends as the signal
  // ends a process, program_process.h); a library call never kills it.
  if (WIFSIGNALED(status) && IsStopSignal(WTERMSIG(status))) {
    NoteStopSignal(WTERMSIG(status));
    Raise(functionName, UNKNOWN_ERROR,
          "The run was stopped: the process that read the structure of '" + inputPath + "' ended by " +
              SignalText(WTERMSIG(status)) + ".");
  }
  const std::string how =
      WIFSIGNALED(status) ? SignalText(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status));
  Raise(functionName, INVALID_FILE,
        "The input file '" + inputPath +
            "' is damaged: the HDF5 library failed while reading its structure (the reading process ended with " + how +
            "). Copy the recording again from its source.");
}

void CheckInputStructureInChild(const std::string& inputPath, const std::string& functionName,
                                std::chrono::milliseconds bound) {
  CheckInputStructureWithHelper(HelperProgramPath(kInputStructureHelper), inputPath, functionName, bound);
}

}  // namespace qumo
