#include "application/run/written_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/file_utilities.h"
#include "foundation/message.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

std::string Named(const WrittenPath& written) { return written.option + " '" + written.path + "'"; }

// The folder a new file at `path` goes into must exist and take new files
// (the run's temporary files are created there, and the final name is
// replaced by a rename there).
void CheckFolder(const WrittenPath& written, const std::string& functionName) {
  fs::path folder = fs::path(written.path).parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  AssertCondition(fs::exists(status), functionName, INVALID_ARGUMENT,
                  "The folder '" + folder.string() + "' of " + Named(written) +
                      " does not exist. Create it or name a file in an existing folder.");
  AssertCondition(fs::is_directory(status), functionName, INVALID_ARGUMENT,
                  "'" + folder.string() + "' in " + Named(written) + " is not a folder.");
  AssertCondition(access(folder.c_str(), W_OK | X_OK) == 0, functionName, INVALID_ARGUMENT,
                  "The folder '" + folder.string() + "' of " + Named(written) +
                      " is not writable. Name a file in a folder you may write to.");
}

// A written path that is a symbolic link would be replaced by a regular file
// while its target kept its earlier content, or written through to a file
// the person running it may not have meant.
void RefuseSymbolicLink(const WrittenPath& written, const std::string& functionName) {
  std::error_code error;
  if (written.path.empty() || !fs::is_symlink(fs::symlink_status(written.path, error))) {
    return;
  }
  const fs::path target = fs::read_symlink(written.path, error);
  Raise(functionName, INVALID_ARGUMENT,
        Named(written) + " is a symbolic link to '" + target.string() +
            "'. Name the file itself; a written file is never written through a link.");
}

}  // namespace

void CheckWrittenPaths(const std::vector<WrittenPath>& written, const std::vector<std::string>& read,
                       const std::string& functionName) {
  static const std::string kCollision =
      "The output, details and log files must differ from the input files and from each other.";
  for (const WrittenPath& file : written) {
    RefuseSymbolicLink(file, functionName);
  }
  for (std::size_t w = 0; w < written.size(); ++w) {
    if (written[w].path.empty()) {
      continue;
    }
    for (const std::string& other : read) {
      AssertCondition(other.empty() || !SameFile(written[w].path, other), functionName, INVALID_ARGUMENT,
                      kCollision + " " + Named(written[w]) + " is the file '" + other + "', which is read.");
    }
    for (std::size_t later = w + 1; later < written.size(); ++later) {
      AssertCondition(written[later].path.empty() || !SameFile(written[w].path, written[later].path), functionName,
                      INVALID_ARGUMENT,
                      kCollision + " " + Named(written[w]) + " and " + Named(written[later]) + " are one file.");
    }
  }
  for (const WrittenPath& file : written) {
    if (file.path.empty()) {
      continue;
    }
    std::error_code error;
    const fs::file_status status = fs::status(file.path, error);
    AssertCondition(!fs::exists(status) || fs::is_regular_file(status), functionName, INVALID_ARGUMENT,
                    "'" + file.path + "' is not a regular file. Name a file for " + file.option + ".");
    CheckFolder(file, functionName);
  }
}

std::string WriteRefusal(const std::string& path) {
  // A missing file is made by the run in a folder the checks found
  // writable; a named pipe does not block the probe.
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) {
    return errno == ENOENT ? "" : std::strerror(errno);
  }
  close(file);
  return "";
}

void AssertWritable(const WrittenPath& file, const std::string& functionName) {
  if (const std::string refusal = WriteRefusal(file.path); !refusal.empty()) {
    Raise(functionName, INVALID_ARGUMENT,
          "The file '" + file.path + "' named by " + file.option + " cannot be written: " + refusal +
              ". Nothing was replaced.");
  }
}

std::string PathOrNone(const std::vector<std::string>& paths, std::size_t i) {
  return i < paths.size() ? paths[i] : "";
}

}  // namespace qumo
