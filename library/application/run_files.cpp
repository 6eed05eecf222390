#include "application/run_files.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "application/stop_signal_cleanup.h"
#include "foundation/file_utilities.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_write_failures.h"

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
    // Each file is written under its temporary name first.
    for (const WrittenPath& other : written) {
      AssertCondition(other.path.empty() || !SameFile(written[w].path, PartialPath(other.path)), functionName,
                      INVALID_ARGUMENT,
                      kCollision + " " + Named(written[w]) + " is the name under which " + Named(other) +
                          " is written until the run ends.");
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

namespace {

// The refusal of a written file that cannot be written at `path`, its final
// or its temporary name.
[[noreturn]] void RefuseWrittenFile(const WrittenPath& file, const std::string& path, const std::string& reason,
                                    const std::string& functionName) {
  const std::string what =
      path == file.path ? "cannot be written" : "cannot be created under its temporary name '" + path + "'";
  Raise(
      functionName, INVALID_ARGUMENT,
      "The file '" + file.path + "' named by " + file.option + " " + what + ": " + reason + ". Nothing was replaced.");
}

}  // namespace

void AssertWritable(const std::string& option, const std::string& finalPath, const std::string& path,
                    const std::string& functionName) {
  if (const std::string refusal = WriteRefusal(path); !refusal.empty()) {
    RefuseWrittenFile({option, finalPath}, path, refusal, functionName);
  }
}

TemporaryFiles CreateTemporaryFiles(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& logs,
                                    const std::string& functionName, bool stamped) {
  TemporaryFiles created;
  // Creates the temporary file of `file` with `make`, or refuses the run.
  const auto create = [&](const WrittenPath& file, const std::function<void()>& make) {
    if (file.path.empty()) {
      return;
    }
    const std::string temporary = PartialPath(file.path);
    std::string refusal = WriteRefusal(temporary);
    if (refusal.empty()) {
      try {
        make();
      } catch (...) {
        // The system's reason when the HDF5 library met one.
        const std::vector<hdf::WriteFailure> failures = hdf::WriteFailures();
        refusal = failures.empty() ? "the file could not be created" : failures.back().reason;
      }
    }
    if (refusal.empty()) {
      return;
    }
    // The files created so far stay open, unnamed: closing one on a full
    // disk can fail and leave the HDF5 library unable to close it again.
    for (const std::shared_ptr<H5::H5File>& earlier : created.hdf) {
      hdf::AbandonFile(earlier);
    }
    RemoveTemporaryFiles();
    hdf::ForgetWriteFailures();
    RefuseWrittenFile(file, temporary, refusal, functionName);
  };
  for (const WrittenPath& file : hdfFiles) {
    std::shared_ptr<H5::H5File> handle;
    create(file, [&] { handle = CreatePartialFile(file.path, functionName, stamped); });
    created.hdf.push_back(handle);
  }
  for (const WrittenPath& log : logs) {
    std::string temporary;
    create(log, [&] { temporary = CreatePartialLog(log.path, functionName); });
    created.logs.push_back(temporary);
  }
  return created;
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
