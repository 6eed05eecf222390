/*
 * Blocks signals for one thread from construction to destruction, saving the mask it replaces so
 * that nested objects restore correctly in reverse order.
 */
#include "foundation/deferred_signals.h"

#include <pthread.h>

#include "foundation/signal_kinds.h"

namespace qumo {

SignalsDeferred::SignalsDeferred() {
  sigset_t deferred;
  sigfillset(&deferred);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (IsFaultSignal(signal)) {
      sigdelset(&deferred, signal);
    }
  }
  pthread_sigmask(SIG_BLOCK, &deferred, &earlier_);
}

SignalsDeferred::~SignalsDeferred() { pthread_sigmask(SIG_SETMASK, &earlier_, nullptr); }

}  // namespace qumo
