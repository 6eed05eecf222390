#include "application/run/input_structure_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "application/run/helper_start.h"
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

// Whether the system refused a system call as one it does not have: a
// kernel before it, or a filter of system calls (which may answer EPERM).
bool Refused(int error) { return error == ENOSYS || error == EPERM; }

// Whether process descriptors can be had at all; false only when the system
// refuses them (a kernel before Linux 5.3, a filter of system calls).
bool ProcessDescriptorsWork() {
  const int own = ProcessDescriptor(getpid());
  if (own >= 0) {
    close(own);
    return true;
  }
  return !Refused(errno);
}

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

// How the caller learns that the helper ended: through its process
// descriptor, or, where the system has none, through a pipe whose writing
// end only the helper holds (at kInputStructureEndNotice), which reads as
// closed once it has ended. Both ends are closed with this.
class HelperEndWatch {
 public:
  // A watch through a pipe when `throughPipe`; `error` tells why none could
  // be made (no descriptor left).
  HelperEndWatch(bool throughPipe, int& error) : throughPipe_(throughPipe) {
    if (throughPipe_ && pipe2(pipe_, O_CLOEXEC) != 0) {
      error = errno;
    }
  }
  ~HelperEndWatch() {
    CloseWritingEnd();
    if (pipe_[0] >= 0) {
      close(pipe_[0]);
    }
  }
  HelperEndWatch(const HelperEndWatch&) = delete;
  HelperEndWatch& operator=(const HelperEndWatch&) = delete;

  bool ThroughPipe() const { return throughPipe_; }
  // The descriptors the helper gets besides the input.
  std::vector<int> GivenToHelper() const { return throughPipe_ ? std::vector<int>{pipe_[1]} : std::vector<int>{}; }
  // Once the helper has its own copy.
  void CloseWritingEnd() {
    if (pipe_[1] >= 0) {
      close(pipe_[1]);
      pipe_[1] = -1;
    }
  }
  int ReadingEnd() const { return pipe_[0]; }

 private:
  bool throughPipe_;
  int pipe_[2] = {-1, -1};
};

// Starts the helper on the file open at `input` (and the watch's pipe).
// Returns 0, with `helper` set, or the error of the start.
int StartHelper(const std::string& helperPath, int input, const HelperEndWatch& watch, pid_t& helper) {
  // Given in order: the input at kInputStructureDescriptor, the pipe's
  // writing end after it.
  static_assert(kInputStructureEndNotice == kInputStructureDescriptor + 1);
  std::vector<int> given{input};
  for (const int descriptor : watch.GivenToHelper()) {
    given.push_back(descriptor);
  }
  return StartHelperProgram(helperPath, {helperPath, std::to_string(getpid())}, given, SignalsHandledByDefault(),
                            helper);
}

// How the wait for the helper ended: `status` as waitpid gives it (kEnded,
// kOverdue), or the error that ended the wait (kUnknown, kUnwatched).
struct HelperEnd {
  enum { kEnded, kOverdue, kUnknown, kUnwatched } how = kEnded;
  int status = 0;
  int error = 0;
};

// Whether `helper`, a child of the caller not yet waited for, has ended or
// is no longer the caller's to wait for; it stays to be waited for.
bool HelperGone(pid_t helper) {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(helper), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0;
}

// Sends SIGKILL to `helper`, through its process descriptor `watch` when
// there is one: never to another process that has taken the number since.
// Without one, the helper is killed by its number only while it has not
// ended: a child that the caller has not waited for keeps its number.
void KillHelper(pid_t helper, int processDescriptor) {
  if (processDescriptor >= 0 && (syscall(SYS_pidfd_send_signal, processDescriptor, SIGKILL, nullptr, 0) == 0 ||
                                 !Refused(errno))) {
    return;
  }
  if (!HelperGone(helper)) {
    kill(helper, SIGKILL);
  }
}

// How long the wait through a pipe sleeps at most before it asks whether
// the helper has ended: a fork of another thread of the caller, made in
// the moment the pipe's writing end was open in the caller, may hold that
// end beyond the helper's end.
constexpr std::chrono::seconds kPipeWatchRecheck(1);

