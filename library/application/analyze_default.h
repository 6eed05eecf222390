// qumo::AnalyzeDefault: the analysis of a recording that no clinical test
// claims. It records the trial's duration less its start and end delays and,
// with -k, tracks the joint angles.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeDefault : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
