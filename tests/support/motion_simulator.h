// Motion simulator: turns prescribed rigid-body motion of body-worn sensors
// into physically consistent sensor signals. Each sensor's motion is a set of
// smooth functions of time with analytic first and second derivatives, so the
// gyroscope is exactly the body-frame rate of the orientation and the
// accelerometer exactly the specific force of the position; the functions are
// evaluated at a high internal rate and then sampled at the sensor's rate.
// Noise, gyroscope bias, orientation drift and time-stamp jitter are seeded
// and deterministic; with all of them zero the signals are exact.
#pragma once

#include <armadillo>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/units.h"

// The simulated world's gravity is kRecordingGravity (foundation/units.h): a
// sensor at rest reads +kRecordingGravity along earth-up.

namespace qumo::testing {

// The earth magnetic field (earth frame, z up) that the foot orientation
// models assume.
arma::vec EarthMagneticField();

// A smooth scalar function of time through knots: quintic Hermite pieces, so
// value, rate and curvature are continuous everywhere. Before the first and
// after the last knot the value is constant. A knot's rate may be left to the
// channel ("automatic"): it is then chosen from the neighbouring secants so
// that the curve does not overshoot (zero at a local extremum or where the
// curve is flat on one side); automatic curvatures are zero.
class SmoothChannel {
 public:
  struct Values {
    arma::vec value;
    arma::vec rate;
    arma::vec curvature;
  };

  SmoothChannel() = default;
  // A constant function.
  explicit SmoothChannel(double constant);

  // Knot times must increase strictly; throws std::invalid_argument otherwise.
  void AddKnot(double time, double value);
  void AddKnot(double time, double value, double rate, double curvature = 0.0);

  std::size_t KnotCount() const { return knots_.size(); }
  Values Evaluate(const arma::vec& times) const;

 private:
  struct Knot {
    double time;
    double value;
    double rate;
    double curvature;
    bool automaticRate;
  };
  void ResolveRates() const;

