#include "orientation/madgwick_ahrs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "orientation/fixed_size_algebra.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {
namespace {

using fixed::Vec3;
using fixed::Vec4;

const char* const kEstimateName = "void qumo::MadgwickAHRS::Estimate()";

// The rates any of the system's sensors record at, Hz.
constexpr double kMinimumSampleRate = 20.0;
constexpr double kMaximumSampleRate = 1000.0;
// Limit that no feedback of unit vectors can exceed: the logic is off.
constexpr double kLimitOff = 1e6;
// The recovery counter falls this much per accepted sample and rises by 1 per
// rejected sample.
constexpr double kAcceptedCountDecrease = 9.0;

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 HalfGravityOf(const Vec4& q) {
  return {q[1] * q[3] - q[0] * q[2], q[2] * q[3] + q[0] * q[1], q[0] * q[0] + q[3] * q[3] - 0.5};
}

Vec3 HalfMagneticOf(const Vec4& q) {
  return {q[1] * q[2] + q[0] * q[3], q[0] * q[0] + q[2] * q[2] - 0.5, q[2] * q[3] - q[0] * q[1]};
}

// A unit vector perpendicular to v (v not zero): v crossed with the axis it is
// least aligned with.
Vec3 Perpendicular(const Vec3& v) {
  Vec3 axis{0.0, 0.0, 0.0};
  if (std::fabs(v[0]) <= std::fabs(v[1]) && std::fabs(v[0]) <= std::fabs(v[2])) {
    axis[0] = 1.0;
  } else if (std::fabs(v[1]) <= std::fabs(v[2])) {
    axis[1] = 1.0;
  } else {
    axis[2] = 1.0;
  }
  const Vec3 c = Cross(v, axis);
  const double n = fixed::Norm(c);
  return {c[0] / n, c[1] / n, c[2] / n};
}

Vec3 FeedbackOf(const Vec3& sensor, const Vec3& reference) {
  const Vec3 c = Cross(sensor, reference);
  if (Dot(sensor, reference) >= 0.0) {
    return c;
  }
  const double n = fixed::Norm(c);
  // Exactly opposite directions have no cross product to normalise, yet the
  // estimate is as wrong as it can be: turn it about any perpendicular axis.
  if (n == 0.0) {
    return Perpendicular(reference);
  }
  return {c[0] / n, c[1] / n, c[2] / n};
}

// Feedback of a measured direction, or zero when the measurement has no
// direction (zero or non-finite length).
Vec3 DirectionFeedback(const Vec3& measured, const Vec3& reference) {
  const double n = fixed::Norm(measured);
  if (!(n > 0.0) || !std::isfinite(n)) {
    return {0.0, 0.0, 0.0};
  }
  return FeedbackOf({measured[0] / n, measured[1] / n, measured[2] / n}, reference);
}

// The acceptance logic of one sensor's feedback: rejected when its square
// exceeds the limit (never while starting), accepted again regardless once
// rejection lasted longer than the recovery period. Zeroes rejected feedback.
void ApplyLimit(Vec3& feedback, bool starting, double limit, std::uint32_t period, double& count, double& timeout,
                bool& ignored) {
  ignored = true;
  if (starting || Dot(feedback, feedback) <= limit) {
    ignored = false;
    count -= kAcceptedCountDecrease;
  } else {
    count += 1.0;
  }
  if (count > timeout) {
    timeout = 0.0;
    ignored = false;
  } else {
    timeout = period;
  }
  const int periodLimit = static_cast<int>(std::min<std::uint32_t>(period, INT_MAX));
  count = MadgwickAHRS::Clamp(static_cast<int>(count), 0, periodLimit);
  if (ignored) {
    feedback = {0.0, 0.0, 0.0};
  }
}

Vec3 Row3(const arma::mat& m, arma::uword i) { return {m(i, 0), m(i, 1), m(i, 2)}; }

Vec4 ToVec4(const arma::vec& q) {
  AssertCondition(q.n_elem >= 4, "qumo::MadgwickAHRS", INVALID_ARGUMENT, "A quaternion needs 4 elements.");
  return {q(0), q(1), q(2), q(3)};
}

Vec3 ToVec3(const arma::vec& v) {
  AssertCondition(v.n_elem >= 3, "qumo::MadgwickAHRS", INVALID_ARGUMENT, "A vector needs 3 elements.");
  return {v(0), v(1), v(2)};
}

arma::vec ToArma(const Vec3& v) { return {v[0], v[1], v[2]}; }

}  // namespace

// Every setting and the filter state start from their defaults in the header.
MadgwickAHRS::MadgwickAHRS(monitors::MonitorSet& monitorSetNew) : Algorithm(monitorSetNew) {}

