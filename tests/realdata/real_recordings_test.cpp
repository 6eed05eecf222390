// The analyses on the real recordings of ../shared/realdata (skipped where
// the folder is absent): every target marked as checked is met, a reference
// contact with no time is skipped and counted, and every signal passes the
// bounds of what a worn sensor records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/real_recording_figures.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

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

// Other trials of the public lower-back references hold contacts with no
// time. The real trials beside a copy of the daily-life reference whose first
// insole contact has lost its time: the figures are computed without it and
// say so.
TEST(RealRecordings, AReferenceContactWithoutATimeIsSkippedAndCounted) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  const std::string straight = "mobgap_HA-001_TimeMeasure1_Test5_Trial1_100Hz";
  const std::string dailyLife = "mobgap_HA-001_TimeMeasure1_Test11_Trial1_100Hz";
  const TempDirectory copy;
  for (const std::string& trial : {straight, dailyLife}) {
    std::filesystem::create_symlink(folder + "/" + trial + ".h5", copy.File(trial + ".h5"));
  }
  std::filesystem::copy_file(folder + "/" + straight + ".reference.json", copy.File(straight + ".reference.json"));
  std::string reference = ReadWholeFile(folder + "/" + dailyLife + ".reference.json");
  const std::size_t contacts = reference.find("\"initial_contacts_s\"", reference.find("\"INDIP\""));
  ASSERT_NE(contacts, std::string::npos);
  const std::size_t first = reference.find_first_of("0123456789", contacts);
  reference.replace(first, reference.find(',', first) - first, "null");
  std::ofstream(copy.File(dailyLife + ".reference.json")) << reference;

  int reported = 0;
  for (const RealFigure& figure : LumbarGaitFigures(copy.path())) {
    if (figure.name != "reference contacts without a time, skipped") continue;
    ++reported;
    const bool edited = figure.recording == dailyLife + ".h5";
    EXPECT_EQ(figure.value, edited ? 1.0 : 0.0) << figure.recording;
    if (edited) {
      EXPECT_EQ(figure.reference, "62 with a time in the reference bouts");
    }
  }
  EXPECT_EQ(reported, 2);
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
