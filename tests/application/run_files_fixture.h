// What the tests of a run's files (RunFiles) share: writing and listing a
// folder, the identity and permission bits of a file, and a body run in a
// child process, for what must end a process or change process-wide limits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/new_file.h"

namespace qumo::testing {

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The names in `folder`, sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t PermissionBitsOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

inline FileIdentity IdentityAt(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

// Runs `body` in a child process and returns its wait status; the child
// ends with the status `body` returns (99 when it throws).
template <typename Body>
int InChild(Body&& body) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    _exit(status);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

}  // namespace qumo::testing
