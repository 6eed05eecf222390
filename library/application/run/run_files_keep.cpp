// The keeping of a run's files when it ends (RunFiles::Keep): all of them
// under their final names, or none, with every earlier file as it was.
#include <H5Cpp.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "application/run/left_run.h"
#include "application/run/program_checks.h"
#include "application/run/run_file.h"
#include "application/run/run_files.h"
#include "application/run/run_files_claim.h"
#include "application/run/run_folder.h"
#include "application/run/run_folder_steps.h"
#include "application/run/standard_error_filter.h"
#include "application/run/stop_signals.h"
#include "application/run/unfinished_runs.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_memory_exhaustion.h"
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

// Narrows the run's file to the widest bits it may keep where no earlier
// file lends it its own (RunFile::newFileMode: no wider than the user's
// earlier file when the run began, which another account may have taken
// away since). Done before the moves, so that a recovery after a sudden end,
// which takes the bits the file has as its widest, keeps no wider ones
// either. 0 or the errno.
int NarrowToWidest(const RunFile& file, const struct stat& now) {
  const mode_t bits = now.st_mode & 0777;
  return (bits & ~file.newFileMode) == 0 || fchmod(file.descriptor, bits & file.newFileMode) == 0 ? 0 : errno;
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
    } else if (const int narrowing = NarrowToWidest(file, now); narrowing != 0) {
      problems.Add("Could not give the finished file of " + file.Named() + " its permission bits: " +
                   std::strerror(narrowing) + ".");
    } else if (const std::string refusal = RenameRefusal(file.finalPath); !refusal.empty()) {
      problems.Add("Could not move the finished file of " + file.Named() + " into place: " + refusal + ".");
    }
  }
}

// Refuses the moves while a run that decided what to do with one of the
// names left its folder unfinished: its recovery would put its files over
// these. Made while the destinations are locked, so that no run or
// recovery moves files there meanwhile.
void CheckForUnfinishedRuns(const std::vector<RunFile>& files, const std::string& randomPart, KeepProblems& problems) {
  for (const RunFile& file : files) {
    if (const UnfinishedRun unfinished =
            FindUnfinishedRun(file.folder->Destination(), file.folder->DestinationPath(), file.name, randomPart);
        unfinished.decided) {
      problems.Add("Could not move the finished file of " + file.Named() + " into place: the folder '" +
                   unfinished.folder + "' of a run that did not end holds a file of that name. Finish or undo " +
                   "that run first: " + RecoveryCommand(unfinished.runFolders) + ".");
    }
  }
}

// The run's file as the moves take it (run_folder_steps.h).
FileToPlace ToPlace(const RunFile& file) {
  FileToPlace place;
  place.name = file.name.c_str();
  place.descriptor = file.descriptor;
  place.identity = file.identity;
  place.widestMode = file.newFileMode;
  place.trustedEarlier = file.earlierAtStart;
  return place;
}

std::string Reason(int error) { return std::strerror(error); }

// Why the file's move into place stopped the keeping.
std::string PlacingFailure(const RunFile& file) {
  const MoveOutcome& placing = file.placing;
  const std::string into = "Could not move the finished file of " + file.Named() + " into place: ";
  switch (placing.step) {
    case MoveStep::kNotRegular:
      return into + "something other than a regular file was put at that name while the run lasted.";
    case MoveStep::kMoveIn:
      return into +
             (placing.error == EEXIST ? "another file was put at that name while the run moved its files"
                                      : Reason(placing.error)) +
             ".";
    case MoveStep::kExchange:
    case MoveStep::kMoveAside:
      return "Could not move the earlier file of " + file.Named() + " aside into the run's folder '" +
             file.folder->Path() + "': " + Reason(placing.error) + ".";
    case MoveStep::kPart:
      return "Could not make the folder of the earlier files in '" + file.folder->Path() + "': " +
             Reason(placing.error) + ".";
    case MoveStep::kPermissionBits:
      return "Could not give the finished file of " + file.Named() + " its permission bits: " +
             Reason(placing.error) + ".";
    case MoveStep::kMark:
      return into + "which file it is could not be written to the run's folder '" + file.folder->Path() + "': " +
             Reason(placing.error) + ".";
    case MoveStep::kNotPlaced:
      return "The finished file of " + file.Named() + " was replaced by another file right after it was moved there.";
    default:
      return into + Reason(placing.error) + ".";
  }
}

// Where the part `part` of the file's run folder holds a file of its name.
std::string InRunFolder(const RunFile& file, const char* part) {
  return "'" + file.folder->Path() + "/" + part + "/" + file.name + "'";
}

