// Every program where the system refuses the system calls Linux gained since
// 5.0 for starting and watching processes (pidfd_open, pidfd_send_signal,
// clone3, close_range, pidfd_getfd): a kernel before them answers ENOSYS, a
// container's filter ENOSYS or EPERM. The input's structure is still read in
// the helper process, which is started and watched without them, and the run
// keeps its files as anywhere else. Every program used to end 4 (84) there,
// with nothing written, because the helper's end could not be watched.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "application_run_fixture.h"
#include "support/whole_file.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

using testing::Contains;
using testing::RunResult;

class ProgramWithoutNewerSystemCalls : public testing::WritingProgramTest {};

TEST_P(ProgramWithoutNewerSystemCalls, RunsAsAnywhereElse) {
  const testing::WritingProgram& program = GetParam();
  WriteProgramInput();
  for (const int refusal : {ENOSYS, EPERM}) {
    SCOPED_TRACE(refusal == ENOSYS ? "ENOSYS" : "EPERM");
    const std::string folder = refusal == ENOSYS ? "enosys" : "eperm";
    std::filesystem::create_directory(File(folder));
    ChildConditions filtered;
    filtered.refusedNewerProcessCalls = refusal;
    const RunResult run = RunIt(Words(folder), filtered);
    EXPECT_EQ(run.status, program.kept) << run.standardError;
    const std::string said = run.standardError + testing::ReadWholeFile(File(folder + "/run.log"));
    EXPECT_FALSE(Contains(said, "process that read")) << said;
    EXPECT_FALSE(Contains(said, "process that reads")) << said;
    for (const std::string& name : WrittenNames()) {
      EXPECT_TRUE(std::filesystem::exists(File(folder + "/" + name))) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramWithoutNewerSystemCalls, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
