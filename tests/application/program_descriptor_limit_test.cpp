// Every program under a limit on open descriptors (prlimit --nofile, ulimit
// -n), from one too low for its checks to one it runs within: each run
// either completes or is refused with every earlier file as it was. A
// program that opened its input again by name once its files existed was
// refused that descriptor, called the valid input damaged (7) and replaced
// the earlier files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

using testing::RunResult;

class ProgramDescriptorLimit : public testing::WritingProgramTest {};

TEST_P(ProgramDescriptorLimit, EveryLimitEndsCompleteOrRefusedWithNothingReplaced) {
  const testing::WritingProgram& program = GetParam();
  WriteProgramInput();
  WriteEarlierFiles("");
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  bool completed = false;
  // Up to the first limit a run completes within: how many that takes
  // depends on what the process inherits.
  for (unsigned limit = 8; limit <= 64 && !completed; ++limit) {
    SCOPED_TRACE(std::to_string(limit) + " descriptors");
    ChildConditions limited;
    limited.descriptorLimit = limit;
    const RunResult run = RunIt(Words(""), limited);
    EXPECT_EQ(run.signal, 0) << run.standardError;
    EXPECT_EQ(LeftOverFiles(""), std::vector<std::string>{});
    if (run.status == program.kept) {
      completed = true;
      continue;
    }
    EXPECT_TRUE(run.status == program.refusal || run.status == STD_EXCEPTION_CAUGHT) << run.standardError;
    EXPECT_TRUE(WithoutAppendedLog(testing::Snapshot(File(""))) == WithoutAppendedLog(before))
        << "a file of the folder was changed";
  }
  EXPECT_TRUE(completed) << "no limit of the range let a run complete";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramDescriptorLimit, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
