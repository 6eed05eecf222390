// qumo::Analyze360Turn: the 360-degree turn test. The subject turns on the
// spot with a sensor on the lumbar spine. With gyroscope bias removal on, the
// lumbar orientation goes to the details file, the lumbar turn detector
// writes its turns to both files, and the joint angles run on request (-k).
// A failed stage is written to both files and thrown at the end; a recording
// in which no turn is found fails with NO_TURNS_DETECTED, since a trial
// without its turn measured nothing. An unknown joint-angle model fails the
// test at once.
#pragma once

#include "application/application.h"

namespace qumo {

class Analyze360Turn : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
