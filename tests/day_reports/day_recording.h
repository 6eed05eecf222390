// The simulated "daily-life" recording (40 minutes, feet, ankles, lumbar
// spine, both wrists, a three-minute left-wrist rest tremor) with sensor
// noise, written once per seed and process, and its truth.
#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/motion_simulator_daily_life.h"

namespace qumo::testing {

struct DayRecording {
  std::string path;
  SimulatedDailyLife day;
  double firstEpochDay = 0.0;  // of the first sample
  double duration = 0.0;       // s

  // The stretches in which every sensor is at rest (worn standing and
  // non-wear, joined where they meet), s from the first sample.
  std::vector<std::pair<double, double>> StillStretches() const;
  double SecondsOf(double epochDay) const;
};

// The recording of `seed` (kept for the rest of the test process).
const DayRecording& NoisyDailyLife(std::uint64_t seed);

// The recording at `path` opened read-only, as the day reports open their
// input once and hand it to their functions.
std::shared_ptr<H5::H5File> OpenInput(const std::string& path);

}  // namespace qumo::testing
