// How the programs end when memory runs out inside the HDF5 library: each
// program carries the watch of the HDF5 library's allocators itself and
// exports it, so that the HDF5 library reaches it whatever order the
// libraries were linked in, and the input-check helper, with the HDF5
// library linked in, has every call of them handed to its own. An
// allocation the HDF5 library cannot make then ends the run at once with
// 48, before the library goes on with the null, nothing of the run left.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/helper_programs.h"
#include "support/build_variant.h"

namespace qumo {
namespace {

// The defined symbols of the executable `path`, one a line, as nm lists
// them: its dynamic ones, or those of its own symbol table.
std::string DefinedSymbols(const std::string& path, bool dynamic) {
  const std::string command = std::string("nm --defined-only ") + (dynamic ? "-D " : "") + "'" + path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> listing(popen(command.c_str(), "r"), pclose);
  std::string symbols;
  std::array<char, 4096> buffer;
  while (listing && std::fgets(buffer.data(), buffer.size(), listing.get()) != nullptr) {
    symbols += buffer.data();
  }
  return symbols;
}

bool Defines(const std::string& symbols, const std::string& name) {
  return symbols.find(" " + name + "\n") != std::string::npos;
}

const char* const kHdfAllocators[] = {"H5MM_malloc", "H5MM_calloc", "H5MM_realloc", "H5MM_xstrdup", "H5MM_strdup"};

TEST(ProgramExhaustionEnding, EveryProgramAndTheHelperCarryTheWatchOfTheHdfAllocators) {
  std::vector<std::string> programs = {testing::ApplicationTestProgram()};
  for (const char* name : {"AnkleWalkReport", "SiteCheck", "JointAngleReport", "PlanarMotionReport",
                           "MotionRangeReport", "PassiveDayReport", "ContinuousDayReport"}) {
    programs.push_back(testing::ProgramPath(name));
  }
  for (const std::string& program : programs) {
    const std::string exported = DefinedSymbols(program, true);
    for (const char* allocator : kHdfAllocators) {
      EXPECT_TRUE(Defines(exported, allocator)) << program << " does not export " << allocator << ":\n" << exported;
    }
  }
  const std::string helper = HelperProgramPath("read-input-structure");
  const std::string own = DefinedSymbols(helper, false);
  for (const char* allocator : kHdfAllocators) {
    EXPECT_TRUE(Defines(own, std::string("__wrap_") + allocator)) << helper << " does not wrap " << allocator;
  }
}

class HdfFirstProgram : public testing::ApplicationRunTest {};

// The program names the HDF5 library before this library on its link line.
TEST_F(HdfFirstProgram, AnAllocationTheHdfLibraryCannotMakeEndsTheRunAtOnce) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  std::filesystem::create_directory(File("run"));
  const testing::RunResult run = RunProgram(QUMO_HDF_FIRST_PROGRAM, {"@run", "@own.h5"});
  EXPECT_EQ(run.status, 48) << "2: the HDF5 library created the file; 3: it refused the call; 4: no limit; 5: no "
                               "file made\n"
                            << run.standardError;
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(testing::Contains(run.standardError, "The run ran out of memory in a library that cannot go on safely"))
      << run.standardError;
  EXPECT_TRUE(std::filesystem::is_empty(File("run")));
}

}  // namespace
}  // namespace qumo
