// What an analyser needs from one body location of a recording: which
// signals, which sample rate, radio synchronisation, a plausible start time,
// and whether the location may be missing.
#pragma once

#include "recording/location.h"

namespace qumo::monitors {

struct Requirement {
  // A failing entry is skipped instead of stopping the analysis.
  bool optional = false;
  Location location = Unknown;
  bool accelerometer = false;
  bool gyroscope = false;
  bool magnetometer = false;
  bool orientation = false;
  // Radio on, in the same wireless group and mesh channel as the other units.
  bool radio = false;
  bool startTimeCheck = false;
  // The sample rate must equal `sampleRate` (Hz).
  bool exactSampleRate = false;
  double sampleRate = 0.0;
  // The sample rate must lie within [minSampleRate, maxSampleRate] (Hz).
  bool sampleRateRange = false;
  double minSampleRate = 0.0;
  double maxSampleRate = 0.0;
};

}  // namespace qumo::monitors
