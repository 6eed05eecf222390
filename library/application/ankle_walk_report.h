// qumo::AnkleWalkReport: the walking test recorded with a sensor on each
// ankle. It runs the ankle gait analysis on the whole recording and then
// copies the sensor data that analysis used into the details file.
//
// A failed ankle analysis is written to the details and the output file and
// logged, the sensor data are still copied, and the failure is then thrown on
// so that the run ends with its code: the ankle analysis is this test's only
// result, and a caller must not read its absence as success. A walk too
// short for the step templates adds to its message's recommended action,
// which the run shows on the standard error, the steps found on each leg and
// how many each needs. A walk that gave
// no stride pair completes with the walk distance alone and one line on the
// standard error: the steps found per side, how many steps each problem left
// out, and where the details file lists them.
#pragma once

#include "application/application.h"

namespace qumo {

class AnkleWalkReport : public Application {
 public:
  void Analyze() override;
};

}  // namespace qumo
