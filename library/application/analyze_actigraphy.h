// qumo::AnalyzeActigraphy: the actigraphy test. Analyses each wrist of the
// location list (every location of the recording when the list is empty) in
// ascending order with one actigraphy analyser; other locations are skipped.
// With both wrists analysed, every metric and the sleep onsets of both are
// written together at their output paths, each row with its "locations"
// entry. A list without a wrist fails the test with NEEDED_SENSOR_MISSING;
// otherwise a wrist that failed has its message thrown at the end.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeActigraphy : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
