// The four general-movement tests: each analyses the -x locations (every
// location of the recording without -x) in ascending order with one general
// movement analyser of its kind, after switching gyroscope bias removal on. A
// location that fails is written to both files and the next one still runs;
// the last failure is thrown at the end. The analysers of the wrists (finger
// tests) or the feet (heel to shin) share their catalogue output paths, so
// after the loop every completed location's metrics are written there
// together, each row with its "locations" and "codes" entry.
//
// - AnalyzeFingerTap: FingerTap, codes 51 to 56 at "Measures/Finger Tapping/...".
// - AnalyzeFingerToNose: FingerToNose, codes 57 to 62 at "Measures/Finger to Nose/...".
// - AnalyzeHeelShin: HeelShin, codes 63 to 68 at the heel to shin paths.
// - AnalyzeGeneral: GeneralAnalyzer, codes 69 to 86 in the details file only;
//   it also copies the sensor data to the details file and, with a details
//   file and the Lumbar Spine among the locations, the lumbar orientation.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeFingerTap : public Application {
 public:
  void Analyze() override;
};

class AnalyzeFingerToNose : public Application {
 public:
  void Analyze() override;
};

class AnalyzeHeelShin : public Application {
 public:
  void Analyze() override;
};

class AnalyzeGeneral : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
