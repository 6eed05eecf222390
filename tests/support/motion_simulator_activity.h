// Accelerometer recordings of daily-life activity for the actigraphy tests:
// a constant gravity vector plus scheduled blocks of sinusoidal motion along
// one axis, and step trains (half-sine pulses along gravity), for wrist and
// lumbar units, of any length and at any rate. Too light for the rigid-body
// simulator's detail, fast enough for days of data.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "support/recording_writer.h"

namespace qumo::testing {

// A sinusoid amplitude * sin(2 pi frequency (t - start)) g on one axis.
struct ActivityBlock {
  double start = 0.0;      // s from the first sample
  double duration = 0.0;   // s
  int axis = 0;            // 0 x, 1 y, 2 z
  double amplitude = 0.0;  // g
  double frequency = 1.0;  // Hz
};

// `pulses` half-sine pulses of 0.5 g along gravity, one every 0.5 s (each
// lasting 0.25 s), heights alternating +10 % and -10 %.
struct StepTrain {
  double start = 0.0;  // s
  int pulses = 0;
};

struct ActivityUnitSchedule {
  std::string label = "Left Wrist";
  // The still unit's gravity, in g, sensor frame.
  arma::vec3 gravity = {0.0, 0.0, 1.0};
  std::vector<ActivityBlock> blocks;
  std::vector<StepTrain> steps;
};

struct ActivitySettings {
  double duration = 600.0;  // s
  int sampleRate = 30;      // Hz (whole: the recording formats store it so)
  std::string timeZone = "Africa/Abidjan";
  std::int32_t timeZoneOffsetMinutes = 0;
  std::uint64_t startTime = kWriterStartTime;  // microseconds since 1970-01-01 UTC
  std::vector<ActivityUnitSchedule> units = {ActivityUnitSchedule{}};
};

// The unit's accelerometer in m/s2 (n x 3, n = round(duration * rate)) at any
// rate, fractional ones included.
arma::mat SimulateActivity(const ActivityUnitSchedule& unit, double duration, double sampleRate);

// Every unit of `settings`, ready for WriteRecording.
Recording ActivityRecording(const ActivitySettings& settings);

}  // namespace qumo::testing
