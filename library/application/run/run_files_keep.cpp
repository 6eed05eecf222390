// The keeping of a run's files when it ends (RunFiles::Keep): all of them
// under their final names, or none, with every earlier file as it was.
#include <H5Cpp.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "application/run/program_checks.h"
#include "application/run/run_files.h"
#include "application/run/run_files_file.h"
#include "application/run/run_folder.h"
#include "application/run/standard_error_filter.h"
#include "application/run/stop_signals.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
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

FileIdentity IdentityOfStatus(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Why this process cannot move a file to `finalPath` ("" when nothing
// stands in the way): the folder takes no changes, a folder has taken the
// final name, or in a folder with the sticky bit, as the system's temporary
// folder has, only the owner of a file or of the folder may replace it.
std::string RenameRefusal(const std::string& finalPath) {
  std::string folder = std::filesystem::path(finalPath).parent_path().string();
  folder = folder.empty() ? "." : folder;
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

// The HDF5 library's refused writes to the run's own files, each charged to
// the file it reached; one that names no file, from the run's own thread,
// goes to a file whose close or flush failed, or to the run as a whole.
// Refused writes to other files (another thread's) stay for their owners.
void ChargeRefusedWrites(std::vector<RunFile>& files, std::thread::id thread, KeepProblems& problems) {
  const std::vector<hdf::WriteFailure> refused = hdf::TakeWriteFailures([&](const hdf::WriteFailure& failure) {
    if (failure.identity == FileIdentity{}) {
      return failure.thread == thread;
    }
    for (const RunFile& file : files) {
      if (failure.identity == file.identity) {
        return true;
      }
    }
    return false;
  });
  std::string unnamed;
  for (const hdf::WriteFailure& failure : refused) {
    for (RunFile& file : files) {
      if (failure.identity == file.identity) {
        file.failure = failure.reason;
      }
    }
    if (failure.identity == FileIdentity{} && unnamed.empty()) {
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

// Flushes every file to the disk and checks that each is still the file the
// run wrote in its folder, and that its final name may be replaced.
void CheckBeforeMoving(std::vector<RunFile>& files, KeepProblems& problems) {
  for (RunFile& file : files) {
    if (file.log) {
      if (const std::string failure = TakeLogWriteFailure(file.identity); !failure.empty() && file.failure.empty()) {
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
    struct stat now {};
    if (fstatat(file.folder->Files(), file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(now.st_mode) || IdentityOfStatus(now) != file.identity) {
      problems.Add("The file of " + file.Named() + " in the run's folder '" + file.folder->Path() +
                   "' is no longer the file this run wrote: it was removed or replaced while the run lasted.");
    } else if (const std::string refusal = RenameRefusal(file.finalPath); !refusal.empty()) {
      problems.Add("Could not move the finished file of " + file.Named() + " into place: " + refusal + ".");
    }
  }
}

// Renames `from` in the folder `fromFolder` to `to` in `toFolder` only when
// nothing is at `to` (errno EEXIST otherwise): nothing another process put
// there in the meantime is ever replaced. Where the file system takes no
// such flag, the test and the rename are two steps.
int MoveWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  struct stat there {};
  if (fstatat(toFolder, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFolder, from.c_str(), toFolder, to.c_str());
}

// The permission bits the run's file keeps in place of `earlier`: that
// file's when it is this user's, so that results only their owner could read
// stay so. Another account's file, there before the run or put there while
// it lasted, may narrow them but never widen them beyond a new file's: its
// owner cannot make the run's results writable or readable by others.
mode_t KeptMode(const RunFile& file, const struct stat& earlier) {
  if (earlier.st_uid == geteuid()) {
    return earlier.st_mode & 0777;
  }
  return earlier.st_mode & file.newFileMode & 0777;
}

// The run's files moving into place, each with the earlier file it moved
// aside, and the way back when a move fails.
class Moves {
 public:
  explicit Moves(std::vector<RunFile>& files) {
    for (RunFile& file : files) {
      moves_.push_back({&file});
    }
  }

  // Moves every file into place; "" when all are, otherwise why not.
  std::string MoveAll() {
    for (Move& move : moves_) {
      if (std::string failure = MoveOne(move); !failure.empty()) {
        return failure;
      }
    }
    return "";
  }

  // Puts back what the moves changed, newest first: each final name that
  // still holds the run's file gets its earlier file again (or none, when
  // there was none); one that another process has changed since is left
  // as that process made it, and said so. `replaced` lists the files whose
  // earlier file could not be put back; their run folder must stay.
  void Undo(KeepProblems& problems, std::vector<std::string>& replaced, std::vector<const RunFolder*>& leave) {
    for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
      RunFile& file = *move->file;
      RunFolder& folder = *file.folder;
      if (move->moved && !TakeBack(file, problems, replaced, leave)) {
        continue;
      }
      if (move->earlierAside &&
          MoveWithoutReplacing(folder.Earlier(unused_), file.name, folder.Destination(), file.name) != 0) {
        replaced.push_back(file.Named() + " (its earlier file is at '" + folder.Path() + "/earlier/" + file.name +
                           "': " + std::strerror(errno) + ")");
        leave.push_back(&folder);
      }
    }
  }

 private:
  struct Move {
    RunFile* file;
    bool earlierAside = false;  // the earlier file is in the run's folder
    bool moved = false;         // the run's file went to its final name
  };

  std::string MoveOne(Move& move) {
    RunFile& file = *move.file;
    RunFolder& folder = *file.folder;
    std::string reason;
    const int earlier = folder.Earlier(reason);
    if (earlier < 0) {
      return "Could not make the folder of the earlier files in '" + folder.Path() + "': " + reason + ".";
    }
    mode_t mode = file.newFileMode;
    if (MoveWithoutReplacing(folder.Destination(), file.name, earlier, file.name) == 0) {
      move.earlierAside = true;
      struct stat aside {};
      if (fstatat(earlier, file.name.c_str(), &aside, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(aside.st_mode)) {
        return "Could not move the finished file of " + file.Named() +
               " into place: something other than a regular file was put at that name while the run lasted.";
      }
      mode = KeptMode(file, aside);
    } else if (errno != ENOENT) {
      return "Could not move the earlier file of " + file.Named() + " aside into the run's folder '" + folder.Path() +
             "': " + std::strerror(errno) + ".";
    }
    if (fchmod(file.descriptor, mode) != 0) {
      return "Could not give the finished file of " + file.Named() + " its permission bits: " + std::strerror(errno) +
             ".";
    }
    if (MoveWithoutReplacing(folder.Files(), file.name, folder.Destination(), file.name) != 0) {
      return "Could not move the finished file of " + file.Named() + " into place: " +
             (errno == EEXIST ? std::string("another file was put at that name while the run moved its files")
                              : std::string(std::strerror(errno))) +
             ".";
    }
    move.moved = true;
    struct stat placed {};
    if (fstatat(folder.Destination(), file.name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOfStatus(placed) != file.identity) {
      return "The finished file of " + file.Named() + " was replaced by another file right after it was moved there.";
    }
    return "";
  }

  // Takes the run's file back from its final name into the run's folder;
  // false when the name holds something else (left there) or the file
  // cannot be taken back, so that the earlier file must not be put back.
  bool TakeBack(RunFile& file, KeepProblems& problems, std::vector<std::string>& replaced,
                std::vector<const RunFolder*>& leave) {
    RunFolder& folder = *file.folder;
    if (MoveWithoutReplacing(folder.Destination(), file.name, folder.Files(), file.name) != 0) {
      if (errno == ENOENT) {
        return true;
      }
      replaced.push_back(file.Named() + " (the run's file could not be taken back: " + std::strerror(errno) + ")");
      leave.push_back(&folder);
      return false;
    }
    struct stat taken {};
    if (fstatat(folder.Files(), file.name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOfStatus(taken) == file.identity) {
      return true;
    }
    if (MoveWithoutReplacing(folder.Files(), file.name, folder.Destination(), file.name) != 0) {
      replaced.push_back(file.Named() + " (the file another process put there is at '" + folder.Path() + "/ready/" +
                         file.name + "')");
      leave.push_back(&folder);
      return false;
    }
    problems.Add(file.Named() + " was replaced by another process while the run ended: it is left as that process " +
                 "made it.");
    return false;
  }

  std::vector<Move> moves_;
  std::string unused_;
};

}  // namespace

bool RunFiles::Keep() {
  bool kept = false;
  try {
    kept = KeepOrThrow();
  } catch (...) {
    // Nothing was moved: the moves let no exception out.
    for (RunFile& file : files_) {
      if (IsOpen(file.hdf)) {
        hdf::AbandonFile(file.hdf);
      }
    }
    RemoveRunFolders();
    if (errorFilter_) {
      errorFilter_->ReportFirst(
          "STD_EXCEPTION_CAUGHT\nThe run's files could not be checked for keeping, so none was kept. Nothing was "
          "replaced: the earlier files are as they were.\n");
    }
  }
  ended_ = true;
  // The next run may start; the HDF5 error handling and the standard
  // error's filter stay until this object goes, for what the caller still
  // closes.
  claim_->Release();
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.clear();
  }
  return kept;
}

bool RunFiles::KeepOrThrow() {
  WatchNewFiles(nullptr);
  KeepProblems problems;
  std::vector<std::string> replaced;
  std::vector<std::string> notRemoved;
  {
    const std::lock_guard<std::mutex> held(lock_);
    WriteOutHdfFiles(files_);
    ChargeRefusedWrites(files_, thread_, problems);
    if (appendedLog_ && appendedLog_->descriptor >= 0) {
      if (const std::string failure = TakeLogWriteFailure(appendedLog_->identity); !failure.empty()) {
        problems.Add(CouldNotWrite("-l '" + appendedLog_->path.path + "'", failure));
      }
    }
    if (MemoryExhaustionCount() != exhaustionsBefore_) {
      problems.Add("The run ran out of memory: what it wrote may lack what could not be computed or kept.");
    }
    // Info lines: the benchmarks time these steps from the log.
    QUMO_LOG_INFO << "Flushing the run's files to the disk";
    CheckBeforeMoving(files_, problems);
    if (!HoldStopSignals()) {
      // The signal removed the files: that is all there is to say.
      problems = KeepProblems();
      problems.Add("The run was stopped by signal " + std::to_string(StopSignalOfRun()) + " (" +
                   strsignal(StopSignalOfRun()) + "); its files were removed.");
    }
    for (const std::unique_ptr<RunFolder>& folder : folders_) {
      if (!problems.Empty()) {
        break;
      }
      if (const std::string failure = folder->MarkReady(); !failure.empty()) {
        problems.Add("Could not mark the run's folder '" + folder->Path() + "' ready: " + failure + ".");
      }
    }
    if (problems.Empty()) {
      QUMO_LOG_INFO << "Moving the run's files into place";
      Moves moves(files_);
      std::string failure = moves.MoveAll();
      for (const std::unique_ptr<RunFolder>& folder : folders_) {
        if (const std::string flushFailure = folder->FlushDestination(); !flushFailure.empty() && failure.empty()) {
          failure = "Could not flush the folder '" + folder->DestinationPath() + "' to the disk: " + flushFailure + ".";
        }
      }
      if (failure.empty()) {
        QUMO_LOG_INFO << "The run's files are in place";
      } else {
        problems.Add(failure);
        moves.Undo(problems, replaced, foldersToLeave_);
        for (const std::unique_ptr<RunFolder>& folder : folders_) {
          folder->FlushDestination();
        }
      }
    }
  }
  const bool kept = problems.Empty();
  if (!kept) {
    for (RunFile& file : files_) {
      if (IsOpen(file.hdf)) {
        hdf::AbandonFile(file.hdf);
      }
    }
  }
  // Once the files are in place, the earlier files go; this frees their room.
  RemoveRunFolders();
  if (kept) {
    errorFilter_->ReportFirst("");
    return true;
  }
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
  return false;
}

}  // namespace qumo
