// Simulated tremor recordings for the tremor detector's tests: one wrist with
// a tremor of known frequency and amplitudes, an optional voluntary
// movement, noise-free or with the sensor noise of the checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_tremor.h"

namespace qumo::testing {

struct TremorCase {
  double frequency = 5.0;      // Hz
  double displacement = 1e-3;  // m
  double rotation = 0.03;      // rad
  double action = 0.0;         // m
  std::uint64_t seed = 1;
  bool noisy = false;
};

// "f5_0_a6mm_seed2_noisy": a name for parameterised tests.
std::string TremorCaseName(const TremorCase& c);

// Every tremor frequency with every voluntary amplitude (4, 6 and 20 mm),
// the displacements and rotations spread over their ranges, each case
// noise-free and noisy with seeds 1 to 3 in turn (under the sanitizers only
// the cases of seed 1).
std::vector<TremorCase> TremorCases();

// The settings of a case on `base` (site, durations).
TremorSettings TremorCaseSettings(const TremorCase& c, TremorSettings base = {});

// The case simulated at 128 Hz; noisy: accelerometer noise 0.05 m/s2 and
// gyroscope noise 0.01 rad/s.
SimulatedRecording SimulateTremorCase(const TremorCase& c, TremorSettings base = {}, double sampleRate = 128.0);

}  // namespace qumo::testing

namespace qumo::testing {

// A left wrist and a right wrist with their own tremor cases, recorded
// together (`right.site` is replaced by the right wrist).
SimulatedRecording SimulateTwoWrists(const TremorCase& left, const TremorCase& right);

}  // namespace qumo::testing
