/*
 * Turns exceptions thrown while a failure is being recorded into notes, and tells whether a write
 * failure was noted before.
 */
#include "application/run/guarded_write.h"

#include <new>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {

void WriteGuarded(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::bad_alloc&) {
    // Taken apart from other exceptions, since logging and building a reason text may themselves
    // need memory.
    NoteMemoryExhaustion();
  } catch (...) {
    QUMO_LOG_ERROR << "The failure could not be recorded completely in the output and details files.";
    NoteUnrecordedFailure("the failure could not be recorded completely in the output and details files");
  }
}

void NoteUnrecordedFailure(const std::string& reason) {
  try {
    hdf::NoteUnnamedWriteFailure(reason);
  } catch (const std::bad_alloc&) {
    NoteMemoryExhaustion();
  }
}

bool FailureFollowsRefusedWrite() {
  // Asks only whether a write failed at all, not whether the failure at hand came from it.
  if (!hdf::AnyWriteFailure()) {
    return false;
  }
  QUMO_LOG_ERROR << "The run ended after a write to one of its files was refused.";
  return true;
}

}  // namespace qumo
