// qumo::AnalyzeTUG: the timed-up-and-go test. The subject stands up from a
// chair, walks, turns, walks back and sits down, with a sensor on the lumbar
// spine and, optionally, one on the sternum. The trial's start and end delays
// are stored; the heading-rate turn detector finds the turns (its metrics and
// the turn event are written); the postural transition analyser keeps the
// stand-up before the first turn and the sit-down after it and writes the
// transition metrics with "/Measures/TUG Duration"; the lumbar turn detector
// writes its turn results to both files (the turn event's last writer); with
// -k the joint angles are tracked. A failed stage is written to both files
// and the test goes on; the last kept failure is thrown at the end.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeTUG : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
