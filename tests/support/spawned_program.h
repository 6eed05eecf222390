// A program started as a child process whose standard streams go to files,
// for tests that watch, signal and wait for it themselves.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qumo::testing {

// Starts `words` (the program's path first) with the test's environment,
// every signal handled by default and none blocked, and its standard output
// and error written to the given files; the caller waits for it.
// std::runtime_error when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& words, const std::string& standardOutput,
                   const std::string& standardError);

// How a process ended, as waitpid gives it: "exited with 48", "ended by
// signal 15 (Terminated)".
std::string DescribeWaitStatus(int waitStatus);

}  // namespace qumo::testing
