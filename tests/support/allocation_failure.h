// The global operator new of the test executables, replaced (all its forms:
// plain and array, nothrow, aligned) so that a test can count the
// allocations of the work it runs and make one of them fail as an exhausted
// allocator fails. The replacement lives in the executable, which exports it:
// the library, a shared library, resolves operator new to it like any other
// caller, so its allocations are counted and fail too.
//
// It does not reach memory taken with malloc: Armadillo's element storage
// (foundation/array_memory.h), HDF5's own buffers. Armadillo throws the same
// std::bad_alloc from its storage, so what lets the failure through is the
// same; HDF5's own failures are noted through its error stack, whose
// classification has tests of its own.
//
//   for (const std::uint64_t nth : AllocationsSpreadOver(work)) {
//     const FailingAllocation failing(nth);
//     EXPECT_THROW(work(), std::bad_alloc);
//     EXPECT_TRUE(failing.Failed());
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qumo::testing {

// The allocations through operator new the calling thread has made (failed
// ones included).
std::uint64_t AllocationCount();

// While it lasts, the `nth` allocation through operator new of the calling
// thread from now on (1: the next one) fails once, as one that finds no
// memory: the new-handler in place is called and the allocation tried again
// when it returns; without one, std::bad_alloc is thrown (nullptr from the
// nothrow forms). Its end disarms a failure that has not come. Other threads
// are never failed.
class FailingAllocation {
 public:
  explicit FailingAllocation(std::uint64_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the armed allocation has come and failed.
  bool Failed() const;
};

// The numbers, counted from the start of `work`, of the allocations at a
// quarter, a half and three quarters of those it makes through operator new
// on the calling thread: counted on its second run, the first having built
// what is built once (tables, caches).
std::vector<std::uint64_t> AllocationsSpreadOver(const std::function<void()>& work);

}  // namespace qumo::testing
