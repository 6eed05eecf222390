// The real-time engines' details file beside the details file (a
// companion, "<details>.realtime" or "<details>.realtime.h5") belongs to
// the run as its other files do: after a kept run it is the engine's, and a
// run that could not write it in full keeps none of its files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/application.h"

namespace qumo::testing {

// Expects the companion at `companion`, written by a run that was kept, to
// be an HDF5 file holding `member`, and no temporary file or backup left in
// `folder`.
void ExpectTheCompanionKept(const std::string& folder, const std::string& companion, const std::string& member);

// Runs the test of `makeTest` on `commandLine` (the program's name first) in
// a child process whose files may not grow past a limit that only the
// companion exceeds (any limit, when it is not the largest file): once over
// an earlier companion, once without one. Each run ends with 48 naming the
// companion and "File too large", and changes nothing in `folder`: the
// earlier companion stays as it was, or there is none, never a truncated
// one under its name.
void ExpectACompanionOverTheLimitToKeepNothing(const std::function<std::unique_ptr<Application>()>& makeTest,
                                               const std::vector<std::string>& commandLine, const std::string& folder,
                                               const std::string& companion, const std::vector<std::string>& others);

}  // namespace qumo::testing
