// The process held for one run (RunFiles, run_files.h): released when the
// run ends, also when its set-up fails half-way.
#pragma once

#include "application/run/run_files.h"

namespace qumo {

class RunFiles::Claim {
 public:
  // Claims the process (stop_signals.h) unless another run holds it.
  Claim();
  ~Claim() { Release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool Owned() const { return owned_; }
  void Release();

 private:
  bool owned_;
};

}  // namespace qumo
