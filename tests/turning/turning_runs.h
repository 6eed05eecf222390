// Simulated recordings for the turn detectors' tests: a named scenario with a
// seed, noise-free or with the sensor noise of the turning checks, opened as a
// recording model with fresh output and details files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/gait_recording.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct TurningCase {
  std::string scenario;
  std::uint64_t seed = 1;
  bool noisy = false;
};

// "turns_seed2_noisy": a name for parameterised tests.
std::string TurningCaseName(const TurningCase& c);

// Seeds 1 to 3 of each scenario, noise-free and noisy.
std::vector<TurningCase> TurningCases(const std::vector<std::string>& scenarios);

// The scenario simulated with the case's seed and, when noisy, accelerometer
// noise of 0.05 m/s2 and gyroscope noise of 0.01 rad/s. A clean case is
// noise-free, except that of "standing", whose sensors stay at rest from
// start to end: it has the least noise a worn sensor shows (sensor_noise.h).
SimulatedRecording SimulateTurningCase(const TurningCase& c);

// Seconds from the first sample of the recording to sample `index`.
inline double SampleSeconds(double index, double sampleRate) { return index / sampleRate; }

}  // namespace qumo::testing
