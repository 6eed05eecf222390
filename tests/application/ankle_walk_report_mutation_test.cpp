// Every kind of damage the recording mutator knows, done once to the bundled
// ankle walk and run through the AnkleWalkReport program as a child process:
// the run either completes or ends with a coded message on standard error,
// never by a signal or an uncoded failure, and a run that fails either
// leaves the earlier output and details files as they were or records the
// failure in the new output file. Each kind takes the middle
// one of its damages, so that the sample reaches attributes, data sets and
// bytes of different units.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "support/recording_mutator.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Damage;
using testing::ReadWholeFile;
using testing::RunResult;

constexpr int kLastDamageKind = static_cast<int>(Damage::Kind::ZeroBytes);

class AnkleWalkMutation : public testing::ApplicationRunTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    fs::copy_file(testing::AnkleWalkInput(), File("walk.h5"));
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
  }
};

TEST_P(AnkleWalkMutation, TheRunCompletesOrEndsWithACodedMessageAndKeepsTheOldFiles) {
  const auto kind = static_cast<Damage::Kind>(GetParam());
  std::vector<Damage> ofKind;
  for (const Damage& damage : testing::ListDamages(File("walk.h5"))) {
    if (damage.kind == kind) {
      ofKind.push_back(damage);
    }
  }
  if (ofKind.empty()) {
    GTEST_SKIP() << "The bundled walk holds no item this damage applies to.";
  }
  const Damage& damage = ofKind[ofKind.size() / 2];
  SCOPED_TRACE(damage.Describe());
  testing::WriteDamagedCopy(File("walk.h5"), damage, File("damaged.h5"));
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  const std::string oldDetails = ReadWholeFile(File("det.h5"));

  const RunResult result =
      RunProgram(testing::AnkleWalkReportProgram(), {"-i", "@damaged.h5", "-o", "@out.h5", "-d", "@det.h5"});

  if (result.status == 0) {
    EXPECT_TRUE(ReadWholeFile(File("out.h5")) != oldOutput);
    return;
  }
  EXPECT_GE(result.status, 2) << result.standardError;
  EXPECT_LE(result.status, 64) << result.standardError;
  EXPECT_EQ(result.standardError.rfind("Caught QUMO Error: ", 0), 0u) << result.standardError;
  // A failure before the analysis leaves both files as they were; one inside
  // it is recorded in the new output file.
  if (ReadWholeFile(File("out.h5")) == oldOutput) {
    EXPECT_TRUE(ReadWholeFile(File("det.h5")) == oldDetails) << "the details file alone was replaced";
  } else {
    EXPECT_EQ(testing::ErrorNotes(File("out.h5")), std::vector<std::string>{"Application caught an QUMO exception."});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, AnkleWalkMutation, ::testing::Range(0, kLastDamageKind + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace qumo
