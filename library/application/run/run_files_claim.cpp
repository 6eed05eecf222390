#include "application/run/run_files_claim.h"

#include "application/run/exhaustion_ending.h"
#include "application/run/stop_signals.h"
#include "foundation/memory_exhaustion.h"

namespace qumo {

RunFiles::Claim::Claim() : owned_(ClaimProcessForRun()) {
  if (owned_ && ProcessEndsOnExhaustion()) {
    PrepareExhaustionReport();
  }
}

void RunFiles::Claim::Release() {
  if (owned_) {
    owned_ = false;
    ReleaseProcessFromRun();
  }
}

}  // namespace qumo