// What became of a file whose earlier file did not go back (the words in
// parentheses after its name in the report).
std::string NotPutBack(const RunFile& file) {
  const MoveOutcome& back = file.puttingBack;
  std::string cause;
  switch (back.step) {
    case MoveStep::kOtherAtFinal:
      cause = "another file is at that name";
      break;
    case MoveStep::kTakeBack:
      cause = "the run's file could not be taken back: " + Reason(back.error);
      break;
    case MoveStep::kReturnOther:
      cause = "the file another process put there is at " + InRunFolder(file, back.displaced) + ": " +
              Reason(back.error);
      break;
    default:
      cause = back.error != 0 ? Reason(back.error) : "it could not be put back";
  }
  return back.left != nullptr ? "its earlier file is at " + InRunFolder(file, back.left) + ": " + cause : cause;
}

}  // namespace

std::string RunFiles::LockDestinations() {
  std::vector<int> destinations;
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    destinations.push_back(folder->Destination());
  }
  const int busy = locks_.Take(destinations);
  if (busy < 0) {
    return "";
  }
  return "Could not move the run's files into place: another run, or qumo-recover-run, kept the folder '" +
         folders_[static_cast<std::size_t>(busy)]->DestinationPath() + "' locked for more than " +
         std::to_string(kLockPatienceSeconds) + " s while it moved files.";
}

std::string RunFiles::WriteFolderLists() {
  std::vector<std::string> realFolders;
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    realFolders.push_back(folder->RealPath());
  }
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (const int error = folder->WriteFolderList(FolderListText(realFolders, folder->RealDestination())); error != 0) {
      return "Could not write the list of the run's folders into its folder '" + folder->Path() +
             "': " + Reason(error) + ".";
    }
  }
  return "";
}

void RunFiles::MoveIntoPlace() noexcept {
  bool failed = false;
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (const int error = folder->Prepare(); error != 0) {
      prepareFailure_ = {folder.get(), error};
      failed = true;
      break;
    }
  }
  // The first folder's mark is the run's decision (left_run.h); the others
  // follow it.
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (failed) {
      break;
    }
    if (const int error = folder->MarkReady(); error != 0) {
      readyFailure_ = {folder.get(), error};
      failed = true;
    }
  }
  for (RunFile& file : files_) {
    if (failed) {
      break;
    }
    file.moveTried = true;
    file.placing = PlaceFile(file.folder->Parts(), ToPlace(file));
    failed = !file.placing.Done();
  }
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (failed) {
      break;
    }
    if (const int error = folder->FlushDestination(); error != 0) {
      flushFailure_ = {folder.get(), error};
      failed = true;
    }
  }
  if (!failed) {
    keepEnd_ = KeepEnd::kKept;
    return;
  }
  // Going back is marked on the disk before anything goes back, the first
  // folder's mark first: a recovery after a sudden end then goes back too.
  // A run whose first folder cannot be marked goes back all the same; a
  // recovery would finish it instead, which also leaves the files of one run.
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    folder->MarkGoingBack();
  }
  bool allBack = true;
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (file->moveTried) {
      file->puttingBack = PutBackFile(file->folder->Parts(), ToPlace(*file));
      allBack = allBack && file->puttingBack.Done();
    }
  }
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (const int error = folder->FlushDestination(); error != 0 && flushBackFailure_.folder == nullptr) {
      flushBackFailure_ = {folder.get(), error};
    }
  }
  keepEnd_ = allBack && flushBackFailure_.folder == nullptr ? KeepEnd::kPutBack : KeepEnd::kLeft;
}

void RunFiles::RemoveFoldersAfterMoves() noexcept {
  // Earlier files put back but not on the disk: the run's folders stay, so
  // that after a power loss a recovery can put them back again.
  if (keepEnd_ == KeepEnd::kNothingMoved || flushBackFailure_.folder != nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> held(lock_);
  // The first folder, whose mark is the run's decision, goes last, once the
  // others' removal is on the disk: a sudden end never leaves one of them
  // without it.
  bool othersGone = true;
  for (std::size_t k = folders_.size(); k-- > 1;) {
    RunFolder& folder = *folders_[k];
    folder.Remove(keepEnd_ == KeepEnd::kKept);
    othersGone = othersGone && folder.Removed() && folder.FlushDestination() == 0;
  }
  if (!folders_.empty() && othersGone) {
    folders_.front()->Remove(keepEnd_ == KeepEnd::kKept);
  }
}

bool RunFiles::Keep() {
  bool kept = false;
  try {
    kept = KeepOrThrow();
  } catch (...) {
    kept = EndAfterThrow();
  }
  ended_ = true;
  // The next run may start; the HDF5 error handling and the standard
  // error's filter stay until this object goes, for what the caller still
  // closes.
  claim_->Release(kept);
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.clear();
  }
  return kept;
}

