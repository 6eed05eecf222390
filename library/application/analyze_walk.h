// qumo::AnalyzeWalk: the walking test. The subject walks, turns and walks
// back with a sensor on each foot and optionally on the lumbar spine, the
// ankles, the wrists and other segments. One chain of analysers runs on the
// whole recording with gyroscope bias removal on: the lumbar orientation
// (into the details file), the foot gait, the ankle gait, the joint angles on
// request (-k) and the ranges of motion on the foot gait's valid stride
// pairs. A failed stage is written to both files and the test goes on; the
// last kept failure is thrown at the end. The ankle gait is optional here: its
// failure is written but not kept. A recording shorter than 5 s and an
// unknown joint-angle model fail the test at once. With -r the real-time gait
// engine replays the recording in place of the foot gait, and the later
// stages get no step times.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeWalk : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
