/*
 * Checks the value semantics of the Monitor record: what a new one contains, and what a copy
 * shares with its source. The copy test loads a small recording, changes and destroys copies, and
 * then reads through the source to show that it was not affected.
 */
#include "recording/monitor.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "recording/requirement.h"
#include "recording_loading_fixture.h"

namespace qumo::testing {
namespace {

class MonitorRecordTest : public RecordingLoadTest {};

TEST_F(MonitorRecordTest, NewRecordsHaveDefinedValues) {
  // Declared without an initializer on purpose: the defaults have to come from the type itself, as
  // reading an uninitialized member would be undefined.
  const monitors::Monitor unit;
  EXPECT_TRUE(unit.sensors.empty());
  EXPECT_EQ(unit.firstSample, 0);
  EXPECT_EQ(unit.lastSample, 0);
  EXPECT_EQ(unit.hardwareId, 0);
  EXPECT_EQ(unit.location, monitors::Unknown);
  EXPECT_TRUE(unit.locationCode.empty());
  EXPECT_FALSE(unit.radioOn);
  EXPECT_FALSE(unit.accelerometersEnabled);
  EXPECT_EQ(unit.wirelessGroup, 0);
  EXPECT_EQ(unit.sampleRate, 0.0);
  EXPECT_EQ(unit.startTime, 0u);
  EXPECT_EQ(unit.endTime, 0u);

  const monitors::Requirement requirement;
  EXPECT_FALSE(requirement.optional || requirement.accelerometer || requirement.gyroscope || requirement.magnetometer ||
               requirement.orientation || requirement.radio || requirement.startTimeCheck ||
               requirement.exactSampleRate || requirement.sampleRateRange);
  EXPECT_EQ(requirement.location, monitors::Unknown);
}

TEST_F(MonitorRecordTest, CopyOwnsItsMatricesAndSharesItsDataSets) {
  Recording recording;
  recording.units = {MakeUnit("SI-000401", "Lumbar", "LUMBAR", 6)};
  const Monitors monitors = Load(recording);
  const monitors::Monitor& source = monitors.at(monitors::LumbarSpine);

  // Held in an optional so that the copy can be destroyed in the middle of the test.
  std::optional<monitors::Monitor> copy(source);
  copy->sensors.at(monitors::Gyroscope).data = arma::mat(6, 3, arma::fill::ones);
  copy->sensors.at(monitors::Gyroscope).loaded = true;
  EXPECT_TRUE(source.sensors.at(monitors::Gyroscope).data.is_empty());
  EXPECT_FALSE(source.sensors.at(monitors::Gyroscope).loaded);

  monitors::Monitor second(*copy);
  // Changing the second copy must not reach the first, whose element stays 1.
  second.sensors.at(monitors::Gyroscope).data(0, 0) = 5.0;
  EXPECT_EQ(copy->sensors.at(monitors::Gyroscope).data(0, 0), 1.0);

  // Destroying a copy leaves the source's handles open and readable.
  copy.reset();
  std::uint64_t stamps[6] = {};
  source.timeDataSet.read(stamps, H5::PredType::NATIVE_UINT64);
  EXPECT_EQ(stamps[0], recording.units[0].startTime);
  // Six samples of three axes. HDF5 delivers them row by row, so index 2 is the third axis of the
  // first sample.
  std::vector<double> accelerations(18);
  source.sensors.at(monitors::Accelerometer).dataSet.read(accelerations.data(), H5::PredType::NATIVE_DOUBLE);
  EXPECT_DOUBLE_EQ(accelerations[2], 9.81);
}

}  // namespace
}  // namespace qumo::testing
