// Which build of the library a test executable is linked against. Each test
// area compiles once and links twice (see tests/CMakeLists.txt): against the
// library, and with QUMO_SANITIZE against its sanitized build.
#pragma once

#include <string>

namespace qumo::testing {

// True in the executables linked against the sanitized library. There the
// HDF5 library's own faults end the process, the address space cannot be
// limited, and seeded cases run their first seed only (seeds.h).
bool SanitizedBuild();

// The programs the application tests run as child processes, built against
// the same build of the library as the running test executable.
std::string AnkleWalkReportProgram();
std::string ApplicationTestProgram();
// Another program of apps/ (e.g. "SiteCheck"), built beside AnkleWalkReport
// against the same build of the library ("-sanitized" appended there).
std::string ProgramPath(const std::string& name);

}  // namespace qumo::testing
