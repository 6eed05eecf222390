// The test writer is the ground truth of the loader tests, so its time stamps
// and layout are checked here through the HDF5 interface directly.
#include "support/recording_writer.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

TEST(RecordingWriterTest, StampsAtFractionalPeriodsAverageTheNominalRate) {
  RecordingUnit unit;
  unit.sampleRate = 128;
  unit.samples = 1281;
  const auto stamps = UnitTimeStamps(unit);
  ASSERT_EQ(stamps.size(), 1281u);
  EXPECT_EQ(stamps.front(), unit.startTime);
  // 1280 periods of 7812.5 us are exactly 10 s.
  EXPECT_EQ(stamps.back() - stamps.front(), 10000000u);
  // One period is 7812.5 us and the half is dropped, yet two periods are exactly 15625. Adding a
  // rounded period twice would give 15624, so the two checks together require each stamp to be
  // derived from its index.
  EXPECT_EQ(stamps[1] - stamps[0], 7812u);
  EXPECT_EQ(stamps[2] - stamps[0], 15625u);
}

TEST(RecordingWriterTest, GapsRepeatsAndJitterShapeTheStamps) {
  RecordingUnit unit;
  unit.sampleRate = 100;
  unit.samples = 10;
  unit.gaps = {{5, 1000000}};
  unit.repeatedStamps = {3};
  const auto stamps = UnitTimeStamps(unit);
  // A repeated stamp at index 3 takes the value of sample 2, its predecessor.
  EXPECT_EQ(stamps[3], stamps[2]);
  // The gap entry holds the first sample after the gap and the extra microseconds, so the step is
  // 10000 + 1000000. The gap also moves the later stamps, which leaves the next four steps at
  // 10000 each.
  EXPECT_EQ(stamps[5] - stamps[4], 1010000u);
  EXPECT_EQ(stamps[9] - stamps[5], 40000u);

  unit.gaps.clear();
  unit.repeatedStamps.clear();
  unit.jitterMicroseconds = 50;
  const auto jittered = UnitTimeStamps(unit);
  bool moved = false;
  for (std::size_t k = 0; k < jittered.size(); ++k) {
    // Jitter may put a stamp before its nominal time. The difference is therefore taken in signed
    // integers, as an unsigned one would wrap to a huge value.
    const auto nominal = static_cast<std::int64_t>(unit.startTime + k * 10000);
    const auto offset = static_cast<std::int64_t>(jittered[k]) - nominal;
    EXPECT_LE(std::abs(offset), 50);
    // The bound alone would also hold for a writer that ignores the jitter, so at least one stamp
    // has to differ from its nominal time.
    moved = moved || offset != 0;
  }
  EXPECT_TRUE(moved);
}

TEST(RecordingWriterTest, Format5LayoutAndOmissions) {
  TempDirectory folder;
  Recording recording;
  RecordingUnit unit;
  unit.caseId = "XI-1";
  unit.samples = 4;
  unit.magnetometerEnabled = false;
  unit.gyroscope = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  recording.units = {unit};
  recording.omit = {"/Sensors/XI-1/Configuration/Hardware ID"};
  recording.corrupt = {"/Sensors/XI-1/Configuration/Sample Rate"};
  WriteRecording(folder.File("r.h5"), recording);

  H5::H5File file(folder.File("r.h5"), H5F_ACC_RDONLY);
  int version = 0;
  file.openAttribute("FileFormatVersion").read(H5::PredType::NATIVE_INT, &version);
  EXPECT_EQ(version, 5);
  H5::Group config = file.openGroup("/Sensors/XI-1/Configuration");
  EXPECT_FALSE(config.attrExists("Hardware ID"));
  // A corrupted attribute is still present but holds a string instead of a number, whereas an
  // omitted one is absent.
  EXPECT_EQ(config.openAttribute("Sample Rate").getTypeClass(), H5T_STRING);
  EXPECT_TRUE(file.nameExists("/Sensors/XI-1/Accelerometer"));
  EXPECT_FALSE(file.nameExists("/Sensors/XI-1/Magnetometer"));
  H5::DataSet orientation = file.openDataSet("/Processed/XI-1/Orientation");
  hsize_t dims[2] = {0, 0};
  orientation.getSpace().getSimpleExtentDims(dims);
  EXPECT_EQ(dims[0], 4u);
  EXPECT_EQ(dims[1], 4u);
  std::vector<double> quaternions(16);
  orientation.read(quaternions.data(), H5::PredType::NATIVE_DOUBLE);
  EXPECT_EQ(quaternions[0], 1.0);
  EXPECT_EQ(quaternions[1], 0.0);
  // With four components to a row, index 4 is the first component of the second sample.
  EXPECT_EQ(quaternions[4], 1.0);
  // Rows are samples: the file holds the matrix row by row.
  std::vector<double> gyroscope(12);
  file.openDataSet("/Sensors/XI-1/Gyroscope").read(gyroscope.data(), H5::PredType::NATIVE_DOUBLE);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(gyroscope[static_cast<std::size_t>(i)], i + 1.0);
  }
}

}  // namespace
}  // namespace qumo::testing
