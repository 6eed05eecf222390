// A day-long recording for the recording-model benchmarks, written once per
// run into a temporary folder, and the peak memory of the process measured
// over one stretch of work.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace qumo::bench {

constexpr int kDayRate = 128;
constexpr std::size_t kDaySamples = 24u * 3600u * kDayRate;

// Units with these labels, still but for a 2 Hz swing of the gyroscope every
// hour, with a constant gyroscope offset.
inline std::string WriteDayRecording(const testing::TempDirectory& folder, const std::vector<std::string>& labels) {
  testing::Recording recording;
  for (std::size_t u = 0; u < labels.size(); ++u) {
    testing::RecordingUnit unit;
    unit.caseId = "SI-00000" + std::to_string(u + 1);
    unit.label = labels[u];
    unit.samples = kDaySamples;
    unit.sampleRate = kDayRate;
    unit.hardwareId = 4096;
    arma::mat gyroscope(kDaySamples, 3);
    gyroscope.each_row() = arma::rowvec{0.02, -0.01, 0.03};
    for (std::size_t i = 0; i < kDaySamples; ++i) {
      const double t = static_cast<double>(i) / kDayRate;
      if (std::fmod(t, 3600.0) < 60.0) {
        gyroscope(i, 2) += std::sin(2 * M_PI * 2.0 * t);
      }
    }
    unit.gyroscope = std::move(gyroscope);
    recording.units.push_back(std::move(unit));
  }
  const std::string path = folder.File("day.h5");
  testing::WriteRecording(path, recording);
  return path;
}

// Units at the lumbar, sternum and forehead, the first `units` of them.
inline std::string WriteDayRecording(const testing::TempDirectory& folder, int units) {
  const std::vector<std::string> labels{"Lumbar", "Sternum", "Forehead"};
  return WriteDayRecording(folder, std::vector<std::string>(labels.begin(), labels.begin() + units));
}

// The simulated "daily-life-day" (seed 1, noisy, sampled without
// oversampling as the daily-life checks sample it) with its truth beside it;
// returns the recording's path.
inline std::string WriteSimulatedDailyLifeDay(const testing::TempDirectory& folder) {
  const std::string path = folder.File("day.h5");
  testing::SimulationSettings settings;
  settings.sampling.minimumInternalRate = 128.0;
  settings.errors.accelerometerNoise = 0.05;
  settings.errors.gyroscopeNoise = 0.005;
  testing::GenerateRecording("daily-life-day", 1, settings, path, folder.File("day_truth.h5"));
  return path;
}

// Peak resident memory of the process, in MiB, since the last reset.
inline double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0.0;
}

// Starts a new peak: the kernel forgets the high-water mark of the process.
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qumo::bench
