// qumo::AnalyzeRotation: the rotation test. Each -x location (every location
// of the recording without -x) is analysed in ascending order by one
// rotation analyser, with gyroscope bias removal on; a location that fails
// is written to both files, the next one still runs, and the last failure is
// thrown at the end. The locations share the catalogue's output paths, so
// after the loop every completed location's metrics are written there
// together, each row with its "locations" and "codes" entry.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeRotation : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
