#include "application/run/stop_signals.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "application/run/held_standard_error.h"
#include "foundation/deferred_signals.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/signal_kinds.h"
#include "foundation/write_all.h"

namespace qumo {
namespace {

bool IsRunSignal(int signal) { return IsStopSignal(signal) || IsFaultSignal(signal); }

// The signals a run handles: the stop signals and the faults.
sigset_t RunSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (IsRunSignal(signal)) {
      sigaddset(&signals, signal);
    }
  }
  return signals;
}

#if defined(__x86_64__) || defined(__aarch64__)
// A signal's handling as the kernel holds it, read and put back through the
// system call itself: the caller's comes back bit for bit, where the C
// library's sigaction adds a flag of its own (SA_RESTORER) to every handling
// it sets, that of SIG_DFL included. The layout is the kernel's on x86-64
// and arm64 (its return trampoline between the flags and the mask).
struct KernelHandling {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

bool ReadKernelHandling(int signal, KernelHandling& handling) {
  return syscall(SYS_rt_sigaction, signal, nullptr, &handling, sizeof handling.mask) == 0;
}

void PutKernelHandling(int signal, const KernelHandling& handling) {
  syscall(SYS_rt_sigaction, signal, &handling, nullptr, sizeof handling.mask);
}
#else
// Elsewhere the kernel's record is laid out otherwise: the C library's
// sigaction reads and puts back the handler, flags and mask, with only the
// C library's own return trampoline flag possibly added.
struct KernelHandling {
  void (*handler)(int);
  unsigned long flags;
  sigset_t mask;
};

bool ReadKernelHandling(int signal, KernelHandling& handling) {
  struct sigaction action {};
  if (sigaction(signal, nullptr, &action) != 0) {
    return false;
  }
  handling.handler = action.sa_handler;
  handling.flags = static_cast<unsigned long>(action.sa_flags);
  handling.mask = action.sa_mask;
  return true;
}

void PutKernelHandling(int signal, const KernelHandling& handling) {
  struct sigaction action {};
  action.sa_handler = handling.handler;
  action.sa_flags = static_cast<int>(handling.flags);
  action.sa_mask = handling.mask;
  sigaction(signal, &action, nullptr);
}
#endif

bool IsIgnored(const KernelHandling& handling) {
  return (handling.flags & SA_SIGINFO) == 0 && handling.handler == SIG_IGN;
}

bool IsByDefault(const KernelHandling& handling) {
  return (handling.flags & SA_SIGINFO) == 0 && handling.handler == SIG_DFL;
}

// One entry the handler removes. Entries are put at the front of the list,
// complete before they are published, and never changed afterwards; they are
// freed only once no handler can be reading them.
struct StopListEntry {
  int folder;
  std::string name;
  bool isFolder;
  StopListEntry* next;
};

// Who may touch the run's files: the run writing them, the run moving them
// into place (signals held), a handler removing them, a handler that removed
// them and passed the signal on to a handler that returned.
enum RunState : int { kNoRun, kWriting, kHolding, kRemoving, kStopped };
std::atomic<int> runState{kNoRun};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free state");
std::atomic<StopListEntry*> stopList{nullptr};
// The signals held while the files are moved into place, one bit each.
std::atomic<std::uint64_t> heldSignals{0};
static_assert(NSIG - 1 <= 64 && std::atomic<std::uint64_t>::is_always_lock_free, "one lock-free bit per signal");
std::atomic<int> stopSignal{0};
// The process that claimed the run: a child forked while the run lasts is
// not it, and its handlers touch nothing of the run.
std::atomic<pid_t> claimingProcess{0};
// The run's folders' entries a forked child forgot (ForgetRunInForkedChild):
// still reachable, never used.
std::atomic<StopListEntry*> forgottenList{nullptr};
// The handling of each signal before the run; read by the handler.
KernelHandling earlierHandling[NSIG];
bool installed[NSIG] = {};
// Serialises the run's own calls (claims, additions, release); never taken
// by the handler.
std::mutex claimLock;

std::uint64_t BitOf(int signal) { return std::uint64_t{1} << (signal - 1); }

// Whether the handling before the run ends the process: for every signal a
// run handles, the default one does.
bool EndsProcess(int signal) { return IsByDefault(earlierHandling[signal]); }

// Whether this process made the run's claim.
bool InClaimingProcess() { return getpid() == claimingProcess.load(); }

// How long a handler waits for another thread's removal of the run's files
// (a few system calls): longer only when that thread cannot go on.
constexpr std::int64_t kRemovalWaitNanoseconds = 1'000'000'000;

// Whether another thread still removes the run's files: false once they are
// removed or the wait has lasted until `deadline`.
bool AnotherThreadRemoves(std::int64_t deadline) {
  return runState.load() == kRemoving && MonotonicNanoseconds() < deadline;
}

// Hands `signal` to the handling that was there before the run: it acts once
// the handler that calls this returns (the signal is blocked until then).
// When that ends the process, what was held back from the standard error
// goes out first, and then, for a stop signal that ended the run (`stopped`),
// the line that says how.
void PassOn(int signal, const RunStopped* stopped = nullptr) {
  if (EndsProcess(signal)) {
    WriteOutHeldStandardError();
    if (stopped != nullptr) {
      SayHowTheRunStopped(signal, *stopped);
    }
  }
  PutKernelHandling(signal, earlierHandling[signal]);
  raise(signal);
}

void RemoveRunFiles() {
  for (const StopListEntry* entry = stopList.load(); entry != nullptr; entry = entry->next) {
    unlinkat(entry->folder, entry->name.c_str(), entry->isFolder ? AT_REMOVEDIR : 0);
  }
}

void HoldSignal(int signal) {
  const std::uint64_t bit = BitOf(signal);
  heldSignals.fetch_or(bit);
  // The run may have stopped holding before it could see the signal.
  if (runState.load() != kHolding && (heldSignals.fetch_and(~bit) & bit) != 0) {
    PassOn(signal);
  }
}

// Removes the run's files while the run writes them, as `signal` asks, and
// gives the state it found: the run's files removed (kStopped), being moved
// into place (kHolding), or no run (kNoRun). Another thread's removal is
// waited for a bounded time: no thread of this process removes them with
// signals free to interrupt it (RemoveRunFilesNow defers them), so this
// thread's own interrupted frame is never the one waited for.
int RemoveRunFilesFor(int signal) {
  const std::int64_t deadline = MonotonicNanoseconds() + kRemovalWaitNanoseconds;
  for (;;) {
    int state = runState.load();
    if (state == kRemoving) {
      if (AnotherThreadRemoves(deadline)) {
        continue;
      }
      return kStopped;
    }
    if (state != kWriting) {
      return state;
    }
    if (runState.compare_exchange_strong(state, kRemoving)) {
      RemoveRunFiles();
      stopSignal.store(signal);
      runState.store(kStopped);
      return kStopped;
    }
  }
}

void StopRun(int signal) {
  const int state = RemoveRunFilesFor(signal);
  if (state == kHolding) {
    HoldSignal(signal);
    return;
  }
  const RunStopped beforeKeeping = RunStopped::kBeforeKeeping;
  PassOn(signal, state == kStopped ? &beforeKeeping : nullptr);
}

void EndRunAtFault(int signal) {
  // A fault right after an allocation failed in this thread comes from a
  // library that went on with the null it was given (the HDF5 library does,
  // in several places): a program ends the run as memory exhaustion.
  EndIfThisThreadRanOutOfMemory();
  RemoveRunFilesFor(signal);
  PassOn(signal);
}

extern "C" void HandleRunSignal(int signal) {
  const int callersErrno = errno;
  if (!InClaimingProcess()) {
    // A child forked while the run lasted, before it forgot the run: the
    // signal acts as the caller's handling has it act.
    PutKernelHandling(signal, earlierHandling[signal]);
    raise(signal);
    errno = callersErrno;
    return;
  }
  // The run's writes to the standard error wait no longer for a reader.
  LimitStandardErrorWaits();
  if (IsFaultSignal(signal)) {
    EndRunAtFault(signal);
  } else {
    StopRun(signal);
  }
  errno = callersErrno;
}

// Puts back what the run replaced, where the run's handling is still in
// place: one the caller installed while the run lasted, or the caller's own
// that a stop passed on to, stays.
void RestoreEarlierHandling() {
  for (int signal = 1; signal < NSIG; ++signal) {
    KernelHandling now{};
    if (installed[signal] && ReadKernelHandling(signal, now) && (now.flags & SA_SIGINFO) == 0 &&
        now.handler == HandleRunSignal) {
      PutKernelHandling(signal, earlierHandling[signal]);
    }
    installed[signal] = false;
  }
}

}  // namespace

