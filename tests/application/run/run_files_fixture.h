// What the tests of a run's files (RunFiles) share: writing and listing a
// folder, the identity and permission bits of a file, the files a run is
// writing, a body run in a child process, for what must end a process or
// change process-wide limits, another account's acts, and file systems that
// lack what most have.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/new_file.h"
#include "support/call_hooks.h"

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

// Whether the folder open as `descriptor` (a call's) is the folder `identity`.
inline bool IsFolder(int descriptor, const FileIdentity& identity) {
  return descriptor >= 0 && IdentityOf(descriptor) == identity;
}

// The regular files under `root` (path relative to it, and content), the
// run's own folders included.
inline std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      std::ifstream file(entry.path());
      files[entry.path().lexically_relative(root).string()] =
          std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// The run folders ("<name>.partial-<12 letters and digits>") under `root`.
inline std::vector<std::string> RunFoldersUnder(const std::string& root) {
  static const std::regex kRunFolder(R"(.+\.partial-[a-z0-9]{12})");
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory() && std::regex_match(entry.path().filename().string(), kRunFolder)) {
      folders.push_back(entry.path().string());
    }
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The account a test acts as where it runs as root: "another account" that
// shares a folder with the user running the program.
constexpr uid_t kOtherAccount = 65534;

// Runs `act` as kOtherAccount (only root may; others run it as themselves),
// then returns to root.
template <typename Act>
void AsOtherAccount(Act&& act) {
  const bool root = geteuid() == 0;
  if (root && (setegid(kOtherAccount) != 0 || seteuid(kOtherAccount) != 0)) {
    ADD_FAILURE() << "cannot act as the other account";
    return;
  }
  act();
  if (root && (seteuid(0) != 0 || setegid(0) != 0)) {
    ADD_FAILURE() << "cannot return to root";
  }
}

// What a file system lacks that most have: the moves of a run's files then
// take their other ways.
enum class Lacks { kNothing, kExchange, kHardLinks };

inline const char* Describe(Lacks lacks) {
  return lacks == Lacks::kNothing ? "a file system with everything"
         : lacks == Lacks::kExchange ? "a file system without RENAME_EXCHANGE"
                                     : "a file system without hard links";
}

// The errno such a file system answers `call` with, or 0.
inline int Lacking(Lacks lacks, const FolderCall& call) {
  if (lacks == Lacks::kExchange && (call.flags & RENAME_EXCHANGE) != 0) {
    return EINVAL;
  }
  return lacks == Lacks::kHardLinks && call.link ? EPERM : 0;
}

}  // namespace qumo::testing
