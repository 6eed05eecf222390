#include "recording/sensor_bounds.h"

#include <cmath>
#include <sstream>

#include "foundation/units.h"

namespace qumo::monitors {
namespace {

// The largest magnitude of a stored sample that is analysed at all. Inertial
// sensors record in SI units at most some thousands (a 400 g accelerometer
// reads 4e3 m/s2, a 4000 deg/s gyroscope 70 rad/s, magnetometers some hundred
// microtesla), so this only parts working values from overflowing ones: below
// it, squares, norms, rotations and sums over any recording stay finite, above
// it they turn into infinities and NaNs inside the analyses.
constexpr double kLargestSample = 1e100;

// rad/s, on any axis. The widest full-scale range of the gyroscopes in
// body-worn inertial sensors is +-4000 deg/s (+-2000 deg/s is usual), and a
// gyroscope reads no more than its range plus the few per cent its
// calibration may add. Human limbs stay below it in every clinical test (a
// foot swings at some 1000 deg/s in a fast walk); only a throwing arm turns
// faster, beyond what such a sensor can record. A gyroscope stored in deg/s
// where rad/s belong lands beyond this bound as soon as the body turns faster
// than 5000/57.3 = 87 deg/s: in every step, turn or rise from a chair.
constexpr double kFastestRotation = 5000.0 * kRadiansPerDegree;

// m/s2, on any axis. The widest range of accelerometers worn on the body is
// +-400 g (high-g impact sensors; +-16 g is usual); an accelerometer reads no
// more than its range plus what its calibration adds.
constexpr double kLargestAcceleration = 500.0 * kGravity;

// m/s2. The narrowest range of the accelerometers worn on the body is
// +-2 g; a worn sensor moves through more than 1 g on some axis in any
// activity (a step, sitting down), so a range of 1 g would be exceeded, and a
// signal cut off flat at the same level in both directions below 2 g comes
// from a clipping no such sensor does.
constexpr double kNarrowestAccelerometerRange = 2.0 * kGravity;
// m/s2. Levels this close to zero are left alone: an axis that rests across
// gravity reads a few converter steps either side of zero, and a quantised
// signal may reach the same step up and down many times without any cut-off.
constexpr double kLowestClippingLevel = 0.25 * kGravity;
// Samples at each of the two levels before a signal counts as clipped: a
// signal that is not clipped reaches its largest and its smallest value once
// or a few times, noise and motion parting every other sample from them.
constexpr arma::uword kClippedSamples = 10;

// A quaternion shorter than this has no direction to normalise to.
constexpr double kShortestQuaternion = 1e-6;
// An orientation estimate is a unit quaternion: filters renormalise every
// step, and one stored in single precision is still within 1e-6 of unit
// length. A length one per cent off is no orientation estimate.
constexpr double kUnitLengthTolerance = 0.01;

// s. A worn sensor never repeats one reading exactly for long: the converter's
// noise (a least significant bit or more on every axis) and the body's own
// small motions, breathing, the heartbeat, postural sway, change some axis in
// nearly every sample, also in a body lying asleep; the real recordings we
// hold never give even two consecutive samples alike on all three axes. A
// signal that stays exactly the same on all axes from the first sample of a
// recording to the last, for longer than two or three breaths, comes from a
// dead or stuck sensor. Stretches within a recording are not judged: a
// reading held between movements is what noise-free synthetic signals give,
// and a refusal there would need a noise model of every sensor we read.
constexpr double kLongestExactRepetition = 10.0;

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string LargestValue(const arma::mat& data, double bound, const std::string& unit, const std::string& sensor) {
  // The first largest magnitude, found without a copy of the signal.
  double largest = -arma::datum::inf;
  arma::uword index = 0;
  for (arma::uword i = 0; i < data.n_elem; ++i) {
    const double magnitude = std::abs(data[i]);
    if (magnitude > largest) {
      largest = magnitude;
      index = i;
    }
  }
  if (largest <= bound) {
    return "";
  }
  const arma::uword at = index % data.n_rows;
  return "holds a value of " + Number(largest) + " " + unit + " (at sample " + std::to_string(at) +
         "), beyond the range of any " + sensor + " worn on the body (" + Number(bound) + " " + unit + ")";
}

std::string QuaternionLengths(const arma::mat& data) {
  const arma::vec lengths = arma::sqrt(arma::sum(arma::square(data), 1));
  const arma::uvec degenerate = arma::find(lengths < kShortestQuaternion);
  if (!degenerate.is_empty()) {
    return "holds " + std::to_string(degenerate.n_elem) +
           " quaternions of length zero, which give no orientation (the first at sample " +
           std::to_string(degenerate(0)) + ")";
  }
  const arma::uvec offUnit = arma::find(arma::abs(lengths - 1.0) > kUnitLengthTolerance);
  if (!offUnit.is_empty()) {
    return "holds " + std::to_string(offUnit.n_elem) +
           " quaternions that are not of unit length, which no orientation estimate gives (the first, of length " +
           Number(lengths(offUnit(0))) + ", at sample " + std::to_string(offUnit(0)) + ")";
  }
  return "";
}

std::string Clipped(const arma::mat& data) {
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double level = data.col(c).max();
    if (level < kLowestClippingLevel || data.col(c).min() != -level || level >= kNarrowestAccelerometerRange) {
      continue;
    }
    const arma::uword above = arma::accu(data.col(c) == level);
    const arma::uword below = arma::accu(data.col(c) == -level);
    if (above >= kClippedSamples && below >= kClippedSamples) {
      return "is cut off at +-" + Number(level) + " m/s2 on axis " + std::to_string(c) + " (" +
             std::to_string(above + below) +
             " samples), a range narrower than that of any accelerometer worn on the body (+-" +
             Number(kNarrowestAccelerometerRange) + " m/s2)";
    }
  }
  return "";
}

std::string Unchanging(const arma::mat& data, double sampleRate) {
  if (data.n_rows < 2 || !(sampleRate > 0.0)) {
    return "";
  }
  const double seconds = static_cast<double>(data.n_rows - 1) / sampleRate;
  if (seconds <= kLongestExactRepetition) {
    return "";
  }
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double first = data(0, c);
    if (arma::any(data.col(c) != first)) {
      return "";
    }
  }
  std::string values;
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    values += (c == 0 ? "" : ", ") + Number(data(0, c));
  }
  return "holds the same reading (" + values + ") in every sample for " + Number(std::round(seconds)) +
         " s, which no working sensor on a body gives: the sensor is dead or stuck";
}

}  // namespace

std::string FindImpossibleValues(const arma::mat& data, SensorType type, double sampleRate) {
  if (data.n_elem == 0) {
    return "";
  }
  const double largest = arma::abs(data).max();
  if (largest > kLargestSample) {
    return "holds a value of " + Number(largest) + ", beyond what any sensor records (" + Number(kLargestSample) + ")";
  }
  switch (type) {
    case Gyroscope: {
      const std::string fast = LargestValue(data, kFastestRotation, "rad/s", "gyroscope");
      if (!fast.empty()) {
        return fast + "; was it stored in deg/s?";
      }
      return Unchanging(data, sampleRate);
    }
    case Accelerometer: {
      const std::string large = LargestValue(data, kLargestAcceleration, "m/s2", "accelerometer");
      if (!large.empty()) {
        return large;
      }
      const std::string clipped = Clipped(data);
      return clipped.empty() ? Unchanging(data, sampleRate) : clipped;
    }
    case Orientation:
      return data.n_cols == 4 ? QuaternionLengths(data) : "";
    default:
      return "";
  }
}

}  // namespace qumo::monitors
