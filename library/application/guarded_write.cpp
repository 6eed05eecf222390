/*
 * Keeps failed writes from becoming exceptions: they end as log lines or a yes-or-no answer.
 */
#include "application/guarded_write.h"

#include "foundation/log.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {

void WriteGuarded(const std::function<void()>& write) {
  // An empty `write` throws std::bad_function_call, which is caught here too.
  try {
    write();
  } catch (...) {
    QUMO_LOG_ERROR << "The failure could not be recorded completely in the output and details files.";
  }
}

bool FailureFollowsRefusedWrite() {
  if (!hdf::AnyWriteFailure()) {
    return false;
  }
  QUMO_LOG_ERROR << "The run ended after a write to one of its files was refused.";
  return true;
}

}  // namespace qumo
