// The keeping of a run's files when it ends (RunFiles::Keep): all of them
// under their final names, or none, with every earlier file as it was.
#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "application/program_checks.h"
#include "application/run_files.h"
#include "application/run_files_file.h"
#include "application/standard_error_filter.h"
#include "application/stop_signals.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/new_file.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {
namespace {

// The lines that say why the run keeps none of its files, each once.
class KeepProblems {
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

// "Could not write <what>: <reason>." with the reason's own full stop kept.
std::string CouldNotWrite(const std::string& what, const std::string& reason) {
  return "Could not write " + what + ": " + reason + (!reason.empty() && reason.back() == '.' ? "" : ".");
}

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Why this process cannot rename a temporary file to `finalPath` ("" when
// nothing stands in the way): the folder takes no changes, a folder has
// taken the final name, or in a folder with the sticky bit, as the system's
// temporary folder has, only the owner of a file or of the folder may
// replace it.
std::string RenameRefusal(const std::string& finalPath) {
  const std::string folder = FolderOf(finalPath);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::strerror(errno) + std::string(" (the folder '") + folder + "')";
  }
  struct stat earlier {};
  if (lstat(finalPath.c_str(), &earlier) != 0) {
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

// Flushes the folder's entries (the renames into it) to the disk; "" when
// done, otherwise the system's reason.
std::string FlushFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::strerror(errno);
  }
  const std::string failure = fsync(descriptor) == 0 ? "" : std::strerror(errno);
  close(descriptor);
  return failure;
}

// Whether link() failed because the file system keeps no hard links.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

// One file being moved into place, with the earlier file it replaces.
struct Move {
  RunFile* file = nullptr;
  bool earlier = false;  // an earlier file was at the final name
  std::string backup;    // its backup name; "" when none could be made
  std::string noBackup;  // why none could be made
  bool moved = false;
};

bool IsOpen(const std::shared_ptr<H5::H5File>& file) { return file && H5::IdComponent::isValid(file->getId()); }

// Writes out and closes each HDF5 file of the run while no write of the HDF5
// library has failed. After a refused write the files stay open: closing
// one then fails and leaves the library unable to close it again
// (hdf::AbandonFile); a flush names the files that cannot be written.
void WriteOutHdfFiles(std::vector<RunFile>& files) {
  for (RunFile& file : files) {
    if (!IsOpen(file.hdf)) {
      continue;
    }
    try {
      file.hdf->flush(H5F_SCOPE_LOCAL);
      if (!hdf::AnyWriteFailure()) {
        file.hdf->close();
      }
    } catch (const H5::Exception& error) {
      if (file.failure.empty()) {
        file.failure = error.getDetailMsg();
      }
    }
  }
}

// The HDF5 library's refused writes, each charged to the run's file it
// names; the reason of one that names none goes to a file whose close or
// flush failed, or to the run as a whole.
void ChargeRefusedWrites(std::vector<RunFile>& files, KeepProblems& problems) {
  const std::vector<hdf::WriteFailure> refused = hdf::TakeWriteFailures();
  std::string unnamed;
  for (const hdf::WriteFailure& failure : refused) {
    bool ours = false;
    for (RunFile& file : files) {
      if (failure.file == file.temporary) {
        ours = true;
        file.failure = failure.reason;
      }
    }
    if (!ours && !failure.file.empty()) {
      problems.Add(CouldNotWrite("'" + failure.file + "'", failure.reason));
    }
    if (failure.file.empty() && unnamed.empty()) {
      unnamed = failure.reason;
    }
  }
  if (unnamed.empty()) {
    return;
  }
  bool charged = false;
  for (RunFile& file : files) {
    if (!file.failure.empty() && file.hdf) {
      file.failure = unnamed;
      charged = true;
    }
  }
  if (!charged) {
    problems.Add(CouldNotWrite("a file of this run", unnamed));
  }
}

// Writes out the logs and flushes every file to the disk; then checks that
// each temporary name still holds the file the run created, and that its
// final name may be replaced.
void CheckBeforeMoving(std::vector<RunFile>& files, KeepProblems& problems) {
  for (RunFile& file : files) {
    if (file.log) {
      if (const std::string failure = TakeLogFileWriteFailure(file.temporary);
          !failure.empty() && file.failure.empty()) {
        file.failure = failure;
      }
    }
    if (file.failure.empty() && fsync(file.descriptor) != 0) {
      file.failure = std::strerror(errno);
    }
    if (!file.failure.empty()) {
      problems.Add(CouldNotWrite(file.Named(), file.failure));
    }
  }
  for (RunFile& file : files) {
    FileIdentity now;
    if (!RegularFileAt(file.temporary, now) || now != file.identity) {
      problems.Add("The temporary file '" + file.temporary + "' of " + file.Named() +
                   " is no longer the file this run wrote: it was removed or replaced while the run lasted.");
    } else if (const std::string refusal = RenameRefusal(file.finalPath); !refusal.empty()) {
      problems.Add("Could not move the finished file '" + file.temporary + "' to " + file.Named() + ": " + refusal +
                   ".");
    }
  }
}

// Keeps each earlier file aside under a backup name, then renames the files
// into place one right after the other and flushes their folders. A failure
// puts the earlier files back; `replaced` then lists the files whose earlier
// file could not be put back.
void MoveIntoPlace(std::vector<RunFile>& files, KeepProblems& problems, std::vector<std::string>& replaced) {
  std::vector<Move> moves;
  for (RunFile& file : files) {
    Move move;
    move.file = &file;
    struct stat earlier {};
    move.earlier = lstat(file.finalPath.c_str(), &earlier) == 0;
    if (move.earlier) {
      // The earlier file's permission bits, not the umask's: results that
      // only their owner could read stay so.
      fchmod(file.descriptor, earlier.st_mode & 0777);
      for (int attempt = 0; attempt < 16 && move.backup.empty(); ++attempt) {
        const std::string backup = UnpredictableName(file.finalPath, "earlier");
        if (link(file.finalPath.c_str(), backup.c_str()) == 0) {
          move.backup = backup;
        } else if (errno != EEXIST) {
          move.noBackup = NoHardLinks(errno)
                              ? "the file system of '" + FolderOf(file.finalPath) +
                                    "' gives no hard links, so the earlier file could not be kept aside"
                              : std::string("the earlier file could not be kept aside: ") + std::strerror(errno);
          break;
        }
      }
    }
    moves.push_back(move);
  }
  std::string failure;
  for (Move& move : moves) {
    if (std::rename(move.file->temporary.c_str(), move.file->finalPath.c_str()) != 0) {
      failure = "Could not move the finished file '" + move.file->temporary + "' to " + move.file->Named() + ": " +
                std::strerror(errno) + ".";
      break;
    }
    move.moved = true;
  }
  if (failure.empty()) {
    std::set<std::string> folders;
    for (const Move& move : moves) {
      folders.insert(FolderOf(move.file->finalPath));
    }
    for (const std::string& folder : folders) {
      if (const std::string flushFailure = FlushFolder(folder); !flushFailure.empty() && failure.empty()) {
        failure = "Could not flush the folder '" + folder + "' to the disk: " + flushFailure + ".";
      }
    }
  }
  if (failure.empty()) {
    for (const Move& move : moves) {
      if (!move.backup.empty()) {
        unlink(move.backup.c_str());
      }
    }
    return;
  }
  problems.Add(failure);
  // Back as it was: each earlier file under its name, each new file gone.
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    if (!move->moved) {
      if (!move->backup.empty()) {
        unlink(move->backup.c_str());
      }
      continue;
    }
    if (!move->backup.empty()) {
      if (std::rename(move->backup.c_str(), move->file->finalPath.c_str()) != 0) {
        replaced.push_back(move->file->Named() + " (its earlier file is at '" + move->backup + "')");
      }
    } else if (!move->earlier) {
      FileIdentity now;
      if (RegularFileAt(move->file->finalPath, now) && now == move->file->identity) {
        unlink(move->file->finalPath.c_str());
      }
    } else {
      replaced.push_back(move->file->Named() + " (" + move->noBackup + ")");
    }
  }
}

}  // namespace

