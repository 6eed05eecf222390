/*
 * Answers questions about paths from file status and directory listings, and deletes files. A
 * failed system call turns into false or an empty list, except in the deletion, which logs and
 * raises. Symbolic links are treated differently by function: the readable-file test looks at the
 * target, while the test for anything at a path and the deletion look at the link itself.
 */
#include "foundation/file_utilities.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo {

bool FileExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

bool AnythingAt(const std::string& path) {
  struct stat status {};
  return !path.empty() && lstat(path.c_str(), &status) == 0;
}

bool StringEndsWith(const std::string& text, const std::string& suffix) {
  // Without this test the unsigned subtraction below would wrap around, and compare would throw
  // std::out_of_range.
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
  // Only the name is tested, so a folder called "x.h5" stays in the list.
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const std::string& name) { return !StringEndsWith(name, ".h5"); }),
      names.end());
  return names;
}

namespace {

// The path with its existing part resolved; a path that cannot be resolved
// (for example an unreadable folder on the way) is compared as written,
// made absolute.
std::filesystem::path ResolvedPath(const std::string& path) {
  std::error_code error;
  // Absolute first: a relative path none of whose parts exists would
  // otherwise stay relative ("x.h5" against "./x.h5").
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) {
    resolved = std::filesystem::absolute(path, error).lexically_normal();
  }
  return resolved;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (ResolvedPath(a) == ResolvedPath(b)) {
    return true;
  }
  // Two different resolved paths can still be hard links to one file, which only a comparison of
  // the files on disk can tell.
  std::error_code error;
  return std::filesystem::exists(a, error) && std::filesystem::exists(b, error) &&
         std::filesystem::equivalent(a, b, error);
}

void DeleteExistingFile(const std::string& path, const std::string& functionName) {
  std::error_code error;
  // The status of the link itself is asked for, so a dangling link is found and deleted too.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    return;
  }
  // A name that vanishes after the check above makes remove return false without an error, and
  // that is raised as well.
  if (!std::filesystem::remove(path, error) || error) {
    QUMO_LOG_ERROR << "Could not delete the file " << path;
    Raise(functionName, STD_EXCEPTION_CAUGHT, "Could not delete the file '" + path + "'");
  }
}

}  // namespace qumo
