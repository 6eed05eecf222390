// Identity of this build of the library, stamped into every file it writes.
#pragma once

#include <string>

namespace qumo::build {

// Library version and the git commit it was built from, e.g. "0.1.0-3f2a9c1d0b7e".
const std::string& Version();
// UTC date and time of the build configuration, "YYYY-MM-DD HH:MM:SS".
const std::string& Date();

}  // namespace qumo::build
