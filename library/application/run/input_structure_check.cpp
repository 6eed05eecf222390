#include "application/run/input_structure_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include "application/run/input_structure_helper.h"
#include "application/run/stop_signals.h"
#include "foundation/helper_programs.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"

extern char** environ;

namespace qumo {
namespace {

// The dynamic loader's status when a program's libraries cannot be loaded:
// the helper never ran.
constexpr int kHelperNotLoaded = 127;

// A process descriptor of `process` (a child not yet waited for): readable
// once it has ended. By the system call itself: glibc 2.36 declares its
// wrapper without C linkage for C++.
int ProcessDescriptor(pid_t process) { return static_cast<int>(syscall(SYS_pidfd_open, process, 0)); }

// Sends SIGKILL through the process descriptor `watch`: never to another
// process that has taken the number since.
void KillThrough(int watch) { syscall(SYS_pidfd_send_signal, watch, SIGKILL, nullptr, 0); }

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

// The helper's start: the input at kInputStructureDescriptor (moved there
// first, since the caller's own descriptor for it may be a standard stream's
// number when those were closed), the standard streams on /dev/null, and no
// other descriptor of the caller, which may hold files open without
// O_CLOEXEC (the HDF5 library does: a file's lock, held on through the
// helper's copy, refuses the caller's next opening of that file; a pipe's end
// kept in the helper keeps its reader waiting); the signals handled by
// default and none blocked, whatever the calling thread blocks. The
// descriptors are closed in the new process just before the helper's program
// replaces it, so that none another thread of the caller opens meanwhile can
// slip through. Returns 0 or the first error.
int PrepareStart(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes, int input) {
  const sigset_t byDefault = SignalsHandledByDefault();
  sigset_t none;
  sigemptyset(&none);
  for (const int error :
       {posix_spawn_file_actions_adddup2(&actions, input, kInputStructureDescriptor),
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO),
        posix_spawn_file_actions_addclosefrom_np(&actions, kInputStructureDescriptor + 1),
        posix_spawnattr_setsigdefault(&attributes, &byDefault), posix_spawnattr_setsigmask(&attributes, &none),
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)}) {
    if (error != 0) {
      return error;
    }
  }
  return 0;
}

