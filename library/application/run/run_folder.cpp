#include "application/run/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "application/run/folder_entries.h"
#include "application/run/stop_signals.h"
#include "foundation/deferred_signals.h"
#include "foundation/write_all.h"

namespace qumo {
namespace {

constexpr std::size_t kNameKept = 200;

// Whether the folder open at `descriptor` is one only this process's user
// can reach: the one the run made, not one put in its place in between.
bool OnlyOurs(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 077) == 0;
}

// Removes every entry of the folder open at `folder` (files only: the run
// puts no folders in its subfolders). False when one stays.
bool EmptyFolder(int folder) {
  bool emptied = true;
  const bool listed =
      VisitNames(folder, [folder, &emptied](const char* name) { emptied = unlinkat(folder, name, 0) == 0 && emptied; });
  return listed && emptied;
}

}  // namespace

std::unique_ptr<RunFolder> RunFolder::Make(const std::string& destination, const std::string& firstName,
                                           const std::string& randomPart, std::string& reason) {
  // A stop signal between the folders' making and their registration would
  // leave them behind.
  const SignalsDeferred untilRegistered;
  std::unique_ptr<RunFolder> made(new RunFolder());
  RunFolderParts& parts = made->parts_;
  made->destinationPath_ = destination.empty() ? "." : destination;
  // A file name may take the whole length a name may have; the folder's
  // keeps only as much of it as leaves room for the rest.
  made->name_ = firstName.substr(0, kNameKept) + ".partial-" + randomPart;
  parts.destination = open(made->destinationPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parts.destination >= 0) {
    made->realDestination_ = RealPathOf(parts.destination, made->destinationPath_);
  }
  if (made->realDestination_.empty() || mkdirat(parts.destination, made->name_.c_str(), 0700) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  parts.folder = OpenFolderIn(parts.destination, made->name_.c_str());
  if (parts.folder < 0 || !OnlyOurs(parts.folder)) {
    reason = parts.folder < 0 ? std::strerror(errno)
                              : "the folder '" + made->Path() + "' was replaced by another one as it was made";
    // Removed only while empty: one put in its place stays with what it holds.
    unlinkat(parts.destination, made->name_.c_str(), AT_REMOVEDIR);
    return nullptr;
  }
  // A file system without locks leaves the folder unlocked: a recovery then
  // cannot tell it from a KILL's, which the README says.
  flock(parts.folder, LOCK_EX | LOCK_NB);
  parts.filesName = kNewFiles;
  if (mkdirat(parts.folder, kNewFiles, 0700) != 0 || (parts.files = OpenFolderIn(parts.folder, kNewFiles)) < 0) {
    reason = std::strerror(errno);
    unlinkat(parts.folder, kNewFiles, AT_REMOVEDIR);
    unlinkat(parts.destination, made->name_.c_str(), AT_REMOVEDIR);
    return nullptr;
  }
  try {
    // Registered once complete: the entries name descriptors that stay open
    // as long as the run holds the process.
    RemoveOnStopSignal(parts.destination, made->name_, true);
    RemoveOnStopSignal(parts.folder, kNewFiles, true);
    // Without /proc, writers reach the files by their full path, which an
    // account that may write the destination could redirect by renaming the
    // run's folder: the README says so.
    struct stat through {};
    made->throughDescriptor_ = stat(("/proc/self/fd/" + std::to_string(parts.files)).c_str(), &through) == 0 &&
                               FileIdentity{through.st_dev, through.st_ino} == IdentityOf(parts.files);
  } catch (const std::bad_alloc&) {
    // Nobody would remove the folders otherwise.
    unlinkat(parts.folder, kNewFiles, AT_REMOVEDIR);
    unlinkat(parts.destination, made->name_.c_str(), AT_REMOVEDIR);
    throw;
  }
  return made;
}

RunFolder::~RunFolder() { CloseParts(parts_); }

std::string RunFolder::Path() const { return PathIn(destinationPath_, name_); }

std::string RunFolder::RealPath() const { return PathIn(realDestination_, name_); }

std::string RunFolder::PathOf(const std::string& name) const {
  if (throughDescriptor_) {
    return "/proc/self/fd/" + std::to_string(parts_.files) + "/" + name;
  }
  return Path() + "/" + parts_.filesName + "/" + name;
}

int RunFolder::WriteFolderList(const std::string& text) {
  // Removed by a stop signal before the folder that holds it; registered
  // first, so that no signal finds it made and not registered.
  RemoveOnStopSignal(parts_.folder, kFolderList, false);
  const int list = openat(parts_.folder, kFolderList, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (list < 0) {
    return errno;
  }
  int error = WriteAll(list, text) == text.size() ? 0 : errno != 0 ? errno : EIO;
  if (error == 0 && fsync(list) != 0) {
    error = errno;
  }
  close(list);
  return error != 0 ? error : fsync(parts_.folder) == 0 ? 0 : errno;
}

int RunFolder::Prepare() {
  // The files' names, so that the marked part never lacks one, and the
  // run's folder's own name, made when the run began: both on the disk
  // before the run decides, and so before any file moves.
  if (fsync(parts_.files) != 0) {
    return errno;
  }
  return FlushDestination();
}

int RunFolder::MarkReady() {
  const int error = MarkFiles(parts_, kReadyFiles);
  ready_ = std::strcmp(parts_.filesName, kReadyFiles) == 0;
  return error;
}

int RunFolder::MarkGoingBack() {
  if (!ready_ || goingBack_) {
    return 0;
  }
  const int error = MarkFiles(parts_, kUndoFiles);
  goingBack_ = std::strcmp(parts_.filesName, kUndoFiles) == 0;
  return error;
}

int RunFolder::FlushDestination() const { return fsync(parts_.destination) == 0 ? 0 : errno; }

MoveOutcome RunFolder::Remove(bool kept) {
  if (!removed_) {
    removal_ = ready_ ? RemoveOnceDone(kept) : RemoveUnready();
    removed_ = removal_.Done();
  }
  return removal_;
}

MoveOutcome RunFolder::RemoveUnready() {
  // Only the run's files, which no one else can reach: by the names the
  // run knows first, which needs no new descriptor (a run refused for
  // having too many open files could not get one).
  for (const std::string& file : names_) {
    unlinkat(parts_.files, file.c_str(), 0);
  }
  const bool emptied = (unlinkat(parts_.folder, kNewFiles, AT_REMOVEDIR) == 0 ||
                        (EmptyFolder(parts_.files) && unlinkat(parts_.folder, kNewFiles, AT_REMOVEDIR) == 0)) &&
                       (unlinkat(parts_.folder, kFolderList, 0) == 0 || errno == ENOENT);
  // The run's folder is removed by its name in the destination; one that
  // another account renamed meanwhile stays where it was put.
  if (emptied && unlinkat(parts_.destination, name_.c_str(), AT_REMOVEDIR) == 0) {
    return {};
  }
  return {MoveStep::kRemove, errno};
}

MoveOutcome RunFolder::RemoveOnceDone(bool kept) {
  const auto removeWhenDone = kept ? RemoveWhenInPlace : RemoveWhenBack;
  for (const Removal what : {Removal::kEarlier, Removal::kMark, Removal::kOwnName}) {
    for (const std::string& file : names_) {
      if (const MoveOutcome outcome = removeWhenDone(parts_, file.c_str(), what); !outcome.Done()) {
        return outcome;
      }
    }
  }
  return RemoveParts(parts_, name_.c_str());
}

}  // namespace qumo
