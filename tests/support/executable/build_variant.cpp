// Compiled into each test executable itself (not into the shared test
// objects): the build defines which library it links and the programs built
// against that library.
#include "support/build_variant.h"

namespace qumo::testing {

bool SanitizedBuild() { return QUMO_SANITIZED_BUILD; }

std::string AnkleWalkReportProgram() { return QUMO_ANKLE_WALK_REPORT; }

std::string ApplicationTestProgram() { return QUMO_APPLICATION_TEST_PROGRAM; }

}  // namespace qumo::testing
