#include "foundation/deferred_signals.h"

#include <pthread.h>

namespace qumo {

SignalsDeferred::SignalsDeferred() {
  sigset_t deferred;
  sigfillset(&deferred);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&deferred, fault);
  }
  pthread_sigmask(SIG_BLOCK, &deferred, &earlier_);
}

SignalsDeferred::~SignalsDeferred() { pthread_sigmask(SIG_SETMASK, &earlier_, nullptr); }

}  // namespace qumo
