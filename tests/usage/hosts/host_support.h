// What the hosts of this folder share: a sway test class whose run waits in
// its analysis while the host does what it does beside a run, the command
// line of a sway run, scenarios run in child processes, and the checks they
// print when something is not as it should be.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "application/analyze_sway.h"

namespace host {

// The sway test; its analysis waits until Go, once Started says that the run
// holds the process and has made its files.
class PausedSway : public qumo::AnalyzeSway {
 public:
  void Analyze() override {
    started_.set_value();
    go_.get_future().wait();
    qumo::AnalyzeSway::Analyze();
  }
  void AwaitStarted() { started_.get_future().wait(); }
  void Go() { go_.set_value(); }

 private:
  std::promise<void> started_;
  std::promise<void> go_;
};

// A sway run on `recording` writing out.h5, det.h5 and run.log into `folder`.
inline std::vector<std::string> SwayWords(const std::string& recording, const std::string& folder) {
  return {"host", "-i", recording, "-o", folder + "/out.h5", "-d", folder + "/det.h5", "-l", folder + "/run.log"};
}

// Makes `folder` (and the folders above it), empty.
inline void MakeEmptyFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  if (std::system(command.c_str()) != 0) {
    std::cout << "could not make the folder " << folder << "\n";
    std::exit(2);
  }
}

// The names in `folder`, sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The address space the process maps now, in bytes.
inline std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) {
      return std::stoull(line.substr(7)) * 1024;
    }
  }
  return 0;
}

// Limits the process's address space to what it maps now and `headroom`
// bytes more, as a batch system's limit on a job does.
inline bool LimitAddressSpace(std::uint64_t headroom) {
  const rlimit limit{MappedBytes() + headroom, RLIM_INFINITY};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

inline void LiftAddressSpaceLimit() {
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &none);
}

// Sends the standard error from now on to `path`.
inline void StandardErrorTo(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, STDERR_FILENO) < 0) {
    std::exit(2);
  }
  close(file);
}

// Runs `scenario` in a child process, which ends with what it returns;
// gives the child's wait status.
inline int InChild(const std::function<int()>& scenario) {
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    _exit(scenario());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return status;
}

inline std::string Described(int status) {
  if (status == -1) {
    return "no child";
  }
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "wait status " + std::to_string(status);
}

// What every host is given: `<host> <sway recording> <scratch folder>
// <install prefix>`. A host called otherwise ends with 2; the scratch folder
// is made, empty.
struct Arguments {
  std::string recording;
  std::string scratch;
  std::string prefix;
};

inline Arguments ReadArguments(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <sway recording> <scratch folder> <install prefix>\n";
    std::exit(2);
  }
  MakeEmptyFolder(argv[2]);
  return {argv[1], argv[2], argv[3]};
}

// Counts and prints what is not as it should be.
class Checks {
 public:
  void Expect(bool holds, const std::string& what) {
    if (!holds) {
      std::cout << "FAILED: " << what << std::endl;
      ++failures_;
    }
  }
  int Status() const { return failures_ == 0 ? 0 : 1; }

 private:
  int failures_ = 0;
};

}  // namespace host