bool RunFiles::EndAfterThrow() noexcept {
  // Texts that need no memory: what was thrown may be the lack of it.
  const char* report = "";
  switch (keepEnd_) {
    case KeepEnd::kNothingMoved:
      try {
        for (RunFile& file : files_) {
          if (IsOpen(file.hdf)) {
            hdf::AbandonFile(file.hdf);
          }
        }
        RemoveRunFolders();
      } catch (...) {
        // What stays of the run's folders holds only the run's files.
      }
      report =
          "STD_EXCEPTION_CAUGHT\nThe run's files could not be checked for keeping, so none was kept. Nothing was "
          "replaced: the earlier files are as they were.\n";
      break;
    case KeepEnd::kKept:
      RemoveFoldersAfterMoves();
      for (const std::unique_ptr<RunFolder>& folder : folders_) {
        if (!folder->Removed()) {
          report =
              "The run's files are in place, but a folder of the run (<name>.partial-<random part>, beside them) "
              "could not be removed: qumo-recover-run removes it.\n";
        }
      }
      break;
    case KeepEnd::kPutBack:
      RemoveFoldersAfterMoves();
      report =
          "STD_EXCEPTION_CAUGHT\nThe run's files could not all be moved into place, so none was kept. Nothing was "
          "replaced: the earlier files are as they were.\n";
      break;
    case KeepEnd::kLeft:
      RemoveFoldersAfterMoves();
      report =
          "STD_EXCEPTION_CAUGHT\nThe run's files could not all be moved into place, and not every earlier file "
          "could be put back: those that could not are in the run's folders beside their names "
          "(<name>.partial-<random part>/earlier/), which qumo-recover-run puts back once the cause is removed.\n";
      break;
  }
  locks_.Release();
  if (errorFilter_) {
    try {
      errorFilter_->ReportFirst(report);
    } catch (...) {
      const ssize_t written = write(STDERR_FILENO, report, std::strlen(report));
      static_cast<void>(written);
    }
  }
  return keepEnd_ == KeepEnd::kKept;
}

bool RunFiles::KeepOrThrow() {
  WatchNewFiles(nullptr);
  KeepProblems problems;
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
    if (!hdf::HdfLibraryTrusted()) {
      problems.Add(
          "Memory ran out inside the HDF5 library of this process while the run lasted: the process cannot "
          "trust that library any more and refuses its later runs. Run again in a new process.");
    }
    // Info lines: the benchmarks time these steps from the log.
    QUMO_LOG_INFO << "Flushing the run's files to the disk";
    CheckBeforeMoving(files_, problems);
    // From here to the removal of the run's folders, no other run or
    // recovery moves files in the folders the run's files go to.
    if (problems.Empty()) {
      if (const std::string busy = LockDestinations(); !busy.empty()) {
        problems.Add(busy);
      } else {
        CheckForUnfinishedRuns(files_, randomPart_, problems);
      }
    }
    if (problems.Empty()) {
      if (const std::string failure = WriteFolderLists(); !failure.empty()) {
        problems.Add(failure);
      }
    }
    if (!HoldStopSignals()) {
      // The signal removed the files: that is all there is to say.
      problems = KeepProblems();
      if (const int signal = StopSignalOfRun(); signal != 0) {
        problems.Add("The run was stopped by signal " + std::to_string(signal) + " (" + strsignal(signal) +
                     "); its files were removed.");
      } else {
        // A process forked while the run lasted: the run is its parent's.
        problems.Add("The run was begun by the process this one was forked from: it keeps nothing here.");
      }
    }
    if (problems.Empty()) {
      QUMO_LOG_INFO << "Moving the run's files into place";
      MoveIntoPlace();
      if (keepEnd_ == KeepEnd::kKept) {
        QUMO_LOG_INFO << "The run's files are in place";
      }
    }
  }
  // A stream or a log line that finds no memory drops what it could not
  // write instead of throwing: a report built meanwhile would be cut short,
  // so it is not given (EndAfterThrow's is).
  const std::uint64_t exhaustionsBeforeReport = MemoryExhaustionCount();
  const bool kept = keepEnd_ == KeepEnd::kKept;
  if (!kept) {
    for (RunFile& file : files_) {
      if (IsOpen(file.hdf)) {
        hdf::AbandonFile(file.hdf);
      }
    }
  }
  // Once the files are in place, the earlier files go; this frees their room.
  if (keepEnd_ == KeepEnd::kNothingMoved) {
    RemoveRunFolders();
  } else {
    RemoveFoldersAfterMoves();
  }
  locks_.Release();
  if (kept) {
    const std::string report = MovesReport(true);
    ThrowIfExhaustedSince(exhaustionsBeforeReport);
    errorFilter_->ReportFirst(report);
    return true;
  }
  std::ostringstream specific;
  for (const std::string& line : problems.Lines()) {
    QUMO_LOG_ERROR << line;
    specific << line << "\n";
  }
  if (keepEnd_ == KeepEnd::kNothingMoved) {
    specific << "Nothing was replaced: the earlier files are as they were.";
  } else {
    const std::string moves = MovesReport(false);
    QUMO_LOG_ERROR << moves;
    specific << moves;
  }
  Message message(STD_EXCEPTION_CAUGHT);
  message.origination = functionName_;
  message.specificMessage = specific.str();
  const std::string report = StandardErrorReport(message.name, message);
  ThrowIfExhaustedSince(exhaustionsBeforeReport);
  errorFilter_->ReportFirst(report);
  return false;
}

