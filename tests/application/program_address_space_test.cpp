// Every program under an address-space limit (prlimit --as, as batch systems
// and shared machines set one). Below what the BLAS library's scratch memory
// needs, the run is refused during its checks: it ends by itself, with the
// status of memory exhaustion (48), and leaves every file as it was (the
// threaded BLAS could not start its workers there and ended the process with
// SIGINT, or retried for ever). Under a limit a run fits in, it completes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::RunResult;

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
// Far longer than any of these runs takes: a run still going then is stuck.
constexpr int kStuckAfterSeconds = 60;

class ProgramAddressSpace : public testing::WritingProgramTest {
 protected:
  void SetUp() override {
    if (testing::SanitizedBuild()) {
      GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
    }
  }
};

TEST_P(ProgramAddressSpace, ALimitBelowTheScratchMemoryIsRefusedBeforeAnything) {
  WriteProgramInput();
  for (const std::string& name : WrittenNames()) {
    WriteText(name, "earlier " + name);
  }
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  for (const std::uint64_t mebibytes : {100, 150}) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB of address space");
    ChildConditions limited;
    limited.addressSpaceLimit = mebibytes * kMebibyte;
    limited.timeoutSeconds = kStuckAfterSeconds;
    const RunResult run = RunIt(Words(""), limited);
    EXPECT_EQ(run.signal, 0) << run.standardError;
    // Memory exhaustion: the run's failure, reported as such.
    EXPECT_EQ(run.status, 48) << run.standardError;
    EXPECT_NE(run.standardError.find("Nothing was replaced"), std::string::npos) << run.standardError;
    EXPECT_TRUE(testing::Snapshot(File("")) == before) << "a file of the folder was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAddressSpace, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

class AnkleWalkAddressSpace : public testing::ApplicationRunTest {};

// A limit with room for the run and the scratch memory: the walk is analysed
// as without one.
TEST_F(AnkleWalkAddressSpace, ARunThatFitsCompletes) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  fs::copy_file(testing::AnkleWalkInput(), File("walk.h5"));
  ChildConditions limited;
  limited.addressSpaceLimit = 400 * kMebibyte;
  limited.timeoutSeconds = kStuckAfterSeconds;
  const RunResult run =
      RunProgramInChild(testing::AnkleWalkReportProgram(),
                        {"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@run.log"}, limited);
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.signal, 0);
  for (const std::string name : {"out.h5", "det.h5", "run.log"}) {
    EXPECT_TRUE(fs::exists(File(name))) << name;
  }
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qumo
