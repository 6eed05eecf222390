#include "support/allocation_failure.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "foundation/array_memory.h"
#include "foundation/memory_exhaustion.h"

#include "support/replaced_operator_new.h"

namespace {

// Plain data only: operator new runs before any constructor of the thread's
// objects could.
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t failingAllocation = 0;  // 0: none armed
thread_local bool armedFailed = false;
thread_local std::size_t soughtBytes = 0;      // 0: none sought
thread_local std::uint64_t firstOfSought = 0;  // 0: not seen yet

// Counts one allocation; true when it is the armed one, which then fails.
bool CountedAllocationFails(std::size_t bytes) {
  ++allocations;
  if (bytes == soughtBytes && firstOfSought == 0) {
    firstOfSought = allocations;
  }
  if (allocations != failingAllocation) {
    return false;
  }
  failingAllocation = 0;
  armedFailed = true;
  return true;
}

}  // namespace

namespace qumo {

// Armadillo's element storage, interposed as operator new is: counted, and
// when armed answering as storage that found no memory (Armadillo then
// throws its std::bad_alloc); otherwise the library's own.
void* AcquireArrayMemory(std::size_t bytes) noexcept {
  if (CountedAllocationFails(bytes)) {
    return nullptr;
  }
  using Acquire = void* (*)(std::size_t);
  static const Acquire library = reinterpret_cast<Acquire>(dlsym(RTLD_NEXT, "_ZN4qumo18AcquireArrayMemoryEm"));
  return library(bytes);
}

}  // namespace qumo

namespace qumo::testing {

// operator new's blocks (support/replaced_operator_new.h): counted, the
// armed allocation standing for one that found no memory.
void* TakeBlockForNew(std::size_t bytes, std::size_t alignment) noexcept {
  if (CountedAllocationFails(bytes)) {
    return nullptr;
  }
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return std::malloc(bytes);
  }
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, bytes) == 0 ? memory : nullptr;
}

std::uint64_t AllocationCount() { return allocations; }

FailingAllocation::FailingAllocation(std::uint64_t nth) {
  armedFailed = false;
  failingAllocation = nth == 0 ? 0 : allocations + nth;
}

FailingAllocation::~FailingAllocation() { failingAllocation = 0; }

bool FailingAllocation::Failed() const { return armedFailed; }

void FailingWithin::Run(const std::function<void()>& piece) {
  if (!armed_) {
    const std::uint64_t before = allocations;
    piece();
    count_ = allocations - before;
    return;
  }
  armed_ = false;
  const FailingAllocation failing(static_cast<std::uint64_t>(share_ * static_cast<double>(count_)) + 1);
  try {
    piece();
  } catch (...) {
    failed_ = failing.Failed();
    throw;
  }
  failed_ = failing.Failed();
}

void FailingWithin::Arm(double share) {
  share_ = share;
  armed_ = true;
  failed_ = false;
}

std::uint64_t AllocationsOf(const std::function<void()>& work) {
  work();
  const std::uint64_t before = allocations;
  work();
  return allocations - before;
}

std::vector<std::uint64_t> AllocationsSpreadOver(const std::function<void()>& work) {
  const std::uint64_t made = AllocationsOf(work);
  return {made / 4 + 1, made / 2 + 1, 3 * made / 4 + 1};
}

std::uint64_t FirstAllocationOfSize(const std::function<void()>& work, std::size_t bytes) {
  work();
  const std::uint64_t before = allocations;
  soughtBytes = bytes;
  firstOfSought = 0;
  try {
    work();
  } catch (...) {
    soughtBytes = 0;
    throw;
  }
  soughtBytes = 0;
  return firstOfSought == 0 ? 0 : firstOfSought - before;
}

std::vector<std::uint64_t> EveryAllocationOf(const std::function<void()>& work) {
  std::vector<std::uint64_t> every(AllocationsOf(work));
  for (std::size_t i = 0; i < every.size(); ++i) {
    every[i] = i + 1;
  }
  return every;
}

std::vector<std::uint64_t> FailuresNotLetThrough(const std::function<void()>& work,
                                                 const std::vector<std::uint64_t>& nths) {
  const MemoryExhaustionWatch watch;
  std::vector<std::uint64_t> lost;
  for (const std::uint64_t nth : nths) {
    bool through = false;
    {
      const FailingAllocation failing(nth);
      try {
        work();
      } catch (const std::bad_alloc&) {
        through = failing.Failed();
      } catch (...) {
      }
    }
    if (!through) {
      lost.push_back(nth);
    }
  }
  return lost;
}

}  // namespace qumo::testing
