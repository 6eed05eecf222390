// qumo::LocationDetector: at which body location the most active sensor of a
// recording was worn. Every location's gyroscope and earth-frame acceleration
// are cut by the start and end delays, smoothed by a 3 Hz kernel low-pass and
// reduced to per-sample magnitudes; the location whose mean gyroscope
// magnitude is largest wins (the earlier location on ties; a mean that is
// not above 0 never wins, so a recording where nothing moves gives Unknown).
// The acceleration magnitudes are written for inspection only.
//
//   LocationDetector detector(monitorSet, 3.0, 2.0);  // delays in seconds
//   const monitors::Location active = detector.Detect();
//
// Details file, below "/Algorithms/Location Detection": per location
// "<location>/gyroscopesRMS" (rad/s) and "<location>/earthAccelerationRMS"
// (m/s2), and the attributes "activeLocation" (this run's decision),
// "cutoffFrequency" and "sampleRate". No metrics.
#pragma once

#include <string>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

class LocationDetector : public Algorithm {
 public:
  static constexpr char detailsPrefix[] = "/Algorithms/Location Detection";
  static constexpr double kSmoothingCutoff = 3.0;  // Hz
  static constexpr double kSampleRate = 128.0;     // Hz, the only rate analysed

  // Both delays 0. Checks nothing.
  explicit LocationDetector(monitors::MonitorSet& monitorSet);
  // Delays in seconds cut from the start and the end of every signal; they
  // are checked by Detect.
  LocationDetector(monitors::MonitorSet& monitorSet, double startDelayNew, double endDelayNew);

  // Accelerometer, gyroscope and orientation at 128 Hz at every location of
  // the recording; the first failing one throws its message.
  void CheckRequirements() override;

  // Resets `detectedLocation` to Unknown, then decides as above and returns
  // it. Throws INVALID_ARGUMENT for a negative or non-finite delay and
  // INSUFFICIENT_RECORDING_DURATION (logged only) when the delays leave no
  // samples of a location's gyroscope or earth acceleration; data sets of
  // earlier locations stay written. A location shorter than the smoothing
  // kernel gives the warning NO_SIGNAL_SMOOTHING (details file only) and is
  // judged on its unsmoothed signals.
  monitors::Location Detect();

  monitors::Location detectedLocation = monitors::Unknown;
  double startDelay = 0.0;  // s
  double endDelay = 0.0;    // s
};

}  // namespace qumo
