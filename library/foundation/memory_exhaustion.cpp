#include "foundation/memory_exhaustion.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <ios>
#include <mutex>
#include <new>

namespace qumo {
namespace {

// Also read by a fault handler (EndIfThisThreadRanOutOfMemory), only in a
// process that ends on exhaustion: a program loads this code as it starts,
// so each thread's copy is in place before the thread runs.
thread_local std::uint64_t notedFailures = 0;

// The watches that last, and the new-handler in place before the first.
struct Watches {
  std::mutex lock;
  int lasting = 0;
};

Watches& LastingWatches() {
  static Watches watches;
  return watches;
}

// Read by the new-handler on any thread without the lock; set only while the
// lock is held.
std::atomic<std::new_handler> earlierHandler{nullptr};

// Memory held while a watch lasts and handed back at the first failed
// allocation, before std::bad_alloc leaves: the unwinding that follows runs
// destructors that allocate (a JSON tree's, whose destructor may not throw,
// and so would end the process), and the run still reports its failure.
constexpr std::size_t kReserveBytes = std::size_t{4} << 20;
std::atomic<void*> reserve{nullptr};

void HandBackReserve() noexcept { std::free(reserve.exchange(nullptr)); }

// Set once by a process the project owns whole; read by handlers.
std::atomic<ExhaustionEnding> ending{nullptr};
static_assert(std::atomic<ExhaustionEnding>::is_always_lock_free, "a fault handler reads the ending");

void NoteFailedAllocation() {
  HandBackReserve();
  const std::new_handler earlier = earlierHandler.load();
  if (earlier == nullptr) {
    NoteMemoryExhaustion();
    throw std::bad_alloc();
  }
  try {
    earlier();
  } catch (const std::bad_alloc&) {
    NoteMemoryExhaustion();
    throw;
  }
}

}  // namespace

void NoteMemoryExhaustion() noexcept { ++notedFailures; }

void NoteUnrecoverableMemoryExhaustion() noexcept {
  NoteMemoryExhaustion();
  HandBackReserve();
  if (const ExhaustionEnding end = ending.load(); end != nullptr) {
    end();
  }
}

void EndProcessOnExhaustion(ExhaustionEnding processEnding) noexcept {
  ending.store(processEnding);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit([] { EndIfThisThreadRanOutOfMemory(); }); });
}

bool ProcessEndsOnExhaustion() noexcept { return ending.load() != nullptr; }

void EndIfThisThreadRanOutOfMemory() noexcept {
  const ExhaustionEnding end = ending.load();
  if (end != nullptr && notedFailures != 0) {
    end();
  }
}

std::uint64_t MemoryExhaustionCount() noexcept { return notedFailures; }

void ThrowIfExhaustedSince(std::uint64_t countBefore) {
  if (notedFailures != countBefore) {
    throw std::bad_alloc();
  }
}

void ThrowIfStreamWentBad(const std::ios& stream) {
  if (stream.bad()) {
    throw std::bad_alloc();
  }
}

bool NoteIfMemoryExhaustion() noexcept {
  const std::exception_ptr handled = std::current_exception();
  if (!handled) {
    return false;
  }
  try {
    std::rethrow_exception(handled);
  } catch (const std::bad_alloc&) {
    NoteMemoryExhaustion();
    return true;
  } catch (...) {
  }
  return false;
}

void ForgetMemoryExhaustionWatchesInForkedChild() noexcept {
  // The child is single-threaded here: the lock another thread of the parent
  // may have held is not taken.
  Watches& watches = LastingWatches();
  if (watches.lasting > 0 && std::get_new_handler() == NoteFailedAllocation) {
    std::set_new_handler(earlierHandler.load());
  }
  watches.lasting = 0;
  earlierHandler = nullptr;
}

MemoryExhaustionWatch::MemoryExhaustionWatch() {
  Watches& watches = LastingWatches();
  const std::lock_guard<std::mutex> held(watches.lock);
  if (watches.lasting++ == 0) {
    reserve = std::malloc(kReserveBytes);
    earlierHandler = std::set_new_handler(NoteFailedAllocation);
  }
}

MemoryExhaustionWatch::~MemoryExhaustionWatch() {
  Watches& watches = LastingWatches();
  const std::lock_guard<std::mutex> held(watches.lock);
  if (--watches.lasting == 0) {
    // A handler the caller put in place meanwhile stays.
    if (std::get_new_handler() == NoteFailedAllocation) {
      std::set_new_handler(earlierHandler.load());
    }
    earlierHandler = nullptr;
    HandBackReserve();
  }
}

}  // namespace qumo