void MadgwickAHRS::Reset() {
  effectiveGain = startGain;
  accelerationRecoveryCount = 0.0;
  starting = true;
  rateRecovery = false;
  accelerationRecoveryTimeout = recoveryTriggerPeriod;
  magneticRecoveryTimeout = recoveryTriggerPeriod;
  magneticRecoveryCount = 0.0;
}

void MadgwickAHRS::SetGain(double gainNew) {
  gain = gainNew;
  gainStep = (startGain - gain) / startDuration;
  if (gain == 0.0) {
    accelerationLimit = kLimitOff;
    magneticLimit = kLimitOff;
  }
}

void MadgwickAHRS::SetRecoveryTriggerPeriod(std::uint32_t period) {
  recoveryTriggerPeriod = period;
  accelerationRecoveryTimeout = period;
  magneticRecoveryTimeout = period;
  if (period == 0) {
    accelerationLimit = kLimitOff;
    magneticLimit = kLimitOff;
  }
}

int MadgwickAHRS::Clamp(int value, int minimum, int maximum) {
  if (value < minimum) {
    return minimum;
  }
  if (value > maximum) {
    return maximum;
  }
  return value;
}

arma::vec MadgwickAHRS::HalfGravity(arma::vec q) { return ToArma(HalfGravityOf(ToVec4(q))); }

arma::vec MadgwickAHRS::HalfMagnetic(arma::vec q) { return ToArma(HalfMagneticOf(ToVec4(q))); }

arma::vec MadgwickAHRS::Feedback(arma::vec sensor, arma::vec reference) {
  return ToArma(FeedbackOf(ToVec3(sensor), ToVec3(reference)));
}

void MadgwickAHRS::CheckRequirements() {
  monitorSet.CheckRequirements({monitors::Requirement::At(location)
                                    .Inertial()
                                    .WithMagnetometer(useMagnetometer)
                                    .RateWithin(kMinimumSampleRate, kMaximumSampleRate)});
}

void MadgwickAHRS::Estimate() {
  const ScopedLog log(kEstimateName, ScopedLog::kOneBlank);
  // Every estimate starts from the identity, so it restarts the ramp too.
  Reset();
  CheckRequirements();
  const arma::mat a = monitorSet.GetSensorData(location, monitors::Accelerometer);
  const arma::mat g = monitorSet.GetSensorData(location, monitors::Gyroscope);
  arma::mat m;
  if (useMagnetometer) {
    m = monitorSet.GetSensorData(location, monitors::Magnetometer);
  }
  const arma::uword n = a.n_rows;
  AssertCondition(n > 0, kEstimateName, INVALID_ARGUMENT, "no samples");
  AssertCondition(g.n_rows == n && (!useMagnetometer || m.n_rows == n), kEstimateName, INVALID_OBJECT);
  const double fs = monitorSet.sampleRate;

  arma::mat result(n, 4);
  Vec4 q{1.0, 0.0, 0.0, 0.0};
  for (arma::uword i = 0; i < n; ++i) {
    const Vec3 rate = Row3(g, i);
    if (std::fabs(rate[0]) > gyroscopeRange || std::fabs(rate[1]) > gyroscopeRange ||
        std::fabs(rate[2]) > gyroscopeRange) {
      Reset();
      rateRecovery = true;
    }
    if (starting) {
      effectiveGain -= gainStep / fs;
      if (effectiveGain < gain || gain == 0.0) {
        effectiveGain = gain;
        starting = false;
        rateRecovery = false;
      }
    }
    const Vec3 halfGravity = HalfGravityOf(q);
    Vec3 fa = DirectionFeedback(Row3(a, i), halfGravity);
    ApplyLimit(fa, starting, accelerationLimit, recoveryTriggerPeriod, accelerationRecoveryCount,
               accelerationRecoveryTimeout, accelerometerIgnored);

    Vec3 fm{0.0, 0.0, 0.0};
    magnetometerIgnored = true;
    if (useMagnetometer) {
      fm = DirectionFeedback(Cross(halfGravity, Row3(m, i)), HalfMagneticOf(q));
      ApplyLimit(fm, starting, magneticLimit, recoveryTriggerPeriod, magneticRecoveryCount, magneticRecoveryTimeout,
                 magnetometerIgnored);
    }

    Vec4 change{0.0, 0.0, 0.0, 0.0};
    for (int e = 0; e < 3; ++e) {
      change[e + 1] = (rate[e] / 2.0 + effectiveGain * (fa[e] + fm[e])) / fs;
    }
    const Vec4 product = fixed::Multiply(q, change);
    for (int e = 0; e < 4; ++e) {
      q[e] += product[e];
    }
    q = fixed::Normalised(q);
    for (int e = 0; e < 4; ++e) {
      result(i, e) = q[e];
    }
  }
  orientation = std::move(result);
  DetailsGroup(detailsFile, detailsPath).Write("orientation", orientation);
}

}  // namespace qumo
