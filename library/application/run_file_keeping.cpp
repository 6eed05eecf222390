#include "application/run_file_keeping.h"

#include <H5Cpp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "application/run_files.h"
#include "application/stop_signal_cleanup.h"
#include "foundation/file_utilities.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {
namespace {

// A file of the run as it is named to the person running it.
std::string Named(const std::string& option, const std::string& finalPath) { return option + " '" + finalPath + "'"; }

// "Could not write <what>: <reason>." with the reason's own full stop kept.
std::string CouldNotWrite(const std::string& what, const std::string& reason) {
  return "Could not write " + what + ": " + reason + (!reason.empty() && reason.back() == '.' ? "" : ".");
}

// The lines that say why the run keeps none of its files, each once.
class Problems {
 public:
  void Add(const std::string& line) {
    if (seen_.insert(line).second) {
      lines_.push_back(line);
    }
  }
  bool Empty() const { return lines_.empty(); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> lines_;
};

bool IsOpen(const RunFile& file) { return file.hdf && H5::IdComponent::isValid(file.hdf->getId()); }

// A file the run made under its temporary name and still owns, which must
// be there at the end; the others were not written by this run, or were
// removed when it was refused (RemoveTemporaryFiles).
bool Made(const RunFile& file) { return file.hdf || (file.created && IsTemporaryFile(file.Temporary())); }

// Why the HDF5 library could not write `file`, by the refused writes noted
// under its temporary name; "" when none was.
std::string RefusedWriteOf(const RunFile& file) {
  for (const hdf::WriteFailure& failure : hdf::WriteFailures()) {
    if (failure.file == file.Temporary()) {
      return failure.reason;
    }
  }
  return "";
}

// Writes out each HDF5 file the run holds open and, while no write of the
// HDF5 library has failed, closes it. After a refused write the files stay
// open: closing one then fails and leaves the library unable to close it
// again (hdf::AbandonFile); a flush names the files that cannot be written.
void WriteOutHdfFiles(const std::vector<RunFile>& files, Problems& problems) {
  for (const RunFile& file : files) {
    if (!IsOpen(file)) {
      continue;
    }
    std::string failure;
    try {
      file.hdf->flush(H5F_SCOPE_LOCAL);
      if (hdf::WriteFailures().empty()) {
        file.hdf->close();
      }
    } catch (const H5::Exception& error) {
      failure = error.getDetailMsg();
    }
    if (const std::string refused = RefusedWriteOf(file); !refused.empty()) {
      failure = refused;
    } else if (!failure.empty() && !hdf::WriteFailures().empty() && hdf::WriteFailures().back().file.empty()) {
      failure = hdf::WriteFailures().back().reason;
    }
    if (!failure.empty()) {
      problems.Add(CouldNotWrite(Named(file.option, file.finalPath), failure));
    }
  }
}

// Refused writes to files other than the run's own (a file the run's
// analyses write themselves), and those the HDF5 library did not name when
// no file of the run was found failing.
void AddOtherRefusedWrites(const std::vector<RunFile>& files, Problems& problems) {
  for (const hdf::WriteFailure& failure : hdf::WriteFailures()) {
    bool ours = false;
    for (const RunFile& file : files) {
      ours = ours || failure.file == file.Temporary();
    }
    if (!ours && !failure.file.empty()) {
      problems.Add(CouldNotWrite("'" + failure.file + "'", failure.reason));
    }
    if (failure.file.empty() && problems.Empty()) {
      problems.Add(CouldNotWrite("a file of this run", failure.reason));
    }
  }
}

// Why this process cannot rename the temporary file of `file` to its final
// name ("" when nothing stands in the way): the temporary file is gone, the
// folder takes no changes, a folder has taken the final name since the
// checks, or in a folder with the sticky bit, as the system's temporary
// folder has, only the owner of a file or of the folder may replace it.
std::string RenameRefusal(const RunFile& file) {
  if (!FileExists(file.Temporary())) {
    return "the file was removed while the run lasted";
  }
  std::string folder = std::filesystem::path(file.finalPath).parent_path().string();
  if (folder.empty()) {
    folder = ".";
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::strerror(errno) + std::string(" (the folder '") + folder + "')";
  }
  struct stat earlier {};
  if (lstat(file.finalPath.c_str(), &earlier) != 0) {
    return "";
  }
  if (S_ISDIR(earlier.st_mode)) {
    return std::strerror(EISDIR);
  }
  struct stat directory {};
  const uid_t user = geteuid();
  if (stat(folder.c_str(), &directory) != 0 || (directory.st_mode & S_ISVTX) == 0 || user == 0 ||
      earlier.st_uid == user || directory.st_uid == user) {
    return "";
  }
  return std::string(std::strerror(EPERM)) + " (the folder '" + folder +
         "' lets only the owner of a file or of the folder replace it)";
}

// Renames every file the run made to its final name, one right after the
// other, once none of them can be refused; a refusal that comes all the same
// stops the renaming, and `moved` lists the files already in place.
void RenameIntoPlace(const std::vector<RunFile>& files, Problems& problems, std::vector<std::string>& moved) {
  std::vector<const RunFile*> made;
  for (const RunFile& file : files) {
    if (!Made(file)) {
      continue;
    }
    made.push_back(&file);
    if (const std::string refusal = RenameRefusal(file); !refusal.empty()) {
      problems.Add("Could not move the finished file '" + file.Temporary() + "' to " +
                   Named(file.option, file.finalPath) + ": " + refusal + ".");
    }
  }
  if (!problems.Empty()) {
    return;
  }
  std::vector<std::pair<std::string, std::string>> renames;
  for (const RunFile* file : made) {
    renames.emplace_back(file->Temporary(), file->finalPath);
  }
  for (std::size_t i = 0; i < renames.size(); ++i) {
    if (std::rename(renames[i].first.c_str(), renames[i].second.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      for (std::size_t done = 0; done < i; ++done) {
        moved.push_back(Named(made[done]->option, made[done]->finalPath));
      }
      problems.Add("Could not move the finished file '" + renames[i].first + "' to " +
                   Named(made[i]->option, made[i]->finalPath) + ": " + reason + ".");
      return;
    }
  }
}

// A run that keeps no more of its files: its temporary files go (an HDF5
// file still open among them stays open), and the standard error says why,
// what was replaced all the same (`moved`, normally none) and which
// temporary file could not be removed.
void KeepNone(const std::vector<RunFile>& files, Problems& problems, const std::vector<std::string>& moved) {
  for (const RunFile& file : files) {
    if (IsOpen(file)) {
      hdf::AbandonFile(file.hdf);
    }
    if (std::remove(file.Temporary().c_str()) != 0 && errno != ENOENT) {
      problems.Add("The temporary file '" + file.Temporary() + "' could not be removed: " + std::strerror(errno) +
                   ". Remove it by hand.");
    }
  }
  ForgetStopSignalFiles();
  for (const std::string& line : problems.Lines()) {
    QUMO_LOG_ERROR << line;
    std::cerr << line << std::endl;
  }
  if (moved.empty()) {
    std::cerr << "Nothing was replaced: the earlier files are as they were." << std::endl;
    return;
  }
  std::cerr << "Replaced before the failure:";
  for (const std::string& file : moved) {
    std::cerr << " " << file;
  }
  std::cerr << "; the other earlier files are as they were." << std::endl;
}

}  // namespace

std::string RunFile::Temporary() const { return temporaryPath.empty() ? PartialPath(finalPath) : temporaryPath; }

bool KeepRunFiles(const std::vector<RunFile>& namedFiles, const std::string& logPath) {
  std::vector<RunFile> files;
  for (const RunFile& file : namedFiles) {
    if (!file.finalPath.empty()) {
      files.push_back(file);
    }
  }
  Problems problems;
  for (const RunFile& file : files) {
    if (!file.failure.empty()) {
      problems.Add(CouldNotWrite(Named(file.option, file.finalPath), file.failure));
    }
  }
  WriteOutHdfFiles(files, problems);
  AddOtherRefusedWrites(files, problems);
  if (!logPath.empty()) {
    if (const std::string failure = LogFileWriteFailure(); !failure.empty()) {
      problems.Add(CouldNotWrite(Named("-l", logPath), failure));
    }
  }
  std::vector<std::string> moved;
  if (problems.Empty()) {
    MoveIntoPlaceTogether([&] {
      RenameIntoPlace(files, problems, moved);
      return problems.Empty();
    });
  }
  hdf::ForgetWriteFailures();
  if (problems.Empty()) {
    return true;
  }
  KeepNone(files, problems, moved);
  return false;
}

}  // namespace qumo