bool RunFiles::Keep(const std::string& appendedLog) {
  WatchNewFiles(nullptr);
  ended_ = true;
  KeepProblems problems;
  std::vector<std::string> replaced;
  {
    const std::lock_guard<std::mutex> held(lock_);
    WriteOutHdfFiles(files_);
    ChargeRefusedWrites(files_, problems);
    if (!appendedLog.empty()) {
      if (const std::string failure = TakeLogFileWriteFailure(appendedLog); !failure.empty()) {
        problems.Add(CouldNotWrite("-l '" + appendedLog + "'", failure));
      }
    }
    // Info lines: the benchmarks time these steps from the log.
    QUMO_LOG_INFO << "Flushing the run's files to the disk";
    CheckBeforeMoving(files_, problems);
    if (!HoldStopSignals()) {
      // The signal removed the files: that is all there is to say.
      problems = KeepProblems();
      problems.Add("The run was stopped by signal " + std::to_string(StopSignalOfRun()) + " (" +
                   strsignal(StopSignalOfRun()) + "); its temporary files were removed.");
    }
    if (problems.Empty()) {
      QUMO_LOG_INFO << "Moving the run's files into place";
      MoveIntoPlace(files_, problems, replaced);
      if (problems.Empty()) {
        QUMO_LOG_INFO << "The run's files are in place";
      }
    }
  }
  const bool kept = problems.Empty();
  if (kept) {
    errorFilter_->ReportFirst("");
  } else {
    for (RunFile& file : files_) {
      if (IsOpen(file.hdf)) {
        hdf::AbandonFile(file.hdf);
      }
    }
    RemoveTemporaryFiles();
    std::ostringstream specific;
    for (const std::string& line : problems.Lines()) {
      QUMO_LOG_ERROR << line;
      specific << line << "\n";
    }
    if (replaced.empty()) {
      specific << "Nothing was replaced: the earlier files are as they were.";
    } else {
      specific << "Replaced before the failure, and not put back:";
      for (const std::string& file : replaced) {
        specific << " " << file;
      }
      specific << "; the other earlier files are as they were.";
    }
    Message message(STD_EXCEPTION_CAUGHT);
    message.origination = functionName_;
    message.specificMessage = specific.str();
    errorFilter_->ReportFirst(StandardErrorReport(message.name, message));
  }
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.clear();
  }
  ReleaseProcessFromRun();
  return kept;
}

}  // namespace qumo
