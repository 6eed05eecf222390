// The allocators of the test executables, replaced so that a test can count
// the allocations of the work it runs and make one of them fail as an
// exhausted allocator fails: the global operator new (all its forms: plain
// and array, nothrow, aligned) and Armadillo's element storage
// (qumo::AcquireArrayMemory, foundation/array_memory.h). The replacements
// live in the executable, which exports them: the library, a shared library,
// calls both through its procedure linkage table and so reaches them like
// any other caller. Armadillo then throws its own std::bad_alloc, as it does
// when the storage finds no memory (the replacement does not note it as the
// library's storage does).
//
// Memory the HDF5 library takes for itself with malloc is not reached here:
// the programs run by the application tests reach it with the allocators of
// tests/support/preload/failing_allocation.cpp preloaded, and a test process
// under an address-space limit does (support/address_space_limit.h).
//
//   EXPECT_EQ(FailuresNotLetThrough(work, AllocationsSpreadOver(work)), std::vector<std::uint64_t>{});
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qumo::testing {

// The allocations through operator new and Armadillo's storage the calling
// thread has made (failed ones included).
std::uint64_t AllocationCount();

// While it lasts, the `nth` allocation of the calling thread from now on (1:
// the next one) fails once, as one that finds no memory. For operator new
// the new-handler in place is called and the allocation tried again when it
// returns; without one, std::bad_alloc is thrown (nullptr from the nothrow
// forms). Armadillo's storage answers nullptr. Its end disarms a failure
// that has not come. Other threads are never failed.
class FailingAllocation {
 public:
  explicit FailingAllocation(std::uint64_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the armed allocation has come and failed.
  bool Failed() const;
};

// One allocation failing inside a piece of a larger work (one bout's
// pipeline within the detection over a day), at a share of the allocations
// the piece made when last run unarmed.
class FailingWithin {
 public:
  // Runs `piece`: unarmed, counting its allocations; armed, with the
  // allocation at the armed share of the last count failing, which disarms.
  void Run(const std::function<void()>& piece);
  // Arms the next run of the piece at `share` (0 to 1) of its count.
  void Arm(double share);
  // The allocations of the last unarmed run.
  std::uint64_t Count() const { return count_; }
  // Whether the last armed run's allocation failed.
  bool Failed() const { return failed_; }

 private:
  std::uint64_t count_ = 0;
  double share_ = 0.0;
  bool armed_ = false;
  bool failed_ = false;
};

// The allocations `work` makes on the calling thread, counted on its second
// run: the first builds what is built once (tables, caches).
std::uint64_t AllocationsOf(const std::function<void()>& work);

// The numbers, counted from the start of `work`, of the allocations at a
// quarter, a half and three quarters of AllocationsOf(work).
std::vector<std::uint64_t> AllocationsSpreadOver(const std::function<void()>& work);

// The number, counted from the start of `work`, of its first allocation of
// exactly `bytes` bytes on its second run (0 when it makes none): a block of
// a size only one step of the work asks for, such as the array a data set
// of known dimensions is read into, marks that step among many others.
std::uint64_t FirstAllocationOfSize(const std::function<void()>& work, std::size_t bytes);

// Every allocation of `work`, 1 to AllocationsOf(work): for short work whose
// guarded part is a small share of it.
std::vector<std::uint64_t> EveryAllocationOf(const std::function<void()>& work);

// Runs `work` once for each of `nths`, with that allocation failing, under a
// qumo::MemoryExhaustionWatch as a run is, and gives those whose failure did
// not leave `work` as std::bad_alloc: it returned or threw something else (or
// never came to the allocation).
std::vector<std::uint64_t> FailuresNotLetThrough(const std::function<void()>& work,
                                                 const std::vector<std::uint64_t>& nths);

}  // namespace qumo::testing
