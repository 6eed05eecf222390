// The finger tapping, finger to nose and heel to shin analysers: the general
// movement analysis (general_analyzer.h) reporting six of its per-segment
// features under codes of their own, with catalogue output paths at the
// wrists (finger tests) or the feet (heel to shin):
//   rotation-rate RMS, its low-band RMS, position RMS, its low-band RMS,
//   position peak frequency and position peak-to-average ratio,
// the values of the general codes 69, 70, 78, 79, 84 and 86. At any other
// location the metrics have no output path and reach only the details file.
// Both sides share the output paths, so a test over both writes the kept
// metrics of each side with WriteCombinedOutput afterwards.
#pragma once

#include "upper_limb/general_analyzer.h"

namespace qumo {

// Codes 51 to 56, "Measures/Finger Tapping/...".
class FingerTap : public GeneralAnalyzer {
 public:
  using GeneralAnalyzer::GeneralAnalyzer;
  void CalculateMetrics() override;
};

// Codes 57 to 62, "Measures/Finger to Nose/...".
class FingerToNose : public GeneralAnalyzer {
 public:
  using GeneralAnalyzer::GeneralAnalyzer;
  void CalculateMetrics() override;
};

// Codes 63 to 68, the heel to shin paths at Left Foot and Right Foot.
class HeelShin : public GeneralAnalyzer {
 public:
  using GeneralAnalyzer::GeneralAnalyzer;
  void CalculateMetrics() override;
};

}  // namespace qumo
