// qumo::AnalyzeSAW: the sway-and-walk test. The subject stands quietly for
// 30 s, then walks, turns and walks back, with sensors on both feet and the
// lumbar spine. The sway analyser runs on the window from 2 s to 28 s of the
// recording (a recording shorter than 30 s only gets a warning in both
// files); then, on the whole recording with gyroscope bias removal on: the
// heading-rate turns, the lumbar turns, the foot gait, the joint angles on
// request (-k), the ranges of motion on the valid stride pairs, a second
// turn detection with the steps (the first turn's start) and the postural
// adjustment before the first step, searched after the 30 s stance (its
// times count from there). Every failed stage is written to both
// files and the last one is thrown at the end; an unknown joint-angle model
// fails the test at once.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeSAW : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
