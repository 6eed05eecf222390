// The tremor band of a tremor test, estimated from the spectral bumps pooled
// over all its recordings: weighted by their power fractions, the bumps'
// frequencies from the last one whose cumulative weight lies below a quarter
// to the first one above three quarters, each widened by 0.75 Hz.
#pragma once

#include <vector>

#include "upper_limb/tremor_detector.h"

namespace qumo {

struct TremorBand {
  double lower = 3.5;   // Hz
  double upper = 12.0;  // Hz
};

// The band from `bumps` (any order), starting from `start`: an edge without
// a qualifying bump keeps its start value, and so do both edges when every
// power fraction is 0. Bumps whose frequency, power fraction or total power
// is not finite are left out, with one warning line in the log.
TremorBand EstimateTremorBand(const std::vector<TremorDetector::Bump>& bumps, TremorBand start = {});

}  // namespace qumo
