#include "application/guarded_write.h"

#include "foundation/log.h"

namespace qumo {

void WriteGuarded(const std::function<void()>& write) {
  try {
    write();
  } catch (...) {
    QUMO_LOG_ERROR << "The failure could not be recorded completely in the output and details files.";
  }
}

}  // namespace qumo
