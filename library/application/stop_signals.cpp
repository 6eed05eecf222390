#include "application/stop_signals.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace qumo {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

// One file the handler removes. Entries are put at the front of the list,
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
std::atomic<int> heldSignal{0};
std::atomic<int> stopSignal{0};
// The handling of each stop signal before the run; read by the handler.
struct sigaction earlierHandling[kSignalCount];
bool installed[kSignalCount] = {};
// Serialises the run's own calls (claims, additions, release); never taken
// by the handler.
std::mutex claimLock;

std::size_t IndexOf(int signal) {
  std::size_t k = 0;
  while (k + 1 < kSignalCount && kStopSignals[k] != signal) {
    ++k;
  }
  return k;
}

// Hands `signal` to the handling that was there before the run: it acts once
// the handler that calls this returns (the signal is blocked until then).
void PassOn(int signal) {
  sigaction(signal, &earlierHandling[IndexOf(signal)], nullptr);
  raise(signal);
}

extern "C" void RemoveRunFilesAndPassOn(int signal) {
  int state = kWriting;
  if (runState.compare_exchange_strong(state, kRemoving)) {
    for (const StopListEntry* entry = stopList.load(); entry != nullptr; entry = entry->next) {
      unlinkat(entry->folder, entry->name.c_str(), entry->isFolder ? AT_REMOVEDIR : 0);
    }
    stopSignal.store(signal);
    runState.store(kStopped);
    PassOn(signal);
    return;
  }
  if (state == kHolding) {
    heldSignal.store(signal);
    // The run may have stopped holding before it could see the signal.
    if (runState.load() != kHolding && heldSignal.exchange(0) != 0) {
      PassOn(signal);
    }
    return;
  }
  if (state == kRemoving) {
    // Another thread is removing the files and passes its signal on.
    return;
  }
  PassOn(signal);
}

void RestoreEarlierHandling() {
  for (std::size_t k = 0; k < kSignalCount; ++k) {
    if (installed[k]) {
      sigaction(kStopSignals[k], &earlierHandling[k], nullptr);
      installed[k] = false;
    }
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
  heldSignal.store(0);
  struct sigaction handling {};
  handling.sa_handler = RemoveRunFilesAndPassOn;
  sigemptyset(&handling.sa_mask);
  for (int signal : kStopSignals) {
    sigaddset(&handling.sa_mask, signal);
  }
  for (std::size_t k = 0; k < kSignalCount; ++k) {
    sigaction(kStopSignals[k], nullptr, &earlierHandling[k]);
    installed[k] = earlierHandling[k].sa_handler != SIG_IGN;
    if (installed[k]) {
      sigaction(kStopSignals[k], &handling, nullptr);
    }
  }
  return true;
}

void RemoveOnStopSignal(int folder, std::string name, bool isFolder) {
  const std::lock_guard<std::mutex> held(claimLock);
  stopList.store(new StopListEntry{folder, std::move(name), isFolder, stopList.load()});
}

bool HoldStopSignals() {
  int state = kWriting;
  return runState.compare_exchange_strong(state, kHolding);
}

void ReleaseProcessFromRun() {
  const std::lock_guard<std::mutex> held(claimLock);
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
  if (const int signal = heldSignal.exchange(0); signal != 0) {
    raise(signal);
  }
}

int StopSignalOfRun() { return stopSignal.load(); }

void NoteStopSignal(int signal) { stopSignal.store(signal); }

bool IsStopSignal(int signal) {
  for (int stop : kStopSignals) {
    if (stop == signal) {
      return true;
    }
  }
  return false;
}

}  // namespace qumo
