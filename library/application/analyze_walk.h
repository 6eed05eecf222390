// qumo::AnalyzeWalk: the walking test. The subject walks, turns and walks
// back with a sensor on each foot and optionally on the lumbar spine, the
// ankles, the wrists and other segments. One chain of analysers runs on the
// whole recording with gyroscope bias removal on: every sensor's heading rate
// and the lumbar orientation (into the details file), the heading-rate turns
// (whose intervals the foot gait is told), the foot gait, the ankle gait, the
// arm coordination of each -x location over the valid strides, a second turn
// detection with the steps (which gives the first turn's start), the lumbar
// turns with their steps, the postural adjustment before the first step, the
// joint angles on request (-k) and the ranges of motion on the foot gait's
// valid stride pairs. A failed stage is written to both files and the test
// goes on; the last kept failure is thrown at the end. Not kept: a failed
// first turn detection (nothing written), the ankle gait and the postural
// adjustment (written only), and a missing lumbar sensor in the two turn
// stages. The coordination loop stops at its first failing location. A
// recording shorter than 5 s and an unknown joint-angle model fail the test
// at once. With -r the real-time gait engine replays the recording in place
// of the foot gait, and the later stages get no step times.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeWalk : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
