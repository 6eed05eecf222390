// What the tests of a run's files (RunFiles) share: writing and listing a
// folder, the identity and permission bits of a file, the files a run is
// writing, and a body run in a child process, for what must end a process
// or change process-wide limits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <utility>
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

// Starts `body` in a child process, which ends with the status `body`
// returns (99 when it throws) and leaves no core file when a fault ends it;
// its standard error goes to the file `standardError` when one is named.
template <typename Body>
pid_t StartChild(Body&& body, const std::string& standardError = "") {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_DUMPABLE, 0);
    if (!standardError.empty()) {
      const int file = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      dup2(file, STDERR_FILENO);
    }
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    _exit(status);
  }
  return child;
}

// Runs `body` as StartChild does and returns the child's wait status.
template <typename Body>
int InChild(Body&& body, const std::string& standardError = "") {
  const pid_t child = StartChild(std::forward<Body>(body), standardError);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

// Handles `signals` by default and unblocks them in the calling process,
// whatever the test process was started with (a background job ignores INT
// and QUIT).
inline void HandleByDefault(const std::vector<int>& signals) {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal : signals) {
    std::signal(signal, SIG_DFL);
    sigaddset(&unblocked, signal);
  }
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

// The paths at which a run is writing (or moving) its file `name` of
// `folder`: in its run folder, "*.partial-*/new/" or ".../ready/".
inline std::vector<std::string> TemporaryFilesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> paths;
  for (const std::string& entry : Entries(folder)) {
    if (entry.find(".partial-") == std::string::npos) {
      continue;
    }
    for (const char* files : {"/new/", "/ready/"}) {
      std::error_code error;
      if (std::filesystem::exists(folder + "/" + entry + files + name, error)) {
        paths.push_back(folder + "/" + entry + files + name);
      }
    }
  }
  return paths;
}

}  // namespace qumo::testing
