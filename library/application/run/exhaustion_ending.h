// Memory that runs out where the process cannot safely go on ends the run at
// once: its files are removed as a stop signal removes them (nothing is
// replaced), the report of memory exhaustion goes first to the standard
// error and what the run held back after it, and the process ends with the
// status of memory exhaustion, 48 (STD_EXCEPTION_CAUGHT). Those places are:
// - an allocation that failed inside the HDF5 library, seen as it fails (its
//   allocators are watched, hdf/hdf_library_allocations.cpp) or when the
//   failed call returns (hdf_write_failures.h): its failure paths lose
//   blocks, free some twice, write into blocks they freed and leave
//   half-made state, so that going on may crash, write damage into a file
//   or end the process from inside the library;
// - a fault (SEGV, BUS, ABRT, ...) right after an allocation failed in the
//   faulting thread (errno says ENOMEM): a library went on with the null it
//   was given (the HDF5 library does, in several places);
// - the process ending through exit in the middle of the run right after an
//   allocation failed: the HDF5 library calls exit(-1) where it cannot
//   register an identifier.
// While the files are being moved into place nothing of this acts: the run
// keeps its course (and a fault its own handling, stop_signals.h).
#pragma once

namespace qumo {

// For the run that has just claimed the process: makes the report (which
// a handler cannot; without the message's texts when memory runs out
// already) and puts the ending in place, until TakeAwayExhaustionEnding.
void PutExhaustionEndingInPlace() noexcept;
void TakeAwayExhaustionEnding() noexcept;

// While the ending is in place: writes the report and then what the run
// held back to the standard error and ends the process with 48; for a
// caller that has removed the run's files (stop_signals.h). Returns when no
// ending is in place. Async-signal-safe.
void EndProcessOutOfMemory() noexcept;

// Memory ran out before a run held the process (the libraries loading, the
// command line being read, the run's set-up): writes the report of memory
// exhaustion to the standard error, a shorter one when even that finds no
// memory or the library has not set itself up yet. Nothing was made yet, so
// nothing was replaced.
void ReportExhaustionBeforeTheRun() noexcept;

// The shorter report of that kind, which configures no message: for memory
// that ran out while the process was still loading its libraries, before
// this one had set itself up. Async-signal-safe.
void ReportExhaustionWhileLoading() noexcept;

}  // namespace qumo
