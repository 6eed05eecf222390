// Crafted and damaged files through the AnkleWalkReport program, run as a
// child process: files that are valid HDF5 but make the run read something
// other than the recording it was given, and files read beside the recording
// (calibration poses, configuration) that are damaged or no regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/recording_header_damage.h"
#include "support/recording_mutator.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::Damage;
using testing::ReadWholeFile;
using testing::RunResult;

class AnkleWalkHostile : public testing::ApplicationRunTest {
 protected:
  void SetUp() override { fs::copy_file(testing::AnkleWalkInput(), File("walk.h5")); }

  // A signal data set of the walk that the ankle gait reads.
  std::string SignalPath() const {
    for (const Damage& damage : testing::ListDamages(File("walk.h5"))) {
      if (damage.kind == Damage::Kind::SignalHuge && Contains(damage.path, "Gyroscope")) {
        return damage.path;
      }
    }
    ADD_FAILURE() << "the walk has no gyroscope";
    return {};
  }
};

// Another recording whose data set a crafted one links to, maps, or stores
// its elements in, was read as if it were the recording's own and its numbers
// reached the output files. A recording is one file: the run ends with
// INVALID_FILE naming the data set.
TEST_F(AnkleWalkHostile, DataFromAnotherFileEndsTheRunNamingTheDataSet) {
  const std::string signal = SignalPath();
  ASSERT_FALSE(signal.empty());
  // The other file: a recording of the same walk, and raw numbers enough for
  // any signal of it.
  fs::copy_file(File("walk.h5"), File("elsewhere.h5"));
  {
    std::ofstream raw(File("elsewhere.bin"), std::ios::binary);
    const std::vector<double> values(fs::file_size(File("walk.h5")) / sizeof(double) + 1, 0.25);
    raw.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(double)));
  }
  struct HostileCase {
    Damage::Kind kind;
    std::string outside;
    std::string refusal;
  };
  const HostileCase cases[] = {
      {Damage::Kind::DataSetExternalLink, File("elsewhere.h5"), "links " + signal + " to another file"},
      {Damage::Kind::DataSetVirtual, File("elsewhere.h5"), "the data set " + signal + " is a virtual data set"},
      {Damage::Kind::DataSetExternalStorage, File("elsewhere.bin"),
       "the data set " + signal + " is stored in external files"},
  };
  for (const HostileCase& c : cases) {
    Damage damage;
    damage.kind = c.kind;
    damage.path = signal;
    damage.text = c.outside;
    SCOPED_TRACE(damage.Describe());
    testing::WriteDamagedCopy(File("walk.h5"), damage, File("crafted.h5"));
    const RunResult result =
        RunProgram(testing::AnkleWalkReportProgram(), {"-i", "@crafted.h5", "-o", "@out.h5", "-d", "@det.h5"});
    EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
    EXPECT_EQ(result.standardError.rfind("Caught QUMO Error: ", 0), 0u) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, c.refusal)) << result.standardError;
  }
}

// Values no working sensor on an ankle records, in the signals the program
// reads: an accelerometer stuck at one reading (it gave 22.7 m for a 16 m
// walk), one cut off at 1 g, and a gyroscope stored in deg/s. Each run ended
// 0 with results. Now it ends INVALID_FILE naming the sensor's signal in both
// files, and no stride length reaches the output.
TEST_F(AnkleWalkHostile, ValuesNoWornSensorRecordsEndTheRunNamingTheSignal) {
  struct ValueCase {
    Damage::Kind kind;
    const char* signal;
    const char* reason;
  };
  const ValueCase cases[] = {
      {Damage::Kind::SignalStuck, "Accelerometer", "holds the same reading ("},
      {Damage::Kind::SignalClipped, "Accelerometer", "is cut off at +-9.81 m/s2"},
      {Damage::Kind::SignalInDegrees, "Gyroscope", "was it stored in deg/s?"},
  };
  for (const ValueCase& c : cases) {
    Damage damage;
    for (const Damage& listed : testing::ListDamages(File("walk.h5"))) {
      if (listed.kind == c.kind && Contains(listed.path, std::string("/") + c.signal)) {
        damage = listed;
        break;
      }
    }
    ASSERT_EQ(damage.kind, c.kind) << "the walk has no " << c.signal;
    SCOPED_TRACE(damage.Describe());
    testing::WriteDamagedCopy(File("walk.h5"), damage, File("damaged.h5"));
    const RunResult result =
        RunProgram(testing::AnkleWalkReportProgram(), {"-i", "@damaged.h5", "-o", "@out.h5", "-d", "@det.h5"});
    EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
    for (const std::string name : {"out.h5", "det.h5"}) {
      const H5::H5File file = testing::OpenForReading(File(name));
      ASSERT_TRUE(testing::PathExists(file, "/Messages/INVALID_FILE/Occurrence00001")) << name;
      const std::string text =
          testing::AttributeString(file, "/Messages/INVALID_FILE/Occurrence00001", "specificMessage");
      EXPECT_TRUE(Contains(text, std::string("the ") + c.signal + " of the sensor at ")) << text;
      EXPECT_TRUE(Contains(text, c.reason)) << text;
    }
    EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), "/Measures/Gait/Ankles/Stride Length"));
  }
}

