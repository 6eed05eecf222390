#include "application/stop_signal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "foundation/log.h"

namespace qumo {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kRoom = 64;
constexpr std::size_t kPathBytes = 4096;

// Read by the handler: a path is complete before the count covers it.
char gPaths[kRoom][kPathBytes];
volatile std::sig_atomic_t gCount = 0;

// What the process does with its temporary files: the handler and
// MoveIntoPlaceTogether each claim them, whichever comes first, in whichever
// thread the signal is handled.
enum FilesState : int { kWriting, kRemoving, kMoving };
std::atomic<int> gFilesState{kWriting};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");
// A stop signal that came while the files were being moved.
std::atomic<int> gHeldSignal{0};
bool gInstalled = false;
constexpr std::size_t kSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);
struct sigaction gEarlier[kSignalCount];
bool gHandled[kSignalCount] = {};

extern "C" void RemoveFilesAndStop(int signal) {
  int state = kWriting;
  if (!gFilesState.compare_exchange_strong(state, kRemoving)) {
    if (state == kMoving) {
      gHeldSignal.store(signal);
    }
    // Otherwise another thread is already removing the files and ends the
    // process.
    return;
  }
  for (std::sig_atomic_t i = 0; i < gCount; ++i) {
    unlink(gPaths[i]);
  }
  // Ends the process as the signal does by default once the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveOnStopSignal(const std::string& path) {
  for (std::sig_atomic_t i = 0; i < gCount; ++i) {
    if (path == gPaths[i]) {
      return;
    }
  }
  if (static_cast<std::size_t>(gCount) >= kRoom || path.size() >= kPathBytes) {
    QUMO_LOG_WARNING << "The temporary file '" << path << "' will not be removed if the run is stopped.";
    return;
  }
  std::memcpy(gPaths[gCount], path.c_str(), path.size() + 1);
  gCount = gCount + 1;
  if (!gInstalled) {
    struct sigaction action {};
    action.sa_handler = RemoveFilesAndStop;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
      sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t k = 0; k < kSignalCount; ++k) {
      // A signal the caller ignores (nohup, a shell's background job) stays
      // ignored.
      sigaction(kStopSignals[k], nullptr, &gEarlier[k]);
      gHandled[k] = gEarlier[k].sa_handler != SIG_IGN;
      if (gHandled[k]) {
        sigaction(kStopSignals[k], &action, nullptr);
      }
    }
    gInstalled = true;
  }
}

bool IsTemporaryFile(const std::string& path) {
  for (std::sig_atomic_t i = 0; i < gCount; ++i) {
    if (path == gPaths[i]) {
      return true;
    }
  }
  return false;
}

void ForgetStopSignalFiles() {
  if (gInstalled) {
    for (std::size_t k = 0; k < kSignalCount; ++k) {
      if (gHandled[k]) {
        sigaction(kStopSignals[k], &gEarlier[k], nullptr);
      }
    }
    gInstalled = false;
  }
  gCount = 0;
}

void RemoveTemporaryFiles() {
  for (std::sig_atomic_t i = 0; i < gCount; ++i) {
    unlink(gPaths[i]);
  }
  ForgetStopSignalFiles();
}

bool MoveIntoPlaceTogether(const std::function<bool()>& move) {
  int state = kWriting;
  if (!gFilesState.compare_exchange_strong(state, kMoving)) {
    // A stop signal is removing the files; the process ends with it.
    for (;;) {
      pause();
    }
  }
  const bool moved = move();
  ForgetStopSignalFiles();
  gFilesState.store(kWriting);
  if (const int held = gHeldSignal.exchange(0); held != 0) {
    std::raise(held);
  }
  return moved;
}

}  // namespace qumo
