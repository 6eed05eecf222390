/*
 * Reaches folders through open descriptors, so that a folder renamed meanwhile stays the one
 * examined, and reports system failures by return value.
 */
#include "application/run/folder_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qumo {

int OpenFolderIn(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int LookAt(int folder, const char* name, struct stat& status) {
  if (folder < 0) {
    return ENOENT;
  }
  return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  VisitNames(folder, [&names](const char* name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::string PathIn(const std::string& folder, const std::string& name) {
  // "out" with "a" gives "out/a", "/" with "a" gives "/a"; `folder` must not be empty, as back()
  // reads its last character.
  return folder == "." ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string RealPathOf(int folder, const std::string& path) {
  // The /proc link follows the descriptor through a rename, after which `path` may lead elsewhere.
  char* real = realpath(("/proc/self/fd/" + std::to_string(folder)).c_str(), nullptr);
  if (real == nullptr) {
    real = realpath(path.c_str(), nullptr);
  }
  if (real == nullptr) {
    return "";
  }
  std::string named = real;
  std::free(real);
  return named;
}

}  // namespace qumo
