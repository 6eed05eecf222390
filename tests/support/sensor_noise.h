// The white noise every working inertial sensor adds to its readings, for
// the simulated and synthetic recordings that stand for real ones: without
// it a sensor at rest repeats one reading exactly, which only a dead or stuck
// sensor does (and which the recording model refuses). The levels are those
// of the quietest second of the real foot recordings we hold (accelerometer
// 0.009 to 0.014 m/s2, gyroscope 0.0009 to 0.0027 rad/s per sample), the
// noise of a consumer MEMS sensor sampled at about 100 Hz; a body at rest
// adds more, so these are the least a worn sensor shows.
#pragma once

#include <armadillo>
#include <cstdint>
#include <random>
#include <utility>

#include "support/motion_simulator.h"
#include "support/recording_writer.h"

namespace qumo::testing {

// Standard deviations per sample.
inline constexpr double kAccelerometerNoise = 0.01;  // m/s2
inline constexpr double kGyroscopeNoise = 0.002;     // rad/s

// The noise the simulated walks, trials and scenarios are written with, five
// times the quiet sensor's above: their checks against the truth are bounded
// for it, and their recordings stay what they were.
inline constexpr double kWalkAccelerometerNoise = 0.05;  // m/s2
inline constexpr double kWalkGyroscopeNoise = 0.01;      // rad/s

// The simulated days' and the gait bout detector's gyroscope noise, half the
// walks': the bout detector takes a sensor for still while its gyroscope
// activity (the root of the three axes' summed squares, high-passed) is at
// most 0.02 rad/s. Three axes of 0.005 rad/s come to about 0.009 rad/s, well
// inside; three of the walks' 0.01 rad/s come to about 0.017, close to it.
inline constexpr double kDayGyroscopeNoise = 0.005;  // rad/s

// The accelerometer noise of the recordings fed to the real-time engines:
// they measure the gyroscope bias only while a sensor's spread over a window
// (the root of its three axis variances) is below 0.05 m/s2. Three axes of
// 0.02 m/s2 come to about 0.035, inside; three of the walks' 0.05 come to
// about 0.087, so a walk's noise alone would keep an engine measuring.
inline constexpr double kEngineAccelerometerNoise = 0.02;  // m/s2

// The simulator's errors with white noise of the given deviations and
// nothing else.
inline SensorErrors WhiteNoise(double accelerometerNoise, double gyroscopeNoise) {
  SensorErrors errors;
  errors.accelerometerNoise = accelerometerNoise;
  errors.gyroscopeNoise = gyroscopeNoise;
  return errors;
}

// The simulator's errors of a quiet sensor: its white noise and nothing else.
// Qualified, so that a test's own constants of those names in an unnamed
// namespace of qumo::testing, seen before this header, do not make them
// ambiguous.
inline SensorErrors SensorNoise() {
  return WhiteNoise(::qumo::testing::kAccelerometerNoise, ::qumo::testing::kGyroscopeNoise);
}
// Of the simulated walks, trials and scenarios.
inline SensorErrors WalkNoise() { return WhiteNoise(kWalkAccelerometerNoise, kWalkGyroscopeNoise); }
// Of the simulated days and the gait bout detector's walks.
inline SensorErrors DayNoise() { return WhiteNoise(kWalkAccelerometerNoise, kDayGyroscopeNoise); }
// Of the recordings fed to the real-time engines.
inline SensorErrors EngineNoise() { return WhiteNoise(kEngineAccelerometerNoise, kWalkGyroscopeNoise); }

// `signal` with seeded white noise of `deviation` added to every value (none
// for a deviation of zero).
inline arma::mat WithSensorNoise(arma::mat signal, double deviation, std::uint64_t seed) {
  if (!(deviation > 0.0)) {
    return signal;
  }
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal(0.0, deviation);
  signal.transform([&](double value) { return value + normal(engine); });
  return signal;
}

// The unit's accelerometer and gyroscope with the white noise of `errors`
// (the sensor noise unless told otherwise), seeded by `seed`; a signal left
// empty becomes the writer's still sensor (gravity along +z, no rotation)
// first. Magnetometer and orientation stay as given.
inline void AddSensorNoise(RecordingUnit& unit, std::uint64_t seed, const SensorErrors& errors = SensorNoise()) {
  const auto n = static_cast<arma::uword>(UnitSampleCount(unit));
  if (unit.accelerometer.is_empty()) {
    unit.accelerometer = arma::repmat(arma::rowvec{0.0, 0.0, 9.81}, n, 1);
  }
  if (unit.gyroscope.is_empty()) {
    unit.gyroscope = arma::zeros(n, 3);
  }
  unit.accelerometer = WithSensorNoise(std::move(unit.accelerometer), errors.accelerometerNoise, seed);
  unit.gyroscope = WithSensorNoise(std::move(unit.gyroscope), errors.gyroscopeNoise, seed + 1);
}

// A simulated sensor's accelerometer and gyroscope with the white noise of
// `errors` (the sensor noise unless told otherwise), seeded by `seed`: for a
// sensor that stands still beside the ones a test keeps noise-free.
inline void AddSensorNoise(SimulatedSensor& sensor, std::uint64_t seed, const SensorErrors& errors = SensorNoise()) {
  sensor.accelerometer = WithSensorNoise(std::move(sensor.accelerometer), errors.accelerometerNoise, seed);
  sensor.gyroscope = WithSensorNoise(std::move(sensor.gyroscope), errors.gyroscopeNoise, seed + 1);
}

}  // namespace qumo::testing
