// A test class run from C++ in a child process of the test whose files may
// not grow beyond a limit, as on a full disk: a write past it fails with
// "File too large" (the signal it would raise is ignored, as the programs
// ignore it). The child ends without the process's exit handlers, as a
// program ends once the HDF5 library holds a file it could not write out
// (program_process.h): what is judged is the run, not the process's end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/application.h"

namespace qumo::testing {

struct LimitedRun {
  // As waitpid gives it; the child exits with RunApplication's result.
  int waitStatus = 0;
  std::string standardError;
};

// Makes the test with `makeTest` in the child, gives it `commandLine` (the
// program's name first) and runs it with its files limited to `limit` bytes.
LimitedRun RunInLimitedChild(const std::function<std::unique_ptr<Application>()>& makeTest,
                             const std::vector<std::string>& commandLine, std::uint64_t limit);

}  // namespace qumo::testing
