// qumo::AnalyzeLegAgility: the leg-agility (heel-tapping) test. The feet among
// the -x locations (every location of the recording without -x) are analysed
// one after the other, Left Foot first, by one leg agility analyser; a foot
// that fails is written to both files and the next one still runs. Both feet
// share the catalogue's output paths, so after the loop every completed
// foot's metrics are written there together, each row with its "locations"
// and "codes" entry. Without a foot the test fails at once with
// NEEDED_SENSOR_MISSING.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeLegAgility : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
