// One write of a failure's traces into the output or details file (a
// message, a note, the error status): one that fails, on a full disk say,
// must neither keep the others from being made nor replace the status being
// reported, so it is passed over. But files that lack the record of why the
// run failed must not be kept: the failed write is logged and makes the run
// keep none of its files (NoteUnrecordedFailure). A write that runs out of
// memory is noted as memory exhaustion instead (foundation/memory_exhaustion.h),
// which refuses the run whole.
#pragma once

#include <functional>
#include <string>

namespace qumo {

void WriteGuarded(const std::function<void()>& write);

// A failure of the run that its files cannot record (their writer failed,
// or what ended the run cannot be said): noted as a write of the run that
// failed (hdf_write_failures.h), so that the run keeps none of its files and
// its report says `reason`.
void NoteUnrecordedFailure(const std::string& reason);

// Whether the failure being handled followed from a refused write
// (hdf_write_failures.h), which is then logged: the run keeps none of its
// files, and its report of them, first on the standard error, says why, so a
// handler of an unexpected failure prints nothing that asks to investigate.
bool FailureFollowsRefusedWrite();

}  // namespace qumo
