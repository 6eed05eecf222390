// The analyses on the real recordings of ../shared/realdata (skipped where
// the folder is absent): every target marked as checked is met, and every
// signal passes the bounds of what a worn sensor records.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/real_recording_figures.h"

namespace qumo::testing {
namespace {

void ExpectCheckedTargetsMet(const std::vector<RealFigure>& figures) {
  for (const RealFigure& figure : figures) {
    const std::string line = figure.recording + ": " + FigureLine(figure);
    std::cout << line << "\n";
    if (figure.checked) {
      EXPECT_TRUE(MeetsTarget(figure)) << line;
    }
  }
}

TEST(RealRecordings, FootGaitTargetsHoldAgainstTruth) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  ExpectCheckedTargetsMet(FootGaitFigures(folder));
}

TEST(RealRecordings, LumbarGaitTargetsHoldAgainstTruth) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  ExpectCheckedTargetsMet(LumbarGaitFigures(folder));
}

// The bounds that refuse signals no body-worn sensor records are far from
// what real sensors on real bodies gave: every stored signal of every real
// recording passes them, raw and de-biased.
TEST(RealRecordings, EverySignalIsOneAWornSensorRecords) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  int signals = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".h5") continue;
    SCOPED_TRACE(entry.path().filename().string());
    monitors::MonitorSet set(hdf::H5OpenFile(entry.path().string(), H5F_ACC_RDONLY), nullptr, nullptr);
    std::vector<monitors::Requirement> requirements;
    for (monitors::Location location : set.GetLocations()) {
      monitors::Requirement requirement;
      requirement.location = location;
      requirement.accelerometer = true;
      requirement.gyroscope = true;
      requirement.orientation = true;
      requirements.push_back(requirement);
    }
    set.CheckRequirements(requirements);
    for (bool debiased : {false, true}) {
      set.SetBiasRemoval(debiased);
      for (const monitors::Requirement& requirement : requirements) {
        for (monitors::SensorType type : {monitors::Accelerometer, monitors::Gyroscope, monitors::Orientation}) {
          EXPECT_NO_THROW(set.GetSensorData(requirement.location, type))
              << monitors::GetLocationString(requirement.location) << " " << monitors::GetSensorTypeString(type);
          ++signals;
        }
      }
    }
  }
  EXPECT_GT(signals, 0);
}

}  // namespace
}  // namespace qumo::testing
