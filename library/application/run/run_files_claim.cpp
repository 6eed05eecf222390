#include "application/run/run_files_claim.h"

#include <pthread.h>

#include <mutex>

#include "application/run/exhaustion_ending.h"
#include "application/run/held_standard_error.h"
#include "application/run/standard_error_filter.h"
#include "application/run/stop_signals.h"
#include "foundation/memory_exhaustion.h"

namespace qumo {
namespace {

// A child forked (without exec) while a run lasts is the caller's, not the
// run's: it holds no run, and what the run took over of the process is the
// caller's again in it.
void ForgetTheRunInAForkedChild() {
  if (ForgetRunInForkedChild()) {
    ForgetHeldTextInForkedChild();
    ForgetStandardErrorFilterInForkedChild();
    ForgetMemoryExhaustionWatchesInForkedChild();
  }
}

}  // namespace

RunFiles::Claim::Claim() : owned_(ClaimProcessForRun()) {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, ForgetTheRunInAForkedChild); });
  if (owned_ && ProcessEndsOnExhaustion()) {
    PrepareExhaustionReport();
  }
}

void RunFiles::Claim::Release(bool filesInPlace) {
  if (owned_) {
    owned_ = false;
    ReleaseProcessFromRun(filesInPlace);
  }
}

}  // namespace qumo
