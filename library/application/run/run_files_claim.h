// The process held for one run (RunFiles, run_files.h): released when the
// run ends, also when its set-up fails half-way.
#pragma once

#include "application/run/run_files.h"

namespace qumo {

class RunFiles::Claim {
 public:
  // Claims the process (stop_signals.h) unless another run holds it. A child
  // forked while the claim lasts forgets it: its fork handler gives the
  // caller back what the run took over (the signals' handling, the standard
  // error, the new-handler) and leaves the run's folders alone.
  Claim();
  ~Claim() { Release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool Owned() const { return owned_; }
  // `filesInPlace`: whether the run's files are in place, for a signal held
  // meanwhile that then ends the process (ReleaseProcessFromRun).
  void Release(bool filesInPlace = false);

 private:
  bool owned_;
};

}  // namespace qumo
