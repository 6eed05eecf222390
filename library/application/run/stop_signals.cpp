#include "application/run/stop_signals.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "application/run/held_standard_error.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/signal_kinds.h"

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

// Hands `signal` to the handling that was there before the run: it acts once
// the handler that calls this returns (the signal is blocked until then).
// The process may not live on: what was held back from the standard error
// goes out first.
void PassOn(int signal) {
  if (EndsProcess(signal)) {
    WriteOutHeldStandardError();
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

void StopRun(int signal) {
  for (;;) {
    int state = runState.load();
    if (state == kRemoving) {
      // Another thread's handler removes the files: its end decides.
      continue;
    }
    if (state == kHolding) {
      HoldSignal(signal);
      return;
    }
    if (state == kWriting) {
      if (!runState.compare_exchange_strong(state, kRemoving)) {
        continue;
      }
      RemoveRunFiles();
      stopSignal.store(signal);
      runState.store(kStopped);
    }
    PassOn(signal);
    return;
  }
}

void EndRunAtFault(int signal) {
  // A fault right after an allocation failed in this thread comes from a
  // library that went on with the null it was given (the HDF5 library does,
  // in several places): a program ends the run as memory exhaustion.
  EndIfThisThreadRanOutOfMemory();
  int state = runState.load();
  while (state == kRemoving || (state == kWriting && !runState.compare_exchange_strong(state, kRemoving))) {
    state = runState.load();
  }
  if (state == kWriting) {
    RemoveRunFiles();
    stopSignal.store(signal);
    runState.store(kStopped);
  }
  PassOn(signal);
}

extern "C" void HandleRunSignal(int signal) {
  const int callersErrno = errno;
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
  int state = kWriting;
  if (!runState.compare_exchange_strong(state, kRemoving)) {
    return false;
  }
  RemoveRunFiles();
  runState.store(kStopped);
  return true;
}

bool HoldStopSignals() {
  int state = kWriting;
  return runState.compare_exchange_strong(state, kHolding);
}

void ReleaseProcessFromRun() {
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
  for (const bool ending : {false, true}) {
    for (int signal = 1; signal < NSIG; ++signal) {
      if ((held & BitOf(signal)) != 0 && EndsProcess(signal) == ending) {
        if (ending) {
          WriteOutHeldStandardError();
        }
        raise(signal);
      }
    }
  }
}

int StopSignalOfRun() { return stopSignal.load(); }

void NoteStopSignal(int signal) { stopSignal.store(signal); }

}  // namespace qumo
