// The companion details file of a real-time replay: a file of its own, named
// after the run's details file, which the engine creates for each run. It is
// run-owned like the details file, but must never be a file the run reads or
// writes otherwise.
#pragma once

#include <string>
#include <vector>

namespace qumo::realtime {

// Raises INVALID_ARGUMENT (deleting nothing) when `companion` is one of
// `otherFiles` (empty names skipped; links to the same file count) or names
// something other than a regular file; otherwise deletes an existing
// companion, with an info line, so that the engine starts it afresh.
// `functionName` is the caller's, for the message.
void PrepareCompanionDetails(const std::string& companion, const std::vector<std::string>& otherFiles,
                             const std::string& functionName);

}  // namespace qumo::realtime
