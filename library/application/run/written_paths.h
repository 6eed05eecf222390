// The rules for the paths a run writes, checked before any file is touched,
// so that a mistyped command line cannot destroy a recording or earlier
// results: no written file (output, details, log, summary, code tables) may
// be one the run reads or another one it writes, only regular files are
// ever replaced, a symbolic link is never written through, and each goes
// into an existing folder the run may write to.
#pragma once

#include <string>
#include <vector>

namespace qumo {

// A file the run writes, with the option that named it ("-o", "-d", "-l").
struct WrittenPath {
  std::string option;
  std::string path;  // empty: not written
};

// Throws INVALID_ARGUMENT, naming the option and the path, when a non-empty
// path of `written`
// - is a symbolic link (the message names its target),
// - names the same file as a non-empty path of `read` or another one of
//   `written` (compared after resolving symbolic links and "..", and as the
//   same file on disk when both exist, which catches hard links),
// - names an existing object that is not a regular file,
// - lies in a folder that does not exist, is no folder, or that this process
//   may not create files in.
// `functionName` is the messages' origination.
void CheckWrittenPaths(const std::vector<WrittenPath>& written, const std::vector<std::string>& read,
                       const std::string& functionName);

// The i-th path of a list of per-recording paths, or "" (not written) when
// the list is shorter.
std::string PathOrNone(const std::vector<std::string>& paths, std::size_t i);

// Why this process cannot write the existing file at `path` ("" when it can
// or when there is none): the system's reason, such as "Permission denied"
// for a read-only file. Opens it for appending, never through a link.
std::string WriteRefusal(const std::string& path);

// Throws INVALID_ARGUMENT from `functionName` when WriteRefusal(`path`) gives
// a reason, naming the option, the path and the reason: a run refuses such a
// file before it replaces anything.
void AssertWritable(const WrittenPath& file, const std::string& functionName);

}  // namespace qumo
