// One write of a failure's traces into the output or details file (a
// message, a note, the error status): one that fails, on a full disk say,
// must neither keep the others from being made nor replace the status being
// reported, so it is only logged. What could not be written keeps the run's
// files out in the end (run_files.h). A write that runs out of memory is
// noted as memory exhaustion instead (foundation/memory_exhaustion.h), which
// refuses the run whole.
#pragma once

#include <functional>

namespace qumo {

void WriteGuarded(const std::function<void()>& write);

// Whether the failure being handled followed from a refused write
// (hdf_write_failures.h), which is then logged: the run keeps none of its
// files, and its report of them, first on the standard error, says why, so a
// handler of an unexpected failure prints nothing that asks to investigate.
bool FailureFollowsRefusedWrite();

}  // namespace qumo
