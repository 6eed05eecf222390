// qumo::AnalyzeLumbarPassive: a day of daily life recorded by one sensor on
// the lumbar spine. The heading-rate turn detector finds and measures the
// turns (no step times are given, so no turn is marked for lacking regular
// steps) and the actigraphy analyser measures activity, wear, sleep and steps
// at the lumbar spine ("/Measures/Actigraphy/Lumbar/..."); each writes its
// metrics and events to both files. Gyroscope bias removal stays off. A
// failed stage is written to both files and the test goes on; the last kept
// failure is thrown at the end.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeLumbarPassive : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
