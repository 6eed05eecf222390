// Day-long recordings for the day benchmarks and tools: a still one written
// per run into a temporary folder, and the simulated days (daily life, lower
// back, a wrist and lumbar week) of any length, written hour by hour once and
// shared.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/motion_simulator_activity.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"

namespace qumo::bench {

constexpr int kDayRate = 128;
constexpr std::size_t kDaySamples = 24u * 3600u * kDayRate;

// Units with these labels, still but for a 2 Hz swing of the gyroscope every
// hour, with a constant gyroscope offset and the sensors' noise.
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
    testing::AddSensorNoise(unit, u);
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
  settings.errors = testing::DayNoise();
  testing::GenerateRecording("daily-life-day", 1, settings, path, folder.File("day_truth.h5"));
  return path;
}

// The folder of the simulated days: the one QUMO_BENCH_DAYS names, where a
// day written once serves every later benchmark process (the day benchmarks'
// runner sets it), or else a temporary folder of this process.
inline std::string DaysFolder() {
  static const testing::TempDirectory scratch;
  const char* shared = std::getenv("QUMO_BENCH_DAYS");
  return shared != nullptr && *shared != '\0' ? std::string(shared) : scratch.path();
}

// The file `name` in the days folder, written by `write` (given the path to
// write) unless it is there already; written under another name first, so a
// run cut short leaves no half file to be taken for a day.
template <typename Write>
std::string SharedDay(const std::string& name, Write write) {
  const std::filesystem::path path = std::filesystem::path(DaysFolder()) / name;
  if (!std::filesystem::exists(path)) {
    const std::string partial = path.string() + ".partial";
    write(partial);
    std::filesystem::rename(partial, path);
  }
  return path.string();
}

inline std::string HoursName(const std::string& stem, double hours) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%gh.h5", stem.c_str(), hours);
  return name;
}

// The simulated daily-life day of `hours` (seed 1, noisy, sampled without
// oversampling as the daily-life checks sample it): both feet, both ankles,
// both wrists and the lumbar spine, with orientation; 24 hours is the
// "daily-life-day". Written hour by hour with its truth beside it.
inline std::string SimulatedDailyLifeDay(double hours = 24.0) {
  return SharedDay(HoursName("daily_life", hours), [hours](const std::string& path) {
    testing::SimulationSettings settings;
    settings.seed = 1;
    settings.sampling.minimumInternalRate = 128.0;
    settings.errors = testing::DayNoise();
    const testing::DailyLifeSettings day = testing::DailyLifeDaySettings(1, hours);
    testing::Scenario scenario = testing::DailyLifeScenario(day);
    scenario.name = "daily-life-day";
    scenario.truth.scenario = scenario.name;
    // Beside the day's own name, not the name it is written under.
    const std::string truth = testing::TruthPathFor(DaysFolder() + "/" + HoursName("daily_life", hours));
    testing::SimulateAndWrite(scenario, settings, path, truth);
    testing::WriteDailyLifeTruth(truth, day);
  });
}

// The lower-back day of `hours` (seed 1, 128 Hz, noisy), written hour by hour.
inline std::string LowerBackDayRecording(double hours = 24.0) {
  return SharedDay(HoursName("lower_back", hours), [hours](const std::string& path) {
    testing::WriteLumbarDay(path, testing::LowerBackDay(hours, 1));
  });
}

// `hours` of the wrist and lumbar week of the activity generator at 30 Hz.
inline std::string WristAndLumbarWeekRecording(double hours = 168.0) {
  return SharedDay(HoursName("wrist_lumbar_week", hours), [hours](const std::string& path) {
    testing::WriteActivityRecording(path, testing::WristAndLumbarWeek(hours, 30));
  });
}

}  // namespace qumo::bench
