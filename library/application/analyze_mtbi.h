// qumo::AnalyzeMTBI: the head-movement test, used after a suspected mild
// traumatic brain injury. The subject nods (-v) or turns (-z) the head with
// sensors on the forehead and the sternum, optionally on the lumbar spine and
// both feet. The joint angles are tracked first (the model named by -m; an
// unknown one fails the test at once), the lumbar turns are detected with -T,
// then the head-movement analyser writes the head rotation cycles and the
// trunk sway extremes ("/Measures/mTBI/...") and, with both feet and without
// -g, the foot gait pipeline runs. A failed stage is written to both files
// and the test goes on; the last kept failure is thrown at the end. The
// real-time analysis (-r) is not available in this build: it ends the test
// with UNDEVELOPED_FUNCTIONALITY.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeMTBI : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
