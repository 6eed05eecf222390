// Signals that wait while a short step completes: what a run makes on disk
// and then registers for removal (a folder, a file) must never be left
// behind by a stop signal that comes between the two.
//
//   {
//     const SignalsDeferred deferred;
//     mkdirat(...);
//     RemoveOnStopSignal(...);
//   }  // a signal that came meanwhile acts here
#pragma once

#include <signal.h>

namespace qumo {

// While it lasts, every signal of the calling thread but the faults (which
// cannot wait) is blocked; the thread's earlier mask is back at its end. A
// signal sent to the whole process may still reach another thread of a
// caller that has threads.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t earlier_;
};

}  // namespace qumo