// A writer for a named pipe for as long as it lives: whoever opens the pipe
// for reading is given an empty stream at once, so that a run that opens it
// ends instead of waiting for ever.
class PipeReleaser {
 public:
  explicit PipeReleaser(const std::string& path)
      : thread_([this, path] {
          while (!done_) {
            const int end = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) {
              close(end);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PipeReleaser() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Every file the run reads that is a named pipe or a folder is refused before
// it is opened, and before any earlier result is replaced: opening the pipe
// as the input waited for a writer for ever.
TEST_F(AnkleWalkHostile, FilesReadThatAreNoRegularFilesAreRefusedBeforeTheyAreOpened) {
  ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
  fs::create_directory(File("folder"));
  WriteOldResults("out.h5");
  WriteOldResults("det.h5");
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  const std::string oldDetails = ReadWholeFile(File("det.h5"));
  const PipeReleaser releaser(File("pipe"));
  const std::vector<std::vector<std::string>> options = {
      {"-i", "@pipe"},
      {"-i", "@folder"},
      {"-i", "@walk.h5", "-p", "@pipe"},
      {"-i", "@walk.h5", "-q", "@folder"},
      {"-i", "@walk.h5", "-c", "@pipe"},
      {"-i", "@walk.h5", "-t", "@pipe"},
  };
  for (std::vector<std::string> words : options) {
    const std::string named = File(words.back().substr(1));
    SCOPED_TRACE(words[words.size() - 2] + " " + named);
    words.insert(words.end(), {"-o", "@out.h5", "-d", "@det.h5"});
    const RunResult result = RunProgram(testing::AnkleWalkReportProgram(), words);
    EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, "'" + named + "' is not a regular file that can be read"))
        << result.standardError;
    EXPECT_TRUE(ReadWholeFile(File("out.h5")) == oldOutput);
    EXPECT_TRUE(ReadWholeFile(File("det.h5")) == oldDetails);
  }
}

// A damaged calibration-pose recording was opened without the checks the
// input gets and crashed inside the HDF5 library once the joint angles read
// it. It is checked as the input is: a coded end before any earlier result is
// replaced, and INVALID_FILE naming it damaged where the library crashes on
// its structure (under the sanitizers, for the damaged root group header).
TEST_F(AnkleWalkHostile, DamagedCalibrationPosesEndTheRunAsADamagedInputDoes) {
  WriteOldResults("out.h5");
  WriteOldResults("det.h5");
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  const std::string oldDetails = ReadWholeFile(File("det.h5"));
  // The header damages, and the recording without its sensors, which the
  // recording model refuses.
  std::vector<std::pair<std::string, std::function<void()>>> damages;
  for (const testing::HeaderDamage& damage : testing::ListHeaderDamages(File("walk.h5"))) {
    damages.emplace_back(damage.name,
                         [this, damage] { testing::WriteDamagedCopy(File("walk.h5"), damage, File("pose.h5")); });
  }
  damages.emplace_back("no sensors", [this] {
    Damage damage;
    damage.kind = Damage::Kind::Delete;
    damage.path = "/Sensors";
    testing::WriteDamagedCopy(File("walk.h5"), damage, File("pose.h5"));
  });
  for (const auto& [name, write] : damages) {
    SCOPED_TRACE(name);
    write();
    for (const char* option : {"-p", "-q"}) {
      const RunResult result = RunProgram(testing::AnkleWalkReportProgram(),
                                          {"-i", "@walk.h5", option, "@pose.h5", "-o", "@out.h5", "-d", "@det.h5"});
      if (testing::SanitizedBuild() && name == "root group header") {
        EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
        EXPECT_TRUE(Contains(result.standardError, "The input file '" + File("pose.h5") + "' is damaged"))
            << result.standardError;
      }
      EXPECT_GE(result.status, 2) << result.standardError;
      EXPECT_LE(result.status, 64) << result.standardError;
      EXPECT_EQ(result.standardError.rfind("Caught QUMO Error: ", 0), 0u) << result.standardError;
      EXPECT_TRUE(ReadWholeFile(File("out.h5")) == oldOutput);
      EXPECT_TRUE(ReadWholeFile(File("det.h5")) == oldDetails);
    }
  }
}

}  // namespace
}  // namespace qumo
