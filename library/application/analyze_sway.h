// qumo::AnalyzeSway: the quiet-standing (postural sway) test. The trunk
// sensors (Lumbar Spine and Sternum, those present, or the -x locations) are
// analysed by the sway analyser on the trial, the recording between the
// start and end delays (-s, -e), with gyroscope bias removal on; the joint
// angles run first on request (-k). A failed analysis is written to both
// files and thrown at the end; delays out of range, an invalid location code
// and an unknown joint-angle model fail the test at once.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeSway : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
