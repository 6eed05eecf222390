// qumo::AnalyzeJointAngles: the joint-angle test. It records the trial's
// duration less its start and end delays and tracks the angles of every
// joint with sensors on both segments, whether or not -k is given. The model
// named by -m is checked before anything is written.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeJointAngles : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
