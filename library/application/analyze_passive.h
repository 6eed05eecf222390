// qumo::AnalyzePassive: the daily-life monitoring test, hours or days of
// sensors on both feet and/or both ankles, usually with a lumbar sensor. With
// gyroscope bias removal on, the whole recording is analysed: the sensors'
// timing statistics (details file), the gait bouts of the feet (their wear
// time, stillness, bouts and gait, with their step times handed on) and of
// the ankles (unless --skipAnkleGait), the ranges of motion on the feet's
// valid stride pairs, the heading-rate turns of every single turn with the
// feet's steps, and the lumbar turns with the steps inside them. A failed
// stage is written to both files and the last one is thrown at the end; a
// missing lumbar sensor fails the two turn stages without failing the test.
// A recording shorter than 120 s, or one with neither both feet nor both
// ankles, fails the test at once.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzePassive : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