  double constant_ = 0.0;
  mutable std::vector<Knot> knots_;
  mutable bool resolved_ = true;
};

// A channel's value, rate and curvature multiplied by a constant factor.
SmoothChannel::Values Scaled(const SmoothChannel::Values& values, double factor);

// Motion of one rigid body over a series of times, all in the earth frame
// (z up): orientation body-to-earth (N x 4, scalar first), angular rate and
// angular acceleration (N x 3), position of the body's reference point with
// its velocity and acceleration (N x 3, acceleration without gravity).
struct BodyMotion {
  arma::mat orientation;
  arma::mat angularRate;
  arma::mat angularAcceleration;
  arma::mat position;
  arma::mat velocity;
  arma::mat acceleration;
};

// One factor of an orientation built as a product of rotations about fixed
// axes, each axis given in the frame left by the factors before it.
struct AxisRotation {
  arma::vec axis;  // unit 3-vector
  SmoothChannel::Values angle;
};

// The orientation of a body aligned with the earth frame (scalar first), the
// usual `start` below.
inline const arma::vec kUpright{1.0, 0.0, 0.0, 0.0};

// Orientation, angular rate and angular acceleration of the product
// start (x) rot(axis_1, angle_1) (x) rot(axis_2, angle_2) (x) ...; `start` is a
// constant quaternion. Position, velocity and acceleration are left zero.
BodyMotion ComposeRotations(const arma::vec& start, const std::vector<AxisRotation>& factors, std::size_t n);

// Motion of a point fixed to a rotating body: `base` gives the position of
// the body's reference point (its translation members) and `rotation` the
// orientation; the point sits at `offset` in the body frame. The result
// carries the rotation and the point's position, velocity and acceleration.
BodyMotion AttachPoint(const BodyMotion& base, const BodyMotion& rotation, const arma::vec& offset);

// Row-wise cross product of two N x 3 matrices.
arma::mat CrossRows(const arma::mat& a, const arma::mat& b);

// Evaluates the motion of one body at the given times (seconds from the start
// of the recording).
using MotionFunction = std::function<BodyMotion(const arma::vec& times)>;

// Where a sensor is worn. Sensors sit on their segment as the joint model's
// mounting conventions say: the segment's frame (x forward, y up, z to the
// right) relates to the sensor's frame by a fixed rotation per location.
enum class SensorSite {
  LeftFoot,
  RightFoot,
  LeftAnkle,
  RightAnkle,
  LumbarSpine,
  Sternum,
  Forehead,
  LeftLowerLeg,
  RightLowerLeg,
  LeftUpperLeg,
  RightUpperLeg,
  LeftUpperArm,
  RightUpperArm,
  LeftWrist,
  RightWrist,
  LeftHand,
  RightHand
};

inline bool IsWrist(SensorSite site) { return site == SensorSite::LeftWrist || site == SensorSite::RightWrist; }

// The label the recording gives the sensor ("Left Foot", "Lumbar", ...).
std::string SensorSiteLabel(SensorSite site);

// Orientation of the sensor relative to a "walking frame" of its segment
// (x forward, y to the left, z up): a subject standing upright and facing
// earth x has sensor orientation = this quaternion. Foot sensors are the
// identity (x toward the toes, z up); lumbar, sternum and forehead sensors
// have x pointing down. Ankle sensors are mounted as lower-leg sensors; the
// limb sites are mounted by their side's base rotation (the arms' not
// mirrored), the lower legs with the fixed knee rotation as well.
arma::vec SensorMounting(SensorSite site);

// Signal errors of one sensor. Every random draw comes from the sensor's
// own seeded generator.
struct SensorErrors {
  double accelerometerNoise = 0.0;                      // standard deviation, m/s2
  double gyroscopeNoise = 0.0;                          // standard deviation, rad/s
  double magnetometerNoise = 0.0;                       // standard deviation, field units
  arma::vec gyroscopeBias = arma::zeros<arma::vec>(3);  // rad/s, sensor frame
  double headingDriftRate = 0.0;                        // rad/s, a slow drift of the orientation data about earth z
  double timeStampJitter = 0.0;                         // microseconds, uniform in [-jitter, +jitter]
};

// Signals of one sensor as a recording holds them.
struct SimulatedSensor {
  SensorSite site = SensorSite::LumbarSpine;
  std::string label;
  double sampleRate = 128.0;
  std::vector<std::uint64_t> timeStamps;  // microseconds since 1970-01-01 UTC
  arma::mat accelerometer;                // N x 3, m/s2
  arma::mat gyroscope;                    // N x 3, rad/s
  arma::mat magnetometer;                 // N x 3
  arma::mat orientation;                  // N x 4, sensor to earth
};

// Exact, noise-free sensor-frame signals of a motion (orientation = the
// body's orientation already including the mounting): gyroscope = body-frame
// rate, accelerometer = specific force, magnetometer = earth field, each
// rotated into the sensor frame.
struct ExactSignals {
  arma::mat accelerometer;
  arma::mat gyroscope;
  arma::mat magnetometer;
};
ExactSignals ExactSensorSignals(const BodyMotion& sensorMotion);

// Motion of the sensor itself: the segment motion with the mounting applied.
BodyMotion MountedMotion(const BodyMotion& segmentMotion, const arma::vec& mounting);

struct SamplingSettings {
  double sampleRate = 128.0;
  // The internal rate is the sample rate times the smallest odd factor that
  // reaches this rate; accelerometer and gyroscope samples are the mean of the
  // internal samples around each sample time (the sensor's anti-alias
  // filter), orientation and magnetometer the values at the sample time.
  double minimumInternalRate = 1000.0;
  std::uint64_t startTime = 1577836800000000ULL;  // microseconds, 2020-01-01 UTC
};

// The odd oversampling factor of the internal rate.
int OversamplingFactor(const SamplingSettings& sampling);

// Samples `samples` samples of the segment motion of a sensor at `site`,
// mounted by `mounting` (walking frame to sensor) or, when it is empty, by the
// site's convention.
SimulatedSensor SimulateSensor(SensorSite site, const MotionFunction& segmentMotion, std::size_t samples,
                               const SamplingSettings& sampling, const SensorErrors& errors, std::uint64_t seed,
                               const arma::vec& mounting = arma::vec());

// The same sampling in consecutive pieces, for recordings too long to hold
// whole: the pieces, joined, are exactly what SimulateSensor gives with the
// same arguments (each noise draw and stamp stays with its sample). The
// segment motion must give each time's motion from that time alone.
class SensorSampler {
 public:
  SensorSampler(SensorSite site, MotionFunction segmentMotion, std::size_t samples, const SamplingSettings& sampling,
                const SensorErrors& errors, std::uint64_t seed, const arma::vec& mounting = arma::vec());

  // The next `count` samples (fewer at the end): signals and stamps of those
  // samples only.
  SimulatedSensor Next(std::size_t count);
  std::size_t Remaining() const { return samples_ - next_; }

 private:
  // A generator with its normal distribution, which may hold a drawn value
  // for the next call.
  struct NoiseStream {
    std::mt19937_64 engine;
    std::normal_distribution<double> normal{0.0, 1.0};
  };

  SensorSite site_;
  MotionFunction motion_;
  std::size_t samples_;
  SamplingSettings sampling_;
  SensorErrors errors_;
  arma::vec mounting_;
  int oversampling_;
  std::size_t next_ = 0;
  // One generator's draws, in SimulateSensor's order (accelerometer noise of
  // every sample, then gyroscope, then magnetometer noise, then the stamps'
  // jitter), each stream starting where the one before ends.
  NoiseStream accelerometerNoise_;
  NoiseStream gyroscopeNoise_;
  NoiseStream magnetometerNoise_;
  std::mt19937_64 jitter_;
};

}  // namespace qumo::testing
