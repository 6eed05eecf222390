/*
 * Simulates a noisy day once per seed, writes it to a temporary file and keeps its path, truth and
 * time base together, so that tests can set detected times against simulated ones.
 */
#include "day_recording.h"

#include <algorithm>
#include <map>
#include <memory>

#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace qumo::testing {

std::vector<std::pair<double, double>> DayRecording::StillStretches() const {
  std::vector<std::pair<double, double>> all = day.standing;
  all.insert(all.end(), day.nonWear.begin(), day.nonWear.end());
  return JoinedIntervals(all);
}

// Inverse of the epoch days in the files: 10 / 86400 of a day past the first sample gives 10 s.
double DayRecording::SecondsOf(double epochDay) const { return (epochDay - firstEpochDay) * kSecondsPerDay; }

const DayRecording& NoisyDailyLife(std::uint64_t seed) {
  static TempDirectory folder;
  static std::map<std::uint64_t, std::unique_ptr<DayRecording>> recordings;
  // A new seed gets a null entry, filled in place through this reference; later calls find it and
  // skip the simulation.
  std::unique_ptr<DayRecording>& recording = recordings[seed];
  if (!recording) {
    recording = std::make_unique<DayRecording>();
    DailyLifeSettings settings = NamedDailyLifeSettings("daily-life", seed);
    settings.noisy = true;
    recording->day = SimulateDailyLife(settings);
    recording->path = folder.File("daily_life_" + std::to_string(seed) + ".h5");
    WriteSimulation(recording->day.simulation, recording->path, TruthPathFor(recording->path));
    recording->firstEpochDay = static_cast<double>(kWriterStartTime) / 8.64e10;
    recording->duration = DailyLifeDuration(settings);
  }
  return *recording;
}

std::shared_ptr<H5::H5File> OpenInput(const std::string& path) { return hdf::H5OpenFile(path, H5F_ACC_RDONLY); }

}  // namespace qumo::testing
