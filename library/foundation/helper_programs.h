// Where the library finds the programs it starts itself (such as the one
// that reads an input's structure, application/run/input_structure_check.h): in a
// folder named after the library's own file, beside it. The install puts them
// in lib/qumo-algorithms/, the build beside each build of the library
// (library/qumo-algorithms/, library/qumo-algorithms-sanitized/), so that a
// library starts the helpers built with it, wherever it was installed or
// moved, whatever the caller's PATH says.
#pragma once

#include <string>

namespace qumo {

// The absolute path of the helper program `name`: the folder of the
// library's file (as the library was found when it was loaded, whatever the
// working folder is by now; links resolved at the first call), the folder
// named after that file (without "lib" and the ".so" suffixes), then
// `name`. Empty when the library's file could not be known. Whether a
// program is there is the caller's question.
std::string HelperProgramPath(const std::string& name);

}  // namespace qumo