// Waits until `readable` can be read (the helper ended) or `bound` has
// passed, asleep meanwhile; through a pipe, also until the helper has ended
// while another process holds the pipe's writing end. An overdue helper is
// killed. Returns kOverdue or kUnwatched (with `end.error`) when the wait
// did not see the end.
void WaitUntilEnded(pid_t helper, int readable, int processDescriptor, std::chrono::milliseconds bound,
                    HelperEnd& end) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  pollfd ended{readable, POLLIN, 0};
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    left = std::max(left, std::chrono::milliseconds(0));
    if (processDescriptor < 0) {
      left = std::min<std::chrono::milliseconds>(left, kPipeWatchRecheck);
    }
    const int ready = poll(&ended, 1, static_cast<int>(left.count()));
    if (ready > 0 || (ready == 0 && processDescriptor < 0 && HelperGone(helper))) {
      return;
    }
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
      KillHelper(helper, processDescriptor);
      end.how = HelperEnd::kOverdue;
      return;
    }
    if (ready < 0 && errno != EINTR) {
      end.how = HelperEnd::kUnwatched;
      end.error = errno;
      KillHelper(helper, processDescriptor);
      return;
    }
  }
}

// Waits for `helper` to end, `bound` at most, asleep until its end or the
// bound. An overdue helper is killed (and waited for). kUnknown: the process
// is no longer the caller's to wait for (the caller ignores SIGCHLD, or
// another thread waited for it). kUnwatched: no process descriptor could be
// had (none left under the descriptor limit); the helper, still the
// caller's child to wait for, is then killed and waited for.
HelperEnd WaitForHelper(pid_t helper, const HelperEndWatch& watch, std::chrono::milliseconds bound) {
  HelperEnd end;
  if (watch.ThroughPipe()) {
    WaitUntilEnded(helper, watch.ReadingEnd(), -1, bound, end);
  } else {
    // ESRCH: it has ended and someone else has waited for it (kUnknown below).
    const int processDescriptor = ProcessDescriptor(helper);
    if (processDescriptor < 0 && errno != ESRCH) {
      end.how = HelperEnd::kUnwatched;
      end.error = errno;
      KillHelper(helper, -1);
    } else if (processDescriptor >= 0) {
      WaitUntilEnded(helper, processDescriptor, processDescriptor, bound, end);
      close(processDescriptor);
    }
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

// The helper's end could not be watched, for `error`.
[[noreturn]] void RaiseUnwatched(const std::string& functionName, const std::string& inputPath, int error) {
  // Out of descriptors the run could not make its files either: refused as
  // a file that cannot be created under that limit is.
  if (error == EMFILE || error == ENFILE) {
    Raise(functionName, INVALID_ARGUMENT,
          "The structure of the input file '" + inputPath +
              "' could not be checked: no descriptor was left to watch the process that reads it (" +
              std::strerror(error) + "). Nothing was replaced.");
  }
  RaiseNotChecked(functionName, inputPath,
                  std::string("the process that reads it could not be watched (") + std::strerror(error) + ")");
}

}  // namespace

void CheckInputStructureWithHelper(const std::string& helperPath, const std::string& inputPath, int input,
                                   const std::string& functionName, std::chrono::milliseconds bound) {
  int watchError = 0;
  HelperEndWatch watch(!ProcessDescriptorsWork(), watchError);
  if (watchError != 0) {
    RaiseUnwatched(functionName, inputPath, watchError);
  }
  pid_t helper = -1;
  const int startError = StartHelper(helperPath, input, watch, helper);
  watch.CloseWritingEnd();
  if (startError != 0) {
    WarnNotStarted(inputPath, helperPath, std::strerror(startError));
    return;
  }
  const HelperEnd end = WaitForHelper(helper, watch, bound);
  if (end.how == HelperEnd::kUnknown) {
    WarnUnchecked("Could not learn how the process that read the structure of '" + inputPath +
                  "' ended: " + std::strerror(end.error) + ". The file is read without that check.");
    return;
  }
  if (end.how == HelperEnd::kUnwatched) {
    RaiseUnwatched(functionName, inputPath, end.error);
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
