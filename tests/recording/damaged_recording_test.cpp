// Damaged recordings: every damage the recording mutator knows, done to every
// item of a valid recording of each input format, must end as a load or as a
// coded qumo::Message, however far the run gets: opening, building the
// MonitorSet, checking requirements, reading every signal, de-biasing. Any
// other exception fails the test here; a crash or undefined behaviour fails it
// under the sanitizer build.
#include <gtest/gtest.h>

#include <H5Cpp.h>

#include <exception>
#include <string>

#include "foundation/label_map.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "recording/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_mutator.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace qumo::monitors {
namespace {

using testing::Damage;
using testing::Recording;

constexpr SensorType kSignals[] = {Accelerometer, Gyroscope,         Magnetometer,
                                   Orientation,   EarthAcceleration, EarthRotationalVelocity};

// Two units, long enough for several chunks and a median, short enough that a
// few thousand variants run in seconds; the second is of the first hardware
// generation, whose stamps may run backwards with a warning only.
Recording CleanRecording(int format) {
  Recording recording;
  recording.format = format;
  recording.units = {testing::StillUnit("SI-000001", "Lumbar", 48), testing::StillUnit("SI-000002", "Sternum", 48)};
  recording.units[1].hardwareId = 1001;
  if (format == 5) {
    recording.units[0].labelId = "LUMBAR";
    recording.units[1].labelId = "STERNUM";
  }
  return recording;
}

// How one run ended: "loaded", or the code of the message that stopped it.
// `failures` collects whatever else escaped.
class Pipeline {
 public:
  explicit Pipeline(const std::string& path) : path_(path) {}

  // True when everything loaded.
  bool Execute(std::string& failures) {
    bool all = true;
    const bool built = Guarded(failures, "loading", [&] {
      MonitorSet set(hdf::H5OpenFile(path_, H5F_ACC_RDONLY), nullptr, nullptr);
      std::vector<Requirement> requirements;
      for (Location location : set.GetLocations()) {
        Requirement requirement;
        requirement.location = location;
        requirement.accelerometer = true;
        requirement.gyroscope = true;
        requirement.magnetometer = true;
        requirement.orientation = true;
        requirement.optional = true;
        requirements.push_back(requirement);
      }
      set.CheckRequirements(requirements);
      // Each signal alone, so that a refusal of one does not hide the others.
      all = set.GetValidLocations().size() == set.GetLocations().size();
      for (Location location : set.GetLocations()) {
        for (SensorType type : kSignals) {
          all = Guarded(failures, GetSensorTypeString(type), [&] { set.GetSensorData(location, type); }) && all;
        }
        set.SetBiasRemoval(true);
        all = Guarded(failures, "de-biasing", [&] { set.GetSensorData(location, Gyroscope); }) && all;
        set.SetBiasRemoval(false);
      }
    });
    return built && all;
  }

 private:
  template <typename Step>
  static bool Guarded(std::string& failures, const std::string& name, Step step) {
    try {
      step();
      return true;
    } catch (const Message& message) {
      if (message.code == NO_MESSAGE) {
        failures += name + ": a message without a code; ";
      }
      return false;
    } catch (const H5::Exception& error) {
      failures += name + ": HDF5 exception " + error.getFuncName() + ": " + error.getDetailMsg() + "; ";
    } catch (const std::exception& error) {
      failures += name + ": std::exception " + error.what() + "; ";
    } catch (...) {
      failures += name + ": unknown exception; ";
    }
    return false;
  }

  std::string path_;
};

class DamagedRecordingTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }

  testing::TempDirectory folder_;
};

TEST_P(DamagedRecordingTest, EveryDamageEndsAsALoadOrACodedMessage) {
  // Every refusal logs an error line: kept out of the test output.
  testing::LogCapture quiet(Logging::kError);
  const std::string clean = folder_.File("clean.h5");
  testing::WriteRecording(clean, CleanRecording(GetParam()));
  std::string failures;
  ASSERT_TRUE(Pipeline(clean).Execute(failures)) << failures;
  ASSERT_EQ(failures, "");

  const std::string damaged = folder_.File("damaged.h5");
  for (const Damage& damage : testing::ListDamages(clean)) {
    testing::WriteDamagedCopy(clean, damage, damaged);
    std::string escaped;
    Pipeline(damaged).Execute(escaped);
    EXPECT_EQ(escaped, "") << damage.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedRecordingTest, ::testing::Values(3, 4, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Format" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qumo::monitors
