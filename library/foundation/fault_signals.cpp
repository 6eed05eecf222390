/*
 * Tests the number against a fixed list, so any other value gives false.
 */
#include "foundation/fault_signals.h"

#include <signal.h>

namespace qumo {

bool IsFaultSignal(int signal) {
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    if (fault == signal) {
      return true;
    }
  }
  return false;
}

}  // namespace qumo
