/*
 * Turns each new set of sensor samples into a head, a trunk and a heading angle, then looks for a
 * head cycle: a maximum, a minimum before it and another maximum before that. DetectHeadTurns
 * appends first because the cycle test reads the angles just stored. FindHeadCycle walks back
 * through the angle buffers, and MeasureCycle takes the ranges from the angles and the peak speeds
 * from the gyroscope channels. An accepted cycle goes into headTurns and raises newHeadTurn.
 */
#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "realtime/mtbi_implementation.h"

namespace qumo::realtime::mtbi {

namespace {

// First channel of each group in a slot's buffers: the orientation fills 9 to 12 and the gyroscope
// 3 to 5, in the channel order of SampleChannel.
constexpr int kHeadTurnOrientationChannel = 9;
constexpr int kHeadTurnGyroscopeChannel = 3;

arma::vec NewestOrientation(const SensorInfo& slot) {
  arma::vec q(4);
  for (int c = 0; c < 4; ++c) {
    q[c] = slot.buffers[kHeadTurnOrientationChannel + c].Newest();
  }
  return q;
}

// inverse(tilt) (x) inverse(reference) (x) q (x) tilt: the orientation
// relative to the calibration, in the tilt-corrected sensor frame.
arma::vec RelativeOrientation(const arma::vec& q, const arma::vec& reference, const arma::vec& tilt) {
  return QuaternionMultiply(
      QuaternionMultiply(QuaternionMultiply(QuaternionInverse(tilt), QuaternionInverse(reference)), q), tilt);
}

// Appends `angle` (degrees) brought within 180 degrees of the newest value.
void AppendUnwrapped(CircularBuffer<double>& angles, double angle) {
  // With a newest value of 175, an angle of -178 differs by -353 and is stored as 182, so passing
  // 180 degrees leaves no jump that could look like an extremum. The first angle is stored as it
  // is.
  if (!angles.empty()) {
    const double previous = angles.Newest();
    while (angle - previous > 180.0) {
      angle -= 360.0;
    }
    while (angle - previous < -180.0) {
      angle += 360.0;
    }
  }
  angles.PushBack(angle);
}

}  // namespace

// Ties pass, since only a strictly higher or lower neighbour rejects j, so a flat stretch counts
// as both a maximum and a minimum. The caller must keep the whole neighbourhood of j inside the
// buffer.
bool MTBIImplementation::IsHeadExtremum(long long j, bool maximum) const {
  const double centre = headAngle.At(j);
  for (long long i = j - derived.extremumSamples; i <= j + derived.extremumSamples; ++i) {
    if (i == j) {
      continue;
    }
    const double neighbour = headAngle.At(i);
    if (maximum ? neighbour > centre : neighbour < centre) {
      return false;
    }
  }
  return true;
}

void MTBIImplementation::DetectHeadTurns() {
  // Cleared first because FindHeadCycle has several early returns that leave the flag alone.
  newHeadTurn = false;
  AppendAngles();
  FindHeadCycle();
}

void MTBIImplementation::AppendAngles() {
  const arma::vec eH =
      QuaternionToEuler(RelativeOrientation(NewestOrientation(sensors[0]), qRefHead, qTiltHead), "XZY");
  const arma::vec eS =
      QuaternionToEuler(RelativeOrientation(NewestOrientation(sensors[1]), qRefSternum, qTiltSternum), "XZY");
  if (verticalMovement) {
    headAngle.PushBack(-eH[0] * kDegreesPerRadian);
    trunkAngle.PushBack(-eS[0] * kDegreesPerRadian);
  } else {
    AppendUnwrapped(headAngle, eH[2] * kDegreesPerRadian);
    AppendUnwrapped(trunkAngle, eS[2] * kDegreesPerRadian);
  }
  const auto& lumbar = sensors[2].buffers;
  const arma::vec rate{lumbar[kHeadTurnGyroscopeChannel].Newest(), lumbar[kHeadTurnGyroscopeChannel + 1].Newest(),
                       lumbar[kHeadTurnGyroscopeChannel + 2].Newest()};
  const arma::vec g = RotateVectors(rate, NewestOrientation(sensors[2]));
  // Running integral of the earth-frame vertical rate: 1 rad/s at 128 Hz adds 57.3 / 128, about
  // 0.45 degrees, per sample. The sum starts from 0, so FindHeadCycle uses only differences
  // between positions.
  turnAngle.PushBack((turnAngle.empty() ? 0.0 : turnAngle.Newest()) + g[2] * kDegreesPerRadian / sampleRate);
}

void MTBIImplementation::FindHeadCycle() {
  const auto n = static_cast<long long>(headAngle.size());
  const long long k = derived.extremumSamples;
  if (n <= 2 * k) {
    return;
  }
  // Newest position with k newer neighbours: 100 angles and k = 32 give 67, whose neighbourhood is
  // 35 to 99. A maximum is therefore found k samples after it happened, 0.25 s at 128 Hz.
  const long long iMax0 = n - k - 1;
  if (!IsHeadExtremum(iMax0, true)) {
    return;
  }
  QUMO_LOG_DEBUG << "DetectHeadTurns::Found head maximum";
  const double search = derived.cycleSearchSamples;
  long long iMin = -1;
  // j > k keeps the neighbourhood inside the buffer. The search length is a strict bound: from 500
  // with a length of 100.5, the last position tried is 400.
  for (long long j = iMax0; j > k && static_cast<double>(j) > static_cast<double>(iMax0) - search; --j) {
    if (IsHeadExtremum(j, false)) {
      iMin = j;
      break;
    }
  }
  if (iMin < 0) {
    QUMO_LOG_DEBUG << "DetectHeadTurns::No minimum found before maximum";
    return;
  }
  long long iMax1 = -1;
  // The search length counts afresh from the minimum, so a whole cycle may last nearly twice as
  // long.
  for (long long j = iMin; j > k && static_cast<double>(j) > static_cast<double>(iMin) - search; --j) {
    if (IsHeadExtremum(j, true)) {
      iMax1 = j;
      break;
    }
  }
  if (iMax1 < 0) {
    QUMO_LOG_DEBUG << "DetectHeadTurns::No maximum found before minimum";
    return;
  }
  if (doTurnDetection && std::abs(turnAngle.At(iMax0) - turnAngle.At(iMax1)) > settings.turnLimit) {
    QUMO_LOG_DEBUG << "DetectHeadTurns::Discarding head cycle during turn (iSamples[" << iMax1 << ", " << iMax0
                   << "], recordingSample: " << recordingSample
                   << ", turnAngle: " << turnAngle.At(iMax0) - turnAngle.At(iMax1);
    return;
  }
  HeadTurn cycle;
  if (!MeasureCycle(iMax1, iMin, iMax0, cycle)) {
    QUMO_LOG_ERROR << "DetectHeadTurns::Head turn cycle is not contained in data buffer at sample " << recordingSample;
    return;
  }
  // A head range that is not a number would otherwise pass as a cycle.
  if (!std::isfinite(cycle.headRom) || cycle.headRom < settings.smallestHeadRange) {
    QUMO_LOG_DEBUG << "Excluding small turn";
    return;
  }
  QUMO_LOG_DEBUG << "DetectHeadTurns::Adding new head cycle";
  headTurns.PushBack(cycle);
  newHeadTurn = true;
}

bool MTBIImplementation::MeasureCycle(long long iMax1, long long iMin, long long iMax0, HeadTurn& cycle) const {
  const auto n = static_cast<long long>(headAngle.size());
  const auto f = static_cast<long long>(sensors[0].buffers[0].size());
  // Both series end at the newest sample: with f = 1000 and n = 600, angle position 0 is sensor
  // position 400 and 599 is 999.
  const auto p = [&](long long j) { return f - n + j; };
  for (const SensorInfo& slot : sensors) {
    // The upper bound uses iMax0 - 1 because the loops below stop before iMax0. On false the
    // caller's cycle is still untouched.
    if (p(iMax1) < 0 || p(iMax0 - 1) >= static_cast<long long>(slot.buffers[kHeadTurnGyroscopeChannel].size())) {
      return false;
    }
  }
  QUMO_LOG_DEBUG << "iMax0 = " << recordingSample - n + iMax0 << ", iMax1 = " << recordingSample - n + iMax1;
  // The higher maximum counts: 30 and 25 around a minimum of -35 give 65 degrees.
  cycle.headRom = std::max(headAngle.At(iMax0), headAngle.At(iMax1)) - headAngle.At(iMin);
  const long long length = iMax0 - iMax1;
  if (length == 0) {
    // Only a flat neighbourhood gives this: no samples, no range.
    return true;
  }
  double highest = trunkAngle.At(iMax1);
  double lowest = highest;
  for (long long j = iMax1; j < iMax0; ++j) {
    highest = std::max(highest, trunkAngle.At(j));
    lowest = std::min(lowest, trunkAngle.At(j));
  }
  cycle.trunkRom = highest - lowest;

  QUMO_LOG_DEBUG << "iMax1 = " << iMax1 << ", iMax0 = " << iMax0;
  arma::mat gh(static_cast<arma::uword>(length), 3);
  arma::mat gt(static_cast<arma::uword>(length), 3);
  for (long long j = iMax1; j < iMax0; ++j) {
    const auto row = static_cast<arma::uword>(j - iMax1);
    for (int axis = 0; axis < 3; ++axis) {
      gh(row, axis) = sensors[0].buffers[kHeadTurnGyroscopeChannel + axis].At(p(j));
      gt(row, axis) = sensors[1].buffers[kHeadTurnGyroscopeChannel + axis].At(p(j));
    }
    QUMO_LOG_DEBUG << "cg = " << row << ", cb = " << p(j) << ", ghr(cg,0) = " << gh(row, 0);
  }
  QUMO_LOG_DEBUG << "Rotating head gyro to correct for placement error";
  // The same tilt correction as for the angles. The quaternion is transposed to a row because the
  // samples are rows here.
  gh = RotateVectors(gh, QuaternionInverse(qTiltHead).t());
  gt = RotateVectors(gt, QuaternionInverse(qTiltSternum).t());
  if (verticalMovement) {
    cycle.headVelocity = arma::abs(gh.col(1)).max() * kDegreesPerRadian;
    cycle.trunkVelocity = arma::abs(gt.col(1)).max() * kDegreesPerRadian;
  } else {
    cycle.headVelocity = std::max(gh.col(0).max(), -gh.col(0).min()) * kDegreesPerRadian;
    cycle.trunkVelocity = arma::abs(gt.col(0)).max() * kDegreesPerRadian;
    QUMO_LOG_DEBUG << "ht.headVelocity = " << cycle.headVelocity / kDegreesPerRadian;
  }
  return true;
}

}  // namespace qumo::realtime::mtbi
