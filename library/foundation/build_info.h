// Identity of this build of the library, stamped into every file it writes.
#pragma once

#include <string>

namespace qumo::build {

// The git commit the library was built from: 40 lower-case hexadecimal digits.
const std::string& Identifier();
// UTC date and time of the build, "YYYY-MM-DDTHH:MM:SS+00:00".
const std::string& Date();

}  // namespace qumo::build
