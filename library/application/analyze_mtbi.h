// qumo::AnalyzeMTBI: the head-movement test, used after a suspected mild
// traumatic brain injury. The subject nods (-v) or turns (-z) the head with
// sensors on the forehead and the sternum, optionally on the lumbar spine and
// both feet. The joint angles are tracked first (the model named by -m; an
// unknown one fails the test at once), the lumbar turns are detected with -T,
// then the head-movement analyser writes the head rotation cycles and the
// trunk sway extremes ("/Measures/mTBI/...") and, with both feet and without
// -g, the foot gait pipeline runs. A failed stage is written to both files
// and the test goes on; the last kept failure is thrown at the end. With the
// real-time analysis (-r) none of that runs: the recording is replayed
// through the real-time head-movement engine (sway window 60 s, -z for
// turning, -T for its trunk-turn check) and then, when that succeeded and
// both feet are present, through the real-time gait engine.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeMTBI : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
