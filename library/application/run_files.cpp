#include "application/run_files.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "application/stop_signal_cleanup.h"
#include "foundation/file_utilities.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

std::string Named(const WrittenPath& written) { return written.option + " '" + written.path + "'"; }

// The folder a new file at `path` goes into must exist and take new files
// (the temporary files are created there, and the final name is replaced by
// a rename there).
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

}  // namespace

void CheckWrittenPaths(const std::vector<WrittenPath>& written, const std::vector<std::string>& read,
                       const std::string& functionName) {
  static const std::string kCollision =
      "The output, details and log files must differ from the input files and from each other.";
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

std::string PartialPath(const std::string& finalPath) { return finalPath + ".partial-" + std::to_string(getpid()); }

std::string WriteRefusal(const std::string& path) {
  const bool existed = AnythingAt(path);
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) {
    return std::strerror(errno);
  }
  close(file);
  if (!existed) {
    std::remove(path.c_str());
  }
  return "";
}

void AssertWritable(const std::string& option, const std::string& finalPath, const std::string& path,
                    const std::string& functionName) {
  const std::string refusal = WriteRefusal(path);
  if (refusal.empty()) {
    return;
  }
  const std::string where = path == finalPath ? "cannot be written" : "cannot be created under its temporary name '" + path + "'";
  Raise(functionName, INVALID_ARGUMENT,
        "The file '" + finalPath + "' named by " + option + " " + where + ": " + refusal + ". Nothing was replaced.");
}

std::shared_ptr<H5::H5File> CreatePartialFile(const std::string& finalPath, const std::string& functionName,
                                              bool stamped) {
  if (finalPath.empty()) {
    return nullptr;
  }
  const std::string partial = PartialPath(finalPath);
  DeleteExistingFile(partial, functionName);
  RemoveOnStopSignal(partial);
  std::shared_ptr<H5::H5File> file = hdf::H5OpenFile(partial, H5F_ACC_RDWR);
  if (stamped) {
    hdf::WriteVersion(file);
  }
  return file;
}

std::string CreatePartialLog(const std::string& finalPath, const std::string& functionName) {
  const std::string partial = PartialPath(finalPath);
  DeleteExistingFile(partial, functionName);
  RemoveOnStopSignal(partial);
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) {
    Raise(functionName, INVALID_FILE, "Could not create the log file '" + partial + "': " + std::strerror(errno));
  }
  std::fclose(file);
  return partial;
}

std::string PathOrNone(const std::vector<std::string>& paths, std::size_t i) {
  return i < paths.size() ? paths[i] : "";
}

}  // namespace qumo
