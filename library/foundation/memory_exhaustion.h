// Memory exhaustion is a failure of the whole run, never of one bout,
// sequence, window or stage: no handler of the library turns std::bad_alloc
// into a message or goes on without it. Each thread counts the allocation
// failures it has met, so that a run can be refused as a whole also where the
// failure took another form on its way (the HDF5 library reports its own
// allocation failures as its exceptions) or could not be thrown at all (a
// call whose contract reports failures by its result, a log line).
//
//   const MemoryExhaustionWatch watch;  // one per run
//   const std::uint64_t before = MemoryExhaustionCount();
//   ... the run ...
//   if (MemoryExhaustionCount() != before) { /* refuse the run whole */ }
#pragma once

#include <cstdint>
#include <iosfwd>

namespace qumo {

// Notes that an allocation failed in the calling thread.
void NoteMemoryExhaustion() noexcept;

// How many allocation failures the calling thread has noted: a run is
// charged only with its own thread's failures.
std::uint64_t MemoryExhaustionCount() noexcept;

// Throws std::bad_alloc when the calling thread has noted an allocation
// failure since its count was `countBefore`. Called first in a handler that
// turns a failure of another kind into a message or drops it (an HDF5
// exception): after an allocation failure, that failure is the exhaustion's,
// not the data's.
void ThrowIfExhaustedSince(std::uint64_t countBefore);

// For a handler whose contract forbids throwing (it reports failures by its
// result): notes the exception being handled when it is std::bad_alloc, and
// says whether it was. False outside a handler.
bool NoteIfMemoryExhaustion() noexcept;

// Notes an allocation failure after which the process cannot be trusted to
// go on: one inside a library that such a failure leaves with damaged state
// and heap blocks (the HDF5 library, hdf/hdf_memory_exhaustion.h). The
// watches' reserve is handed back, and a process that ends on exhaustion
// (EndProcessOnExhaustion) is ended before anything uses the damaged state;
// in any other process (a host's) the failure is only noted, and the caller
// goes on as after any other.
void NoteUnrecoverableMemoryExhaustion() noexcept;

// How a process the project owns whole (a program, the input-check helper)
// ends when memory runs out where it cannot go on: it ends the process, or
// returns when there is nothing it may end at that moment.
using ExhaustionEnding = void (*)() noexcept;

// Makes the calling process end by `ending` from now on: at an exhaustion
// after which it cannot go on, and at a fault (EndIfThisThreadRanOutOfMemory)
// or at the exit of the process (a library that ends the process itself after
// an allocation failed) on a thread that has noted an allocation failure. A
// program's own code calls it once, at its start; the library never does: a
// host's process ends as the host makes it end.
void EndProcessOnExhaustion(ExhaustionEnding ending) noexcept;
bool ProcessEndsOnExhaustion() noexcept;

// Calls the process's ending when the calling thread has noted an allocation
// failure: a fault after one comes from a library that went on with the null
// it was given. Nothing happens in a process without an ending, nor on a
// thread that has noted none. Async-signal-safe.
void EndIfThisThreadRanOutOfMemory() noexcept;

// A stream swallows a std::bad_alloc raised inside it and only goes bad
// (badbit): a parser of a text held in memory calls this once it has read
// it, so that a text cut short where memory ran out is never taken for the
// whole (a table parsed once for the process would stay short for good).
// Throws std::bad_alloc when `stream` went bad.
void ThrowIfStreamWentBad(const std::ios& stream);

// For a child forked while watches lasted (a run's fork handler): the
// new-handler that was there before the first watch is back, and no watch
// lasts in the child.
void ForgetMemoryExhaustionWatchesInForkedChild() noexcept;

// One per run. While it lasts, a failed operator new is noted in the failing
// thread before std::bad_alloc is thrown (a new-handler does it); when the
// last watch ends, the new-handler that was there before the first comes
// back. A new-handler of the caller's, in place when the first watch began,
// is called instead and decides: when it returns (it freed memory, say),
// operator new tries again; the std::bad_alloc it throws is noted. Watches
// may overlap, on one thread or several. The watches also hold a few MiB in
// reserve, handed back at the first failed operator new before anything is
// thrown, so that the unwinding and the report of the failure find memory.
class MemoryExhaustionWatch {
 public:
  MemoryExhaustionWatch();
  ~MemoryExhaustionWatch();
  MemoryExhaustionWatch(const MemoryExhaustionWatch&) = delete;
  MemoryExhaustionWatch& operator=(const MemoryExhaustionWatch&) = delete;
};

}  // namespace qumo
