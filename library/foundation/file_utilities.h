// Small helpers for files and directories of the local file system. None of
// them logs or throws: a missing file is false, an unreadable directory empty.
#pragma once

#include <string>
#include <vector>

namespace qumo {

// Whether the path opens as an input file.
bool FileExists(const std::string& path);
// Whether `text` ends with `suffix`, byte for byte.
bool StringEndsWith(const std::string& text, const std::string& suffix);
// Bare names of every entry of the directory ("." and ".." included), in the
// order the operating system gives them.
std::vector<std::string> ListDirectoryContents(std::string directory);
// The entries of the directory whose names end with ".h5".
std::vector<std::string> GetH5Filenames(std::string directory);

}  // namespace qumo