std::string RunFiles::RemovalReport(const std::string& opening) const {
  std::ostringstream report;
  std::vector<std::string> left;
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (!folder->Removed()) {
      left.push_back(folder->Path());
      report << opening << "'" << folder->Path() << "' could not be removed"
             << (folder->RemovalOutcome().error != 0 ? ": " + Reason(folder->RemovalOutcome().error) : "") << ".\n";
    }
  }
  if (!left.empty()) {
    report << RecoveryCommand(left) << " removes what is left of the run.\n";
  }
  return report.str();
}

std::string RunFiles::MovesReport(bool kept) const {
  std::ostringstream report;
  std::vector<std::string> leftFolders;
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (!folder->Removed()) {
      leftFolders.push_back(folder->Path());
    }
  }
  if (kept) {
    return RemovalReport("The run's files are in place, but its folder ");
  }
  if (prepareFailure_.folder != nullptr) {
    report << "Could not flush the run's folder '" << prepareFailure_.folder->Path()
           << "' to the disk: " << Reason(prepareFailure_.error) << ".\n";
  }
  if (readyFailure_.folder != nullptr) {
    report << "Could not mark the run's folder '" << readyFailure_.folder->Path()
           << "' ready: " << Reason(readyFailure_.error) << ".\n";
  }
  for (const RunFile& file : files_) {
    if (file.moveTried && !file.placing.Done()) {
      report << PlacingFailure(file) << "\n";
    }
  }
  if (flushFailure_.folder != nullptr) {
    report << "Could not flush the folder '" << flushFailure_.folder->DestinationPath()
           << "' to the disk: " << Reason(flushFailure_.error) << ".\n";
  }
  std::vector<std::string> replaced;
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (!file->moveTried) {
      continue;
    }
    const MoveOutcome& back = file->puttingBack;
    if (file->placing.Done() && !back.wasPlaced) {
      report << file->Named()
             << " was replaced by another process while the run ended: it is left as that process made it.\n";
    }
    if (back.Done() && back.displaced != nullptr) {
      report << file->Named() << ": the file another process put at that name as the run took its own back is at "
             << InRunFolder(*file, back.displaced) << ".\n";
    }
    if (!back.Done()) {
      replaced.push_back(file->Named() + " (" + NotPutBack(*file) + ")");
    }
  }
  if (!replaced.empty()) {
    report << "Replaced before the failure, and not put back:";
    for (const std::string& file : replaced) {
      report << " " << file;
    }
    report << "; the other earlier files are as they were. Once the cause is removed, " << RecoveryCommand(leftFolders)
           << " puts back what is left.";
  } else if (flushBackFailure_.folder != nullptr) {
    report << "The earlier files are back under their names, but the folder '"
           << flushBackFailure_.folder->DestinationPath() << "' could not be flushed to the disk after they were put "
           << "back: " << Reason(flushBackFailure_.error) << ". The run's folders stay, so that "
           << RecoveryCommand(leftFolders) << " can put them back again should a power loss undo that.";
  } else {
    report << RemovalReport("The run's folder ") << "Nothing was replaced: the earlier files are as they were.";
  }
  return report.str();
}

}  // namespace qumo
