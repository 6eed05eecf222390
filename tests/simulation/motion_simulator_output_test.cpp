/*
 * Writes simulated recordings and their ground truth to temporary HDF5 files, then reads them back
 * and compares. A scenario runs through Simulate, and WriteSimulation splits the result into a
 * recording file and a truth file; GenerateRecording covers the whole path from a scenario name
 * and a seed. Reading back goes through ReadGroundTruth, through plain HDF5 helpers that pin the
 * layout, or through MonitorSet as a consumer of recordings. Most comparisons are exact, because
 * storing a signal must not alter it.
 */
#include "support/motion_simulator_output.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "support/hdf_read_back.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo::testing {
namespace {

// Neighbouring fields hold different numbers, so two swapped columns would show up as a wrong
// value. The checks use exact equality: the doubles are stored and read, not recomputed.
TEST(GroundTruthFile, RoundTripKeepsEveryRecord) {
  TempDirectory dir;
  GroundTruth truth;
  truth.scenario = "walking";
  truth.seed = 42;
  // Needs more than 32 bits, so a narrower stored type would change it.
  truth.startTime = 1577836800000000ULL;
  // The values are foot, initial contact, toe-off, mid-swing and length. A step ends at its
  // initial contact, so for the left foot toe-off 3.7 and mid-swing 3.9 come before 4.1.
  truth.steps = {{Foot::Right, 3.5, 3.1, 3.3, 0.68}, {Foot::Left, 4.1, 3.7, 3.9, 0.67}};
  // The stride begins at the left step's contact, 4.1, and ends at 5.2, which gives the duration
  // 1.1 in the last field.
  truth.strides = {{Foot::Left, 4.1, 5.2, 4.8, 5.0, 1.35, 1.1}};
  truth.turns = {{7.0, 9.5, -180.0}};
  truth.still = {{0.0, 3.0}, {12.0, 15.0}};
  const std::string path = dir.File("truth.h5");
  WriteGroundTruth(path, truth);
  const GroundTruth back = ReadGroundTruth(path);
  EXPECT_EQ(back.scenario, "walking");
  EXPECT_EQ(back.seed, 42u);
  EXPECT_EQ(back.startTime, 1577836800000000ULL);
  ASSERT_EQ(back.steps.size(), 2u);
  EXPECT_EQ(back.steps[0].foot, Foot::Right);
  EXPECT_EQ(back.steps[1].foot, Foot::Left);
  EXPECT_EQ(back.steps[1].initialContact, 4.1);
  EXPECT_EQ(back.steps[1].toeOff, 3.7);
  EXPECT_EQ(back.steps[1].midSwing, 3.9);
  EXPECT_EQ(back.steps[1].length, 0.67);
  ASSERT_EQ(back.strides.size(), 1u);
  EXPECT_EQ(back.strides[0].foot, Foot::Left);
  EXPECT_EQ(back.strides[0].start, 4.1);
  EXPECT_EQ(back.strides[0].end, 5.2);
  EXPECT_EQ(back.strides[0].toeOff, 4.8);
  EXPECT_EQ(back.strides[0].midSwing, 5.0);
  EXPECT_EQ(back.strides[0].length, 1.35);
  EXPECT_EQ(back.strides[0].duration, 1.1);
  ASSERT_EQ(back.turns.size(), 1u);
  EXPECT_EQ(back.turns[0].angle, -180.0);
  ASSERT_EQ(back.still.size(), 2u);
  EXPECT_EQ(back.still[1].end, 15.0);

  // The layout other tests read directly.
  const H5::H5File file = OpenForReading(path);
  EXPECT_EQ(DataSetDoubles(file, "/Strides/Length"), std::vector<double>{1.35});
  // The foot is stored as a number, 1 for right and 0 for left, in the order of the steps.
  EXPECT_EQ(DataSetDoubles(file, "/Steps/Foot"), (std::vector<double>{1.0, 0.0}));
}

// Empty tables must be written as well as read: a default truth has to come back with no rows
// instead of failing on a missing data set.
TEST(GroundTruthFile, EmptyTablesAndTheSameTruthGiveTheSameBytes) {
  TempDirectory dir;
  GroundTruth truth;
  WriteGroundTruth(dir.File("a.h5"), truth);
  const GroundTruth back = ReadGroundTruth(dir.File("a.h5"));
  EXPECT_TRUE(back.steps.empty());
  EXPECT_TRUE(back.strides.empty());
  EXPECT_TRUE(back.turns.empty());
  EXPECT_TRUE(back.still.empty());
  EXPECT_EQ(back.scenario, "");
  // One turn gives the byte comparison a table with content.
  truth.turns = {{1.0, 2.0, 90.0}};
  WriteGroundTruth(dir.File("b.h5"), truth);
  WriteGroundTruth(dir.File("c.h5"), truth);
  EXPECT_EQ(ReadWholeFile(dir.File("b.h5")), ReadWholeFile(dir.File("c.h5")));
  // A missing file raises the HDF5 exception and is not taken for an empty truth.
  EXPECT_THROW(ReadGroundTruth(dir.File("missing.h5")), H5::Exception);
}

// A trailing ".h5" is replaced by "_truth.h5"; a name without it just gets the suffix appended.
TEST(TruthPathFor, SitsBesideTheRecording) {
  EXPECT_EQ(TruthPathFor("/tmp/walk.h5"), "/tmp/walk_truth.h5");
  EXPECT_EQ(TruthPathFor("walk"), "walk_truth.h5");
  // With nothing in front of the extension, the whole name is kept as the stem.
  EXPECT_EQ(TruthPathFor(".h5"), ".h5_truth.h5");
}

TEST(NamedScenario, EveryNameGivesAScenarioAndUnknownNamesAreRefused) {
  for (const std::string& name : ScenarioNames()) {
    const Scenario s = NamedScenario(name, 3);
    // The scenario carries its own name into the truth, so the truth file tells which one made it.
    EXPECT_EQ(s.truth.scenario, name);
    EXPECT_GT(s.duration, 5.0) << name;
    EXPECT_FALSE(s.sensors.empty()) << name;
  }
  EXPECT_EQ(NamedScenario("walking-turns", 3).truth.turns.size(), 2u);
  EXPECT_EQ(NamedScenario("walking-turns", 3).sensors.size(), 6u);
  EXPECT_THROW(NamedScenario("running", 3), std::invalid_argument);
}

// The recording written through the test writer holds the simulated signals
// unchanged, one unit per sensor, labelled by its site.
TEST(WriteSimulation, RecordingHoldsTheSimulatedSignals) {
  TempDirectory dir;
  SimulationSettings settings;
  settings.errors.gyroscopeNoise = 0.01;
  // Jitter makes the time stamps irregular, so stamps rebuilt from the sample rate would not match
  // the stored ones.
  settings.errors.timeStampJitter = 200.0;
  const SimulatedRecording sim =
      Simulate(StandingStillScenario(3.0, {SensorSite::LumbarSpine, SensorSite::LeftFoot}), settings);
  WriteSimulation(sim, dir.File("r.h5"), dir.File("t.h5"));
  const H5::H5File file = OpenForReading(dir.File("r.h5"));
  // Unit names count up in the order of the simulated sensors: lumbar is 101, left foot 102.
  EXPECT_EQ(GroupMembers(file, "/Sensors"), (std::vector<std::string>{"SI-000101", "SI-000102"}));
  EXPECT_EQ(AttributeString(file, "/Sensors/SI-000101/Configuration", "Label 0"), "Lumbar");
  EXPECT_EQ(AttributeString(file, "/Sensors/SI-000102/Configuration", "Label 0"), "Left Foot");
  EXPECT_EQ(AttributeDouble(file, "/Sensors/SI-000102/Configuration", "Sample Rate"), 128.0);
  const arma::mat gyro = sim.sensors[1].gyroscope;
  const std::vector<double> stored = DataSetDoubles(file, "/Sensors/SI-000102/Gyroscope");
  // Stops here on a wrong size, since the loop below indexes the stored values without a check.
  ASSERT_EQ(stored.size(), gyro.n_elem);
  for (arma::uword j = 0; j < gyro.n_rows; ++j) {
    for (arma::uword c = 0; c < 3; ++c) {
      // The data set is read row by row while Armadillo stores by column, hence the explicit
      // index: sample 2, axis 1 is element 3 * 2 + 1 = 7.
      ASSERT_EQ(stored[3 * j + c], gyro(j, c));
    }
  }
  const std::vector<unsigned long long> stamps = DataSetUInt64(file, "/Sensors/SI-000101/Time");
  ASSERT_EQ(stamps.size(), sim.sensors[0].timeStamps.size());
  for (std::size_t j = 0; j < stamps.size(); ++j) {
    ASSERT_EQ(stamps[j], sim.sensors[0].timeStamps[j]);
  }
  // 3.0 s at 128 Hz gives 384 samples, each with four quaternion components.
  EXPECT_EQ(DataSetDims(file, "/Processed/SI-000101/Orientation"), (std::vector<hsize_t>{384, 4}));
  EXPECT_EQ(ReadGroundTruth(dir.File("t.h5")).still.size(), 1u);
}

// A generated walking recording loads as a MonitorSet with every sensor the
// foot and ankle gait analyses ask for, and serves the simulated signals.
TEST(WriteSimulation, WalkingRecordingLoadsAsAMonitorSet) {
  TempDirectory dir;
  const std::string path = dir.File("walk.h5");
  GenerateRecording("walking-turns", 9, SimulationSettings{}, path, TruthPathFor(path));
  // The reference is simulated separately with the seed set in the settings. It matches the file
  // only if GenerateRecording applies its seed argument to both the scenario and the simulation.
  SimulationSettings settings;
  settings.seed = 9;
  const SimulatedRecording sim = Simulate(NamedScenario("walking-turns", 9), settings);

  auto input = std::make_shared<H5::H5File>(path, H5F_ACC_RDONLY);
  monitors::MonitorSet set(input, nullptr, nullptr);
  using monitors::Location;
  const std::set<Location> expected = {Location::LeftFoot,   Location::RightFoot,   Location::LeftAnkle,
                                       Location::RightAnkle, Location::LumbarSpine, Location::Sternum};
  EXPECT_EQ(set.GetLocations(), expected);
  EXPECT_EQ(set.GetNoSamples(), sim.sensors[0].accelerometer.n_rows);
  EXPECT_DOUBLE_EQ(set.sampleRate, 128.0);

  std::vector<monitors::Requirement> requirements;
  for (Location location : expected) {
    monitors::Requirement r;
    r.location = location;
    r.accelerometer = r.gyroscope = r.magnetometer = r.orientation = true;
    r.radio = true;
    r.exactSampleRate = true;
    r.sampleRate = 128.0;
    requirements.push_back(r);
  }
  // No result is examined, so an unmet requirement can fail the test only through an exception.
  set.CheckRequirements(requirements);

  // Lists the locations in the order of sim.sensors. The set above iterates in the order of the
  // enum values, so it cannot be used to pair locations with sensor indices.
  const Location order[] = {Location::LeftFoot,   Location::RightFoot,   Location::LeftAnkle,
                            Location::RightAnkle, Location::LumbarSpine, Location::Sternum};
  for (std::size_t i = 0; i < 6; ++i) {
    const SimulatedSensor& s = sim.sensors[i];
    // A tolerance of 0.0 demands identical values; differing sizes also compare as unequal.
    EXPECT_TRUE(
        arma::approx_equal(set.GetSensorData(order[i], monitors::Accelerometer), s.accelerometer, "absdiff", 0.0))
        << s.label;
    EXPECT_TRUE(arma::approx_equal(set.GetSensorData(order[i], monitors::Gyroscope), s.gyroscope, "absdiff", 0.0))
        << s.label;
    EXPECT_TRUE(arma::approx_equal(set.GetSensorData(order[i], monitors::Orientation), s.orientation, "absdiff", 0.0))
        << s.label;
    // Walking magnitudes: gravity at rest, several rad/s in the feet's swing.
    const arma::mat acc = set.GetSensorData(order[i], monitors::Accelerometer);
    EXPECT_NEAR(arma::norm(acc.row(0)), 9.806, 1e-12) << s.label;
    // Length of the rate vector per sample, then the largest over the recording.
    const double gyroPeak =
        arma::sqrt(arma::sum(arma::square(set.GetSensorData(order[i], monitors::Gyroscope)), 1)).max();
    // The first two entries are the feet; the swing threshold is not applied to the other sites.
    if (i < 2) {
      EXPECT_GT(gyroPeak, 3.0) << s.label;
    }
  }
}

// Every recording format carries the simulated sensors to their locations.
TEST(WriteSimulation, EveryFormatLoadsWithTheSensorsAtTheirLocations) {
  const SimulatedRecording sim =
      Simulate(StandingStillScenario(2.0, {SensorSite::RightFoot, SensorSite::LeftAnkle, SensorSite::Forehead}), {});
  for (int format : {3, 4, 5}) {
    // A fresh directory per format, so no file from the previous pass can be read by mistake.
    TempDirectory dir;
    WriteSimulation(sim, dir.File("r.h5"), dir.File("t.h5"), format);
    auto input = std::make_shared<H5::H5File>(dir.File("r.h5"), H5F_ACC_RDONLY);
    monitors::MonitorSet set(input, nullptr, nullptr);
    EXPECT_EQ(set.GetLocations(),
              (std::set<monitors::Location>{monitors::Location::RightFoot, monitors::Location::LeftAnkle,
                                            monitors::Location::Forehead}))
        << "format " << format;
    monitors::Requirement r;
    r.location = monitors::Location::LeftAnkle;
    r.gyroscope = r.magnetometer = true;
    set.CheckRequirements({r});
    // The left ankle is the second site in the scenario, hence sensors[1].
    EXPECT_TRUE(arma::approx_equal(set.GetSensorData(monitors::Location::LeftAnkle, monitors::Magnetometer),
                                   sim.sensors[1].magnetometer, "absdiff", 0.0))
        << "format " << format;
  }
}

// Two runs with the same scenario and seed write identical files; another
// seed writes other files.
TEST(GenerateRecording, SameSeedGivesIdenticalFiles) {
  TempDirectory dir;
  SimulationSettings settings;
  // Noise and jitter draw on the seed, so the recordings of seeds 21 and 22 have something to
  // differ in.
  settings.errors.accelerometerNoise = 0.02;
  settings.errors.timeStampJitter = 100.0;
  GenerateRecording("walking", 21, settings, dir.File("a.h5"), dir.File("a_truth.h5"));
  // HDF5 modification times have a resolution of one second: the second run
  // comes later than that, so stored times would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  GenerateRecording("walking", 21, settings, dir.File("b.h5"), dir.File("b_truth.h5"));
  GenerateRecording("walking", 22, settings, dir.File("c.h5"), dir.File("c_truth.h5"));
  EXPECT_EQ(ReadWholeFile(dir.File("a_truth.h5")), ReadWholeFile(dir.File("b_truth.h5")));
  // The truth file stores the seed itself, so these two differ even where the motion is the same.
  EXPECT_NE(ReadWholeFile(dir.File("a_truth.h5")), ReadWholeFile(dir.File("c_truth.h5")));
  EXPECT_EQ(ReadWholeFile(dir.File("a.h5")), ReadWholeFile(dir.File("b.h5")));
  EXPECT_NE(ReadWholeFile(dir.File("a.h5")), ReadWholeFile(dir.File("c.h5")));
  EXPECT_EQ(ReadGroundTruth(dir.File("a_truth.h5")).seed, 21u);
}

}  // namespace
}  // namespace qumo::testing
