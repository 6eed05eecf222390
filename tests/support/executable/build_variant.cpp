// Compiled into each test executable itself (not into the shared test
// objects): the build defines which library it links and the programs built
// against that library.
#include "support/build_variant.h"

#include <filesystem>

namespace qumo::testing {

bool SanitizedBuild() { return QUMO_SANITIZED_BUILD; }

std::string AnkleWalkReportProgram() { return QUMO_ANKLE_WALK_REPORT; }

std::string ApplicationTestProgram() { return QUMO_APPLICATION_TEST_PROGRAM; }

std::string ProgramPath(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QUMO_ANKLE_WALK_REPORT).parent_path();
  return (folder / (name + (QUMO_SANITIZED_BUILD ? "-sanitized" : ""))).string();
}

}  // namespace qumo::testing
