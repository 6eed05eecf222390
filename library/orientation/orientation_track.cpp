/*
 * Holds the tracker's set-up, its requirement check and its public model functions; the filter
 * loop itself runs in Track(). Estimate() checks `location` and the sample rate first, so an
 * unsuitable recording throws before any filtering and `orientation` stays as it was. ProcessModel
 * and MeasurementModel check vector lengths, copy into fixed-size arrays and call the shared
 * models. Both depend on state read at the time of the call: the set's sample rate and
 * `gravityVector`.
 */
#include "orientation/orientation_track.h"

#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "orientation/fixed_size_algebra.h"
#include "orientation/orientation_track_models.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {
namespace {

// Every caller of the tracker runs on recordings of exactly this rate.
constexpr double kRequiredSampleRate = 128.0;
// Process-noise variance per sample at the required rate.
constexpr double kGyroscopeNoiseAtRequiredRate = 1e-6;

const char* const kProcessModelName =
    "arma::vec qumo::OrientationTrack::ProcessModel(const arma::vec "
    "&xNow,const arma::vec &xInput, bool "
    "forwardDirection)";
const char* const kMeasurementModelName =
    "arma::vec qumo::OrientationTrack::MeasurementModel(const arma::vec "
    "&xState)";

}  // namespace

OrientationTrack::OrientationTrack(monitors::MonitorSet& monitorSetNew)
    : Algorithm(monitorSetNew), gravityVector{0.0, 0.0, kGravity} {
  const char* const kFunctionName = "qumo::OrientationTrack::OrientationTrack(qumo::monitors::MonitorSet&)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Variance grows with the sample period, so the amount added per second stays the same: 1e-6 per
  // sample at 128 Hz, 2e-6 at 64 Hz.
  gyroscopeNoise = kRequiredSampleRate / monitorSetNew.sampleRate * kGyroscopeNoiseAtRequiredRate;
}

OrientationTrack::~OrientationTrack() = default;

void OrientationTrack::SetGravityMagnitude(double gravityMagnitudeNew) {
  const char* const kFunctionName = "void qumo::OrientationTrack::SetGravityMagnitude(double)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  gravityMagnitude = gravityMagnitudeNew;
  // The models read this vector and not `gravityMagnitude`, so both must change together; the x
  // and y elements keep their values.
  gravityVector(2) = gravityMagnitudeNew;
}

void OrientationTrack::CheckRequirements() {
  monitorSet.CheckRequirements({monitors::Requirement::At(location).Inertial().ExactRate(kRequiredSampleRate)});
}

void OrientationTrack::Estimate() {
  const char* const kFunctionName = "void qumo::OrientationTrack::Estimate()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  CheckRequirements();
  Track();
}

arma::vec OrientationTrack::ProcessModel(const arma::vec& xNow, const arma::vec& xInput, bool forwardDirection) const {
  AssertCondition(xNow.n_rows == 4 && xInput.n_rows == 3, kProcessModelName, nullptr, nullptr, INVALID_OBJECT);
  // A rate of (0, 0, pi) at 128 Hz turns the state by pi/128 rad, about 1.4 degrees.
  const fixed::Vec4 increment =
      orientation_track::RotationIncrement({xInput(0), xInput(1), xInput(2)}, monitorSet.sampleRate, forwardDirection);
  const fixed::Vec4 q = orientation_track::Propagate({xNow(0), xNow(1), xNow(2), xNow(3)}, increment);
  return arma::vec{q[0], q[1], q[2], q[3]};
}

arma::vec OrientationTrack::MeasurementModel(const arma::vec& xState) const {
  AssertCondition(xState.n_rows == 4, kMeasurementModelName, nullptr, nullptr, INVALID_OBJECT);
  // The identity quaternion gives back `gravityVector` unchanged.
  const fixed::Vec3 z = orientation_track::ExpectedGravity({xState(0), xState(1), xState(2), xState(3)},
                                                           {gravityVector(0), gravityVector(1), gravityVector(2)});
  return arma::vec{z[0], z[1], z[2]};
}

}  // namespace qumo
