/*
 * Changes site and label in place for the two ankle sites, keeping left and right; other sensors
 * are skipped.
 */
#include "support/shank_sensors.h"

namespace qumo::testing {

void LabelShanksAsLowerLegs(SimulatedRecording& recording) {
  for (SimulatedSensor& sensor : recording.sensors) {
    if (sensor.site == SensorSite::LeftAnkle) {
      sensor.site = SensorSite::LeftLowerLeg;
    } else if (sensor.site == SensorSite::RightAnkle) {
      sensor.site = SensorSite::RightLowerLeg;
    } else {
      continue;
    }
    // Looked up after the site changes, so both agree.
    sensor.label = SensorSiteLabel(sensor.site);
  }
}

}  // namespace qumo::testing
