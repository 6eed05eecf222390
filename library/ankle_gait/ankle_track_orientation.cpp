// Orientation of each ankle sensor and its acceleration in the earth frame
// (z up, gravity removed), tracked with the analyser's own tuning.
#include "ankle_gait/ankle_track.h"
#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"

namespace qumo {

void AnkleTrack::TrackOrientation(int stage, std::string optimizationFolder) {
  static const std::string kFunctionName = "qumo::AnkleTrack::TrackOrientation()";
  {
    OrientationTrack tracker(monitorSet);
    tracker.gyroscopeNoise = settings.trackerGyroscopeNoise;
    tracker.accelerometerVarianceScale = accelerometerVarianceScale;
    tracker.meanSquareCutoffFrequency = settings.trackerAccelerometerCutoffFrequency;
    tracker.varianceCutoffFrequency = settings.trackerAccelerometerSigmaCutoffFrequency;
    for (Side side : sides) {
      tracker.location = GetMonitorLocation(side);
      tracker.Estimate();
      // The tracker's rows are close to, not exactly, unit length; rotations
      // of vectors scale with the squared norm.
      arma::mat orientation = tracker.orientation;
      orientation.each_col() /= arma::sqrt(arma::sum(arma::square(orientation), 1));
      orientations[side] = orientation;
      SideGroup(stage, "Orientation Tracking", side, optimizationFolder).Write("orientation", orientation);
    }
  }
  // The tracker left only its last ankle's requirement in place.
  CheckRequirements();
}

void AnkleTrack::EstimateEarthAcceleration(int stage, std::string optimizationFolder) {
  static const std::string kFunctionName = "qumo::AnkleTrack::EstimateEarthAcceleration()";
  for (Side side : sides) {
    const arma::mat A = monitorSet.GetSensorData(GetMonitorLocation(side), monitors::Accelerometer);
    arma::mat earth = RotateVectors(A, orientations.at(side));
    earth.col(2) -= kGravity;
    earthAccelerations[side] = earth;
    const DetailsGroup group = SideGroup(stage, "Earth Acceleration", side, optimizationFolder);
    group.Write("sensorAcceleration", A);
    group.Write("earthAcceleration", earth);
  }
}

}  // namespace qumo