bool ClaimProcessForRun() {
  const std::lock_guard<std::mutex> held(claimLock);
  int state = kNoRun;
  if (!runState.compare_exchange_strong(state, kWriting)) {
    return false;
  }
  stopSignal.store(0);
  heldSignals.store(0);
  claimingProcess.store(getpid());
  struct sigaction handling {};
  handling.sa_handler = HandleRunSignal;
  handling.sa_mask = RunSignals();
  // A held signal must not fail a call of the run's own. On a thread with an
  // alternate signal stack (a Go runtime's, a virtual machine's) every
  // handler must run on it: its own stack may be too small.
  handling.sa_flags = SA_RESTART | SA_ONSTACK;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!IsRunSignal(signal) || !ReadKernelHandling(signal, earlierHandling[signal])) {
      continue;
    }
    const KernelHandling& earlier = earlierHandling[signal];
    installed[signal] = IsStopRequest(signal) ? !IsIgnored(earlier) : IsByDefault(earlier);
    if (installed[signal]) {
      sigaction(signal, &handling, nullptr);
    }
  }
  return true;
}

void RemoveOnStopSignal(int folder, std::string name, bool isFolder) {
  const std::lock_guard<std::mutex> held(claimLock);
  stopList.store(new StopListEntry{folder, std::move(name), isFolder, stopList.load()});
}

