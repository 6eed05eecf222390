#include "foundation/file_utilities.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

namespace qumo {

bool FileExists(const std::string& path) {
  std::ifstream stream(path);
  return stream.good();
}

bool StringEndsWith(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) {
    return false;
  }
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> ListDirectoryContents(std::string directory) {
  std::vector<std::string> names;
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(handle)) {
    names.emplace_back(entry->d_name);
  }
  closedir(handle);
  return names;
}

std::vector<std::string> GetH5Filenames(std::string directory) {
  std::vector<std::string> names = ListDirectoryContents(std::move(directory));
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const std::string& name) { return !StringEndsWith(name, ".h5"); }),
      names.end());
  return names;
}

}  // namespace qumo
