// qumo::OrientationTrack: the orientation of one body-worn sensor for every
// sample of the recording's current segment, from its accelerometer and
// gyroscope alone. A quaternion sigma-point filter integrates the gyroscope
// and corrects tilt with the accelerometer, trusting it less the more the
// acceleration magnitude fluctuates; it runs forward, then backward with a
// two-filter smoother, and the whole procedure is run twice.
//
// Calling protocol: construct on the analysis MonitorSet, assign `location`,
// optionally change settings, call Estimate(), read `orientation`.
//
// The heading (rotation about earth z) is never measured: it starts from the
// identity's heading at the first sample and follows the gyroscope.
#pragma once

#include <armadillo>
#include <string>

#include "foundation/units.h"
#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

class OrientationTrack : public Algorithm {
 public:
  // Sets every setting to its default; `gyroscopeNoise` is derived from the
  // set's sample rate now and not recomputed later.
  explicit OrientationTrack(monitors::MonitorSet& monitorSetNew);
  ~OrientationTrack() override;

  // `gravityMagnitude` and the third element of `gravityVector` = the value.
  void SetGravityMagnitude(double gravityMagnitudeNew);

  // Requires accelerometer and gyroscope at `location` and a sample rate of
  // exactly 128 Hz; throws the MonitorSet's message when they are missing.
  void CheckRequirements() override;

  // CheckRequirements(), then Track(). On any failure `orientation` keeps the
  // value it had before the call.
  void Estimate();

  // The filter over the current segment; fills `orientation` and, with a
  // details file, the data sets below `detailsPath`. Called by Estimate().
  void Track();

  // Gravity as the accelerometer of a sensor at rest would read it, for the
  // quaternion in the first 4 elements of `xState` (normalised first).
  arma::vec MeasurementModel(const arma::vec& xState) const;

  // The quaternion in the first 4 elements of `xNow` turned by one sample
  // period of the angular rate `xInput` (rad/s); backwards in time when
  // `forwardDirection` is false. Returns a unit quaternion.
  arma::vec ProcessModel(const arma::vec& xNow, const arma::vec& xInput, bool forwardDirection) const;

  // Prefix of every details data set of the tracker.
  std::string detailsPath = "/Algorithms/OrientationTrack";
  // Accelerometer reading of a sensor at rest in earth axes (z up), m/s2.
  arma::vec gravityVector;
  // m/s2; kept equal to gravityVector(2) by SetGravityMagnitude, never read
  // by the filter.
  double gravityMagnitude = kGravity;
  // Process-noise variance added to each diagonal element of the state
  // covariance at every prediction (128 / fs x 1e-6 by default).
  double gyroscopeNoise = 1e-6;
  // Measurement variance of sample i = scale x spread(i) + offset, (m/s2)^2,
  // never below a small floor.
  double accelerometerVarianceScale = 1000.0;
  double accelerometerVarianceOffset = 0.0;
  // Hz: low-pass of the squared acceleration magnitude, and of the squared
  // deviation of the magnitude from its smoothed RMS (the spread).
  double meanSquareCutoffFrequency = 5.0;
  double varianceCutoffFrequency = 10.0;
  // The sensor to track (the analyser base's own location is not used).
  monitors::Location location = monitors::Unknown;
  // The result: N x 4, row i the smoothed orientation (w, x, y, z) of sample
  // i of the segment, sensor axes to earth axes. Not renormalised: norms are
  // close to, not exactly, 1.
  arma::mat orientation;
};

}  // namespace qumo
