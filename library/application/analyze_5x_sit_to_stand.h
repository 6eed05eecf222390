// qumo::Analyze5xSitToStand: the five-times sit-to-stand test. The subject
// rises from a chair and sits down again five times with a sensor on the
// lumbar spine and, optionally, one on the sternum. The trial's start and end
// delays are stored, the postural transition analyser finds the five rise and
// descent pairs and writes their metrics and events ("/Measures/Sit to
// Stand/...", "/Events/Sit to Stand/Start/..."), and with -k the joint
// angles are tracked. A failed stage is written to both files and the test
// goes on; the last kept failure is thrown at the end.
#pragma once

#include "application/application.h"

namespace qumo {

class Analyze5xSitToStand : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