bool RemoveRunFilesNow() {
  // No handler of this thread may find the removal half done: it could not
  // wait for this frame.
  const SignalsDeferred untilRemoved;
  int state = kWriting;
  if (!InClaimingProcess() || !runState.compare_exchange_strong(state, kRemoving)) {
    return false;
  }
  RemoveRunFiles();
  runState.store(kStopped);
  return true;
}

bool HoldStopSignals() {
  int state = kWriting;
  return InClaimingProcess() && runState.compare_exchange_strong(state, kHolding);
}

bool ForgetRunInForkedChild() {
  if (runState.load() == kNoRun || InClaimingProcess()) {
    return false;
  }
  RestoreEarlierHandling();
  // The run's folders' descriptors, the one that holds the lock on a run's
  // folder among them: the lock stays the claiming process's alone.
  StopListEntry* const forgotten = stopList.exchange(nullptr);
  for (const StopListEntry* entry = forgotten; entry != nullptr; entry = entry->next) {
    if (entry->folder >= 0) {
      close(entry->folder);
    }
  }
  forgottenList.store(forgotten);
  heldSignals.store(0);
  stopSignal.store(0);
  runState.store(kNoRun);
  return true;
}

void ReleaseProcessFromRun(bool filesInPlace) {
  std::uint64_t held = 0;
  {
    const std::lock_guard<std::mutex> claim(claimLock);
    for (;;) {
      int state = runState.load();
      if (state == kNoRun) {
        return;
      }
      // A handler in another thread is removing the files: it ends the
      // process, or its signal's earlier handling returns and it is done.
      if (state == kRemoving) {
        sched_yield();
        continue;
      }
      if (runState.compare_exchange_strong(state, kNoRun)) {
        break;
      }
    }
    RestoreEarlierHandling();
    for (StopListEntry* entry = stopList.exchange(nullptr); entry != nullptr;) {
      StopListEntry* next = entry->next;
      delete entry;
      entry = next;
    }
    held = heldSignals.exchange(0);
  }
  // The caller's own handlers first: a signal handled by default ends the
  // process.
  const RunStopped how = filesInPlace ? RunStopped::kFilesInPlace : RunStopped::kFilesNotKept;
  for (const bool ending : {false, true}) {
    for (int signal = 1; signal < NSIG; ++signal) {
      if ((held & BitOf(signal)) != 0 && EndsProcess(signal) == ending) {
        if (ending) {
          WriteOutHeldStandardError();
          SayHowTheRunStopped(signal, how);
        }
        raise(signal);
      }
    }
  }
}

void SayHowTheRunStopped(int signal, RunStopped how) {
  static constexpr std::string_view kHow[] = {
      "before it kept its files: nothing was replaced, and nothing of the run is left.\n",
      "while it moved its files into place: it ended once all of them were in place.\n",
      "as it ended without keeping its files: the report above says what was replaced.\n"};
  // Built in place: a handler may not allocate.
  char line[512];
  std::size_t length = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t taken = std::min(text.size(), sizeof line - length);
    std::memcpy(line + length, text.data(), taken);
    length += taken;
  };
  char digits[12];
  std::size_t first = sizeof digits;
  for (unsigned rest = static_cast<unsigned>(signal); first == sizeof digits || rest > 0; rest /= 10) {
    digits[--first] = static_cast<char>('0' + rest % 10);
  }
  // The C library's own description, as strsignal gives it (which a handler
  // may not call); the real-time signals have none of their own.
  const char* description = sigdescr_np(signal);
  add("The run was stopped by signal ");
  add(std::string_view(digits + first, sizeof digits - first));
  add(" (");
  add(description != nullptr ? description : "Real-time signal");
  add(") ");
  add(kHow[static_cast<int>(how)]);
  WriteLineAfterHeldText(std::string_view(line, length));
}

int StopSignalOfRun() { return stopSignal.load(); }

void NoteStopSignal(int signal) { stopSignal.store(signal); }

}  // namespace qumo
