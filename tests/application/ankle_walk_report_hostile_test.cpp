// Crafted recordings through the AnkleWalkReport program, run as a child
// process: files that are valid HDF5 but make the run read something other
// than the recording it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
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
  void SetUp() override { fs::copy_file(QUMO_ANKLE_WALK_EXAMPLE, File("walk.h5")); }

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

}  // namespace
}  // namespace qumo