// Starts the helper on the file open at `input`. posix_spawn runs none of
// the caller's own code in the new process, so no lock that another thread
// of the caller held at that moment (the HDF5 library's among them) is ever
// waited for there. Returns 0, with `helper` set, or the error of the start.
int StartHelper(const std::string& helperPath, int input, pid_t& helper) {
  std::string program = helperPath;
  std::string caller = std::to_string(getpid());
  char* const arguments[] = {program.data(), caller.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int error = PrepareStart(actions, attributes, input);
  if (error == 0) {
    error = posix_spawn(&helper, program.c_str(), &actions, &attributes, arguments, environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// How the wait for the helper ended: `status` as waitpid gives it (kEnded,
// kOverdue), or the error that ended the wait (kUnknown, kUnwatched).
struct HelperEnd {
  enum { kEnded, kOverdue, kUnknown, kUnwatched } how = kEnded;
  int status = 0;
  int error = 0;
};

// Waits for `helper` to end, `bound` at most, asleep until its end or the
// bound: its process descriptor becomes readable when it ends. An overdue
// helper is killed (and waited for). kUnknown: the process is no longer the
// caller's to wait for (the caller ignores SIGCHLD, or another thread waited
// for it). kUnwatched: no process descriptor could be had (none left under
// the descriptor limit, or a kernel without them); the helper, still the
// caller's child to wait for, is then killed and waited for.
HelperEnd WaitForHelper(pid_t helper, std::chrono::milliseconds bound) {
  HelperEnd end;
  // ESRCH: it has ended and someone else has waited for it (kUnknown below).
  const int watch = ProcessDescriptor(helper);
  if (watch < 0 && errno != ESRCH) {
    end.how = HelperEnd::kUnwatched;
    end.error = errno;
    kill(helper, SIGKILL);
  } else if (watch >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd ended{watch, POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ready = poll(&ended, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (ready > 0) {
        break;
      }
      if (ready == 0) {
        // Not reaped yet, so the process descriptor still names the helper.
        KillThrough(watch);
        end.how = HelperEnd::kOverdue;
        break;
      }
      if (errno != EINTR) {
        KillThrough(watch);
        end.how = HelperEnd::kUnwatched;
        end.error = errno;
        break;
      }
    }
    close(watch);
  }
  while (waitpid(helper, &end.status, 0) < 0) {
    if (errno != EINTR) {
      end.how = HelperEnd::kUnknown;
      end.error = errno;
      break;
    }
  }
  return end;
}

// A warning the user must see: the run goes on without the protection of
// the check. A run logs only refusals until it has created its log file.
void WarnUnchecked(const std::string& warning) {
  if (log::IsEnabled(log::Level::Warning)) {
    QUMO_LOG_WARNING << warning;
  } else {
    std::cerr << "Warning: " << warning << std::endl;
  }
}

void WarnNotStarted(const std::string& inputPath, const std::string& helperPath, const std::string& reason) {
  WarnUnchecked("Could not start the process that reads the structure of '" + inputPath + "' first (" + helperPath +
                ": " + reason + "). The file is read without that check.");
}

std::string SignalText(int signal) { return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"; }

// The check could not be made, and not for anything in the file.
[[noreturn]] void RaiseNotChecked(const std::string& functionName, const std::string& inputPath,
                                  const std::string& what) {
  Raise(functionName, UNKNOWN_ERROR,
        "The structure of the input file '" + inputPath + "' could not be checked: " + what +
            ". This is not known to be a fault of the file; run the program again.");
}

}  // namespace

void CheckInputStructureWithHelper(const std::string& helperPath, const std::string& inputPath, int input,
                                   const std::string& functionName, std::chrono::milliseconds bound) {
  pid_t helper = -1;
  if (const int error = StartHelper(helperPath, input, helper); error != 0) {
    WarnNotStarted(inputPath, helperPath, std::strerror(error));
    return;
  }
  const HelperEnd end = WaitForHelper(helper, bound);
  if (end.how == HelperEnd::kUnknown) {
    WarnUnchecked("Could not learn how the process that read the structure of '" + inputPath +
                  "' ended: " + std::strerror(end.error) + ". The file is read without that check.");
    return;
  }
  // Out of descriptors the run could not make its files either: refused as
  // a file that cannot be created under that limit is.
  if (end.how == HelperEnd::kUnwatched && (end.error == EMFILE || end.error == ENFILE)) {
    Raise(functionName, INVALID_ARGUMENT,
          "The structure of the input file '" + inputPath +
              "' could not be checked: no descriptor was left to watch the process that reads it (" +
              std::strerror(end.error) + "). Nothing was replaced.");
  }
  if (end.how == HelperEnd::kUnwatched) {
    RaiseNotChecked(functionName, inputPath,
                    std::string("the process that reads it could not be watched (") + std::strerror(end.error) + ")");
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == kInputStructureOutOfMemory) {
    QUMO_LOG_ERROR << "Memory ran out in the process that read the structure of '" << inputPath << "'.";
    NoteMemoryExhaustion();
    throw std::bad_alloc();
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHelperNotLoaded) {
    WarnNotStarted(inputPath, helperPath, "its libraries could not be loaded");
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kInputStructureNotRead) {
    RaiseNotChecked(functionName, inputPath,
                    "the process that reads it (" + helperPath + ") refused how it was started (status " +
                        std::to_string(kInputStructureNotRead) + ")");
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
  // Every other signal but KILL is a fault of the reading itself (SEGV, BUS,
  // FPE, ILL, ABRT, TRAP, SYS). KILL comes from outside: from the system (the
  // out-of-memory killer, a control group's limit) or another process.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    RaiseNotChecked(functionName, inputPath,
                    "the process that reads it was ended from outside by " + SignalText(WTERMSIG(status)) +
                        " (the system ends a process so when memory runs out or a limit is reached)");
  }
  const std::string how =
      WIFSIGNALED(status) ? SignalText(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status));
  Raise(functionName, INVALID_FILE,
        "The input file '" + inputPath +
            "' is damaged: the HDF5 library failed while reading its structure (the reading process ended with " + how +
            "). Copy the recording again from its source.");
}

void CheckInputStructureInChild(const std::string& inputPath, int input, const std::string& functionName,
                                std::chrono::milliseconds bound) {
  const std::string helper = HelperProgramPath(kInputStructureHelper);
  if (helper.empty()) {
    WarnNotStarted(inputPath, kInputStructureHelper, "the library's own file was not known when it was loaded");
    return;
  }
  CheckInputStructureWithHelper(helper, inputPath, input, functionName, bound);
}

}  // namespace qumo
