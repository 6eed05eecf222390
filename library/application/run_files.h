// The file rules of a run: no file the run writes (output, details, log) may
// be one it reads or another one it writes, and only regular files are ever
// replaced. Checked before any file is touched, so a mistyped command line
// cannot destroy a recording or earlier results.
#pragma once

#include <string>
#include <vector>

namespace qumo {

// Throws INVALID_ARGUMENT when a non-empty path of `written` names the same
// file as a non-empty path of `read` or another one of `written` (compared
// after resolving symbolic links and "..", and as the same file on disk when
// both exist, which catches hard links), or when it names an existing object
// that is not a regular file. `functionName` is the messages' origination.
void CheckWrittenPaths(const std::vector<std::string>& written, const std::vector<std::string>& read,
                       const std::string& functionName);

// Deletes the file at `path` when one exists (a symbolic link itself, not its
// target). Throws STD_EXCEPTION_CAUGHT "Could not delete the file '<path>'"
// when it cannot.
void DeleteExistingFile(const std::string& path, const std::string& functionName);

}  // namespace qumo
