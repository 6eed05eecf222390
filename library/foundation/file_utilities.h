// Small helpers for files and directories of the local file system. Only
// DeleteExistingFile logs or throws: a missing file is false, an unreadable
// directory empty.
#pragma once

#include <string>
#include <vector>

namespace qumo {

// Whether the path names a regular file (symbolic links followed) that this
// process may read. Nothing is opened, so a named pipe or a device never
// blocks the caller.
bool FileExists(const std::string& path);
// Whether anything (a file, folder, pipe, device or dangling link) is at the
// path.
bool AnythingAt(const std::string& path);
// Whether `text` ends with `suffix`, byte for byte.
bool StringEndsWith(const std::string& text, const std::string& suffix);
// Bare names of every entry of the directory ("." and ".." included), in the
// order the operating system gives them.
std::vector<std::string> ListDirectoryContents(std::string directory);
// The entries of the directory whose names end with ".h5".
std::vector<std::string> GetH5Filenames(std::string directory);
// Whether the two paths name one file: equal after resolving symbolic links
// and ".." (a path that cannot be resolved is compared as written, made
// absolute), or, when both exist, the same file on disk (hard links).
bool SameFile(const std::string& a, const std::string& b);
// Deletes the file at `path` when one exists (a symbolic link itself, not its
// target). Throws STD_EXCEPTION_CAUGHT "Could not delete the file '<path>'"
// from `functionName` when it cannot.
void DeleteExistingFile(const std::string& path, const std::string& functionName);

}  // namespace qumo
