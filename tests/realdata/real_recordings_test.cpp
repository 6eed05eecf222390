// The analyses on the real recordings of ../shared/realdata (skipped where
// the folder is absent): every target marked as checked is met, every
// reference file of a folder is read or reported, a reference contact with no
// time is skipped and counted, and every signal passes the bounds of what a
// worn sensor records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/real_data_folder.h"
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

// A folder as it grows: three real straight walks (one of them a development
// recording, one whose insoles found no bout) beside a stray file, a recording
// without a reference, a reference without its recording, a reference of no
// kind the figures compare and one of a test they have no targets for. Every
// reference is read, every compared recording named by who did what, every
// other file reported with its reason, and the development recordings missing
// from the folder fail a checked target.
TEST(RealRecordings, EveryReferenceOfAFolderIsReadAndEveryOtherFileReported) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  const std::string development = "mobgap_HA-001_TimeMeasure1_Test5_Trial1_100Hz";
  const std::string withoutBouts = "mobgap_HA-001_TimeMeasure1_Test5_Trial2_100Hz";
  const std::string reported = "mobgap_MS-001_TimeMeasure1_Test5_Trial2_100Hz";
  const std::string withoutRecording = "mobgap_MS-001_TimeMeasure1_Test5_Trial1_100Hz";
  const std::string withoutReference = "mobgap_HA-002_TimeMeasure1_Test11_Trial1_100Hz";
  const TempDirectory copy;
  const auto link = [&](const std::string& file) {
    std::filesystem::create_symlink(folder + "/" + file, copy.File(file));
  };
  for (const std::string& trial : {development, reported}) {
    link(trial + ".h5");
    link(trial + ".reference.json");
  }
  link(withoutBouts + ".h5");
  std::ofstream(copy.File(withoutBouts + ".reference.json")) << R"({
    "recording": {"file": ")" + withoutBouts + R"(.h5", "sample_rate_hz": 100},
    "source": {"cohort": "HA", "participant": "001", "test_key": ["TimeMeasure1", "Test5", "Trial2"]},
    "participant": {"sensor_height_m": 0.964},
    "reference_systems": {"INDIP": {"fs_hz": 100, "walking_bouts": []}},
    "original_algorithm_results": {"gsd_iluz": {"sequences": [{"start_s": 3.9, "end_s": 8.6}]}}})";
  link(withoutRecording + ".reference.json");
  link(withoutReference + ".h5");
  std::ofstream(copy.File("notes.txt")) << "stray\n";
  std::ofstream(copy.File("stereo.reference.json")) << R"({"recording": {"file": "stereo.h5"}})";
  std::string otherTest = ReadWholeFile(folder + "/" + withoutRecording + ".reference.json");
  otherTest.replace(otherTest.find("\"Test5\""), 7, "\"Test7\"");
  std::ofstream(copy.File("mobgap_MS-001_Test7.reference.json")) << otherTest;

  const std::vector<std::pair<std::string, std::string>> skipped = {
      {withoutReference + ".h5", "a recording that no compared reference file names"},
      {"mobgap_MS-001_Test7.reference.json", "a lower-back trial of Test7"},
      {withoutRecording + ".reference.json", "its recording " + withoutRecording + ".h5 is not in the folder"},
      {"notes.txt", "neither a recording (.h5) nor a reference file (.reference.json)"},
      {"stereo.reference.json", "neither motion-capture stride borders nor instrumented-insole (INDIP)"},
  };
  const RealDataFolder sorted = SortRealDataFolder(copy.path());
  ASSERT_EQ(sorted.skipped.size(), skipped.size());
  for (std::size_t k = 0; k < skipped.size(); ++k) {
    EXPECT_EQ(sorted.skipped[k].file, skipped[k].first);
    EXPECT_THAT(sorted.skipped[k].reason, ::testing::HasSubstr(skipped[k].second)) << skipped[k].first;
  }

  const std::map<std::string, std::string> titles = {
      {development + ".h5", "HA-001, straight walk, Test5 Trial1"},
      {withoutBouts + ".h5", "HA-001, straight walk, Test5 Trial2"},
      {reported + ".h5", "MS-001, straight walk, Test5 Trial2"},
      {"mobgap_HA-001_TimeMeasure1_Test11_Trial1_100Hz.h5", "development recording"},
  };
  std::map<std::string, int> figuresOf;
  std::map<std::string, int> checkedOf;
  int noBoutLines = 0;
  for (const RealFigure& figure : LumbarGaitFigures(copy.path())) {
    const std::string line = figure.recording + ": " + FigureLine(figure);
    ASSERT_EQ(titles.count(figure.recording), 1u) << line;
    EXPECT_EQ(figure.title, titles.at(figure.recording)) << line;
    ++figuresOf[figure.recording];
    if (figure.checked) ++checkedOf[figure.recording];
    if (figure.recording == "mobgap_HA-001_TimeMeasure1_Test11_Trial1_100Hz.h5") {
      EXPECT_TRUE(figure.checked && !MeetsTarget(figure)) << line;
    }
    if (figure.recording == withoutBouts + ".h5" && figure.bound != RealFigure::Bound::None) {
      EXPECT_TRUE(std::isfinite(figure.value)) << "a target failed for want of reference bouts: " << line;
    }
    if (figure.name == "reference bouts") {
      ++noBoutLines;
      EXPECT_EQ(figure.recording, withoutBouts + ".h5");
      EXPECT_THAT(figure.reference, ::testing::HasSubstr("no reference bouts"));
    }
  }
  for (const auto& [recording, title] : titles) EXPECT_GT(figuresOf[recording], 0) << recording;
  EXPECT_EQ(noBoutLines, 1);
  EXPECT_GT(checkedOf[development + ".h5"], 0);
  EXPECT_EQ(checkedOf[withoutBouts + ".h5"], 0);
  EXPECT_EQ(checkedOf[reported + ".h5"], 0);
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
