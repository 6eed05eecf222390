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

TemporaryFiles CreateTemporaryFiles(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& logs,
                                    const std::string& functionName, bool stamped) {
  TemporaryFiles created;
  const auto refuse = [&](const WrittenPath& file, const std::string& reason) {
    // The files created so far stay open, unnamed: closing one on a full
    // disk can fail and leave the HDF5 library unable to close it again.
    for (const std::shared_ptr<H5::H5File>& earlier : created.hdf) {
      hdf::AbandonFile(earlier);
    }
    RemoveTemporaryFiles();
    hdf::ForgetWriteFailures();
    Raise(functionName, INVALID_ARGUMENT,
          "The file '" + file.path + "' named by " + file.option + " cannot be created under its temporary name '" +
              PartialPath(file.path) + "': " + reason + ". Nothing was replaced.");
  };
  for (const WrittenPath& file : hdfFiles) {
    std::shared_ptr<H5::H5File> handle;
    if (!file.path.empty()) {
      std::string refusal = WriteRefusal(PartialPath(file.path));
      if (refusal.empty()) {
        try {
          handle = CreatePartialFile(file.path, functionName, stamped);
        } catch (...) {
          const std::vector<hdf::WriteFailure> failures = hdf::WriteFailures();
          refusal = failures.empty() ? "the HDF5 library could not create it" : failures.back().reason;
        }
      }
      if (!refusal.empty()) {
        refuse(file, refusal);
      }
    }
    created.hdf.push_back(handle);
  }
  for (const WrittenPath& log : logs) {
    std::string temporary;
    if (!log.path.empty()) {
      std::string refusal = WriteRefusal(PartialPath(log.path));
      if (refusal.empty()) {
        try {
          temporary = CreatePartialLog(log.path, functionName);
        } catch (const Message& refused) {
          refusal = refused.specificMessage;
        }
      }
      if (!refusal.empty()) {
        refuse(log, refusal);
      }
    }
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
