// How a program ends when memory runs out where its process cannot go on
// (foundation/memory_exhaustion.h): an allocation that failed inside the
// HDF5 library (hdf/hdf_memory_exhaustion.h), or a fault or the process's
// exit on a thread that ran out of memory. The run that holds the process is
// ended at once: its files are removed as a stop signal removes them
// (nothing is replaced), the report of memory exhaustion goes first to the
// standard error and what the run held back after it, and the process ends
// with the status of memory exhaustion, 48 (STD_EXCEPTION_CAUGHT). While the
// files are being moved into place, and outside a run, nothing of this acts:
// the run keeps its course (and a fault its own handling, stop_signals.h).
//
// Only the programs end so: they own their process, and carry the watch of
// the HDF5 library's allocators themselves (apps/exhaustion_ending/). A run
// that a host calls returns 48 instead, and the host's process goes on as
// the host makes it go on.
#pragma once

namespace qumo {

// Makes the calling process, a program's, end its run so from now on; the
// programs' own code calls it as it starts.
void EndRunsOnExhaustion() noexcept;

// For the run that has just claimed a program's process: makes the report,
// which a handler cannot (without the message's texts when memory runs out
// already).
void PrepareExhaustionReport() noexcept;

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
