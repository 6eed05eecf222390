#include "application/run/run_folder_steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "application/run/folder_entries.h"

namespace qumo {
namespace {

bool IsFile(const struct stat& status, const FileIdentity& identity) {
  return status.st_dev == identity.device && status.st_ino == identity.inode;
}

FileIdentity IdentityFromStatus(const struct stat& status) { return {status.st_dev, status.st_ino}; }

MoveOutcome Stop(MoveStep step, int error, const char* left = nullptr) { return {step, error, left, nullptr, false}; }

// A file system that takes no hard links says so by these.
bool LinksRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EXDEV;
}

// One that has no exchange of two names.
bool ExchangeRefused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV; }

// Renames `from` of `fromFolder` to `to` of `toFolder` only when nothing is
// there (EEXIST otherwise): nothing another process put there in the meantime
// is ever replaced. Where the file system takes no such flag, the test and
// the rename are two steps.
int RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  struct stat there {};
  if (fstatat(toFolder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return EEXIST;
  }
  return renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

// Opens the part `name` of the run's folder into `part`, making it first
// when it is not there; 0 or the errno. A part made now is on the disk
// before anything goes into it: an earlier file moved into a folder whose
// own name a power loss then undid would be lost with it.
int OpenPart(int folder, const char* name, int& part) {
  if (part >= 0) {
    return 0;
  }
  const bool made = mkdirat(folder, name, 0700) == 0;
  if (!made && errno != EEXIST) {
    return errno;
  }
  part = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (part < 0) {
    return errno;
  }
  return !made || fsync(folder) == 0 ? 0 : errno;
}
// The permission bits the run's file gets in place of `earlier`: that
// file's own when it is this user's regular file with no other name, and
// the one the run found before it wrote (its results then stay as readable
// as the user made them); otherwise at most a new file's bits, so that
// another account, through a file of its own or a link to one of the
// user's, can narrow but never widen them.
mode_t KeptMode(const struct stat& earlier, const FileToPlace& file) {
  const bool trusted = earlier.st_uid == geteuid() && earlier.st_nlink == 1 && IsFile(earlier, file.trustedEarlier);
  return trusted ? earlier.st_mode & 0777 : earlier.st_mode & file.widestMode & 0777;
}

// Writes the run's identity under its name in placed/ and flushes it, before
// the file is renamed to its final name.
int WriteMark(RunFolderParts& parts, const FileToPlace& file) {
  if (const int error = OpenPart(parts.folder, kPlacedMarks, parts.placed); error != 0) {
    return error;
  }
  char text[64];
  const int length =
      snprintf(text, sizeof text, "%" PRIuMAX " %" PRIuMAX "\n", static_cast<std::uintmax_t>(file.identity.device),
               static_cast<std::uintmax_t>(file.identity.inode));
  // A mark left by an attempt cut short is for the same file.
  if (unlinkat(parts.placed, file.name, 0) != 0 && errno != ENOENT) {
    return errno;
  }
  const int mark = openat(parts.placed, file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mark < 0) {
    return errno;
  }
  const ssize_t written = write(mark, text, static_cast<std::size_t>(length));
  int error = written == length ? 0 : written < 0 ? errno : EIO;
  if (error == 0 && fsync(mark) != 0) {
    error = errno;
  }
  close(mark);
  if (error == 0 && fsync(parts.placed) != 0) {
    error = errno;
  }
  return error;
}

bool ReadMark(const RunFolderParts& parts, const char* name, FileIdentity& identity) {
  if (parts.placed < 0) {
    return false;
  }
  const int mark = openat(parts.placed, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (mark < 0) {
    return false;
  }
  char text[64] = {};
  const ssize_t got = read(mark, text, sizeof text - 1);
  close(mark);
  if (got <= 0) {
    return false;
  }
  char* end = nullptr;
  const std::uintmax_t device = std::strtoumax(text, &end, 10);
  if (end == text || *end != ' ') {
    return false;
  }
  const char* inodeText = end + 1;
  const std::uintmax_t inode = std::strtoumax(inodeText, &end, 10);
  if (end == inodeText || *end != '\n') {
    return false;
  }
  identity = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
  return true;
}

MoveOutcome CheckPlaced(const RunFolderParts& parts, const FileToPlace& file) {
  return HoldsRunFile(parts, file.name, file.identity) ? MoveOutcome{} : Stop(MoveStep::kNotPlaced, 0);
}

// Where the file system takes no hard links: the run's file renamed to the
// final name, once its identity is written where a recovery finds it.
MoveOutcome RenameIn(RunFolderParts& parts, const FileToPlace& file) {
  if (const int error = WriteMark(parts, file); error != 0) {
    return Stop(MoveStep::kMark, error);
  }
  if (const int error = RenameWithoutReplacing(parts.files, file.name, parts.destination, file.name); error != 0) {
    return Stop(MoveStep::kMoveIn, error);
  }
  return CheckPlaced(parts, file);
}

// The run's file to a final name that holds nothing: linked, which never
// replaces what another process put there meanwhile (EEXIST).
MoveOutcome MoveIn(RunFolderParts& parts, const FileToPlace& file) {
  if (linkat(parts.files, file.name, parts.destination, file.name, 0) == 0) {
    return CheckPlaced(parts, file);
  }
  if (!LinksRefused(errno)) {
    return Stop(MoveStep::kMoveIn, errno);
  }
  return RenameIn(parts, file);
}

// The run's second name in earlier/, left by an exchange that did not
// happen: the file keeps its name in the files' part.
int Unstage(RunFolderParts& parts, const FileToPlace& file) {
  return unlinkat(parts.earlier, file.name, 0) == 0 || errno == ENOENT ? 0 : errno;
}

// The file the run took aside into earlier/ must be a regular file (a link
// or a folder put at the name in between goes back with the undo); one that
// is not the file looked at before narrows the run's bits further.
MoveOutcome CheckTakenAside(const RunFolderParts& parts, const FileToPlace& file, const struct stat& lookedAt) {
  struct stat aside {};
  if (LookAt(parts.earlier, file.name, aside) != 0 || !S_ISREG(aside.st_mode)) {
    return Stop(MoveStep::kNotRegular, 0);
  }
  if (IsFile(aside, IdentityFromStatus(lookedAt))) {
    return {};
  }
  struct stat own {};
  if (fstat(file.descriptor, &own) != 0 || fchmod(file.descriptor, own.st_mode & KeptMode(aside, file) & 0777) != 0) {
    return Stop(MoveStep::kPermissionBits, errno);
  }
  return {};
}

// Without the exchange: the earlier file renamed aside, then the run's file
// linked (or renamed) in; the final name is empty in between.
MoveOutcome MoveAsideAndIn(RunFolderParts& parts, const FileToPlace& file, const struct stat& lookedAt) {
  if (const int error = RenameWithoutReplacing(parts.destination, file.name, parts.earlier, file.name); error != 0) {
    return error == ENOENT ? MoveIn(parts, file) : Stop(MoveStep::kMoveAside, error);
  }
  const MoveOutcome aside = CheckTakenAside(parts, file, lookedAt);
  return aside.Done() ? MoveIn(parts, file) : aside;
}

// Takes the run's file back from its final name without an exchange: renamed
// into the run's folder under a free name, then checked, so that a file
// another process put there in between is given back, not removed; then
// the earlier file, if any, goes back to the name.
MoveOutcome TakeBack(RunFolderParts& parts, const FileToPlace& file, bool hasOwnName, bool earlierAside) {
  const char* left = earlierAside ? kEarlierFiles : nullptr;
  if (hasOwnName && earlierAside) {
    // Both of the run's free names are taken: its own goes, once placed/
    // says which file the final name holds.
    if (const int error = WriteMark(parts, file); error != 0) {
      return Stop(MoveStep::kMark, error, left);
    }
    if (unlinkat(parts.files, file.name, 0) != 0) {
      return Stop(MoveStep::kRemove, errno, left);
    }
    hasOwnName = false;
  }
  if (hasOwnName) {
    if (const int error = OpenPart(parts.folder, kEarlierFiles, parts.earlier); error != 0) {
      return Stop(MoveStep::kPart, error, left);
    }
  }
  const int folder = hasOwnName ? parts.earlier : parts.files;
  const char* folderName = hasOwnName ? kEarlierFiles : parts.filesName;
  const int taken = RenameWithoutReplacing(parts.destination, file.name, folder, file.name);
  if (taken != 0 && taken != ENOENT) {
    return Stop(MoveStep::kTakeBack, taken, left);
  }
  struct stat back {};
  if (taken == 0 && (LookAt(folder, file.name, back) != 0 || !IsFile(back, file.identity))) {
    // Another process's file: back to its name, the earlier file aside.
    if (const int error = RenameWithoutReplacing(folder, file.name, parts.destination, file.name); error != 0) {
      MoveOutcome outcome = Stop(earlierAside ? MoveStep::kReturnOther : MoveStep::kNone, error, left);
      outcome.displaced = folderName;
      return outcome;
    }
    return earlierAside ? Stop(MoveStep::kOtherAtFinal, 0, left) : MoveOutcome{};
  }
  if (taken == 0 && hasOwnName && unlinkat(parts.earlier, file.name, 0) != 0) {
    return Stop(MoveStep::kRemove, errno, left);
  }
  if (earlierAside) {
    if (const int error = RenameWithoutReplacing(parts.earlier, file.name, parts.destination, file.name); error != 0) {
      return Stop(MoveStep::kPutBack, error, left);
    }
  }
  return {};
}

MoveOutcome Removed(int folder, const char* name) {
  return unlinkat(folder, name, 0) == 0 || errno == ENOENT ? MoveOutcome{} : Stop(MoveStep::kRemove, errno);
}

}  // namespace

void CloseParts(RunFolderParts& parts) {
  for (int* descriptor : {&parts.placed, &parts.earlier, &parts.files, &parts.folder, &parts.destination}) {
    if (*descriptor >= 0) {
      close(*descriptor);
      *descriptor = -1;
    }
  }
}

int MarkFiles(RunFolderParts& parts, const char* mark) {
  if (std::strcmp(parts.filesName, mark) == 0) {
    return 0;
  }
  // The files' own names first: a ready/ that a power loss left without one
  // of them would be finished without it.
  if (fsync(parts.files) != 0) {
    return errno;
  }
  if (renameat(parts.folder, parts.filesName, parts.folder, mark) != 0) {
    return errno;
  }
  parts.filesName = mark;
  return fsync(parts.folder) == 0 ? 0 : errno;
}

bool RunFileIdentity(const RunFolderParts& parts, const char* name, FileIdentity& identity) {
  struct stat own {};
  if (LookAt(parts.files, name, own) == 0) {
    identity = IdentityFromStatus(own);
    return true;
  }
  return ReadMark(parts, name, identity);
}

bool HoldsRunFile(const RunFolderParts& parts, const char* name, const FileIdentity& identity) {
  struct stat atFinal {};
  return LookAt(parts.destination, name, atFinal) == 0 && IsFile(atFinal, identity);
}

MoveOutcome PlaceFile(RunFolderParts& parts, const FileToPlace& file) {
  struct stat atFinal {};
  const int finalLook = LookAt(parts.destination, file.name, atFinal);
  if (finalLook != 0 && finalLook != ENOENT) {
    return Stop(MoveStep::kLookAtFinal, finalLook);
  }
  struct stat aside {};
  const bool anythingAside = LookAt(parts.earlier, file.name, aside) == 0;
  const bool staged = anythingAside && IsFile(aside, file.identity);
  const bool earlierAside = anythingAside && !staged;
  if (finalLook == 0 && IsFile(atFinal, file.identity)) {
    if (const int error = staged ? Unstage(parts, file) : 0; error != 0) {
      return Stop(MoveStep::kRemove, error);
    }
    return {};
  }
  if (finalLook == ENOENT) {
    if (const int error = staged ? Unstage(parts, file) : 0; error != 0) {
      return Stop(MoveStep::kRemove, error);
    }
    return MoveIn(parts, file);
  }
  if (!S_ISREG(atFinal.st_mode)) {
    return Stop(MoveStep::kNotRegular, 0);
  }
  if (earlierAside) {
    // The earlier file is aside already, and another one took its name.
    return Stop(MoveStep::kMoveIn, EEXIST);
  }
  if (fchmod(file.descriptor, KeptMode(atFinal, file)) != 0) {
    return Stop(MoveStep::kPermissionBits, errno);
  }
  if (const int error = OpenPart(parts.folder, kEarlierFiles, parts.earlier); error != 0) {
    return Stop(MoveStep::kPart, error);
  }
  if (!staged && linkat(parts.files, file.name, parts.earlier, file.name, 0) != 0) {
    if (!LinksRefused(errno)) {
      return Stop(MoveStep::kExchange, errno);
    }
    return MoveAsideAndIn(parts, file, atFinal);
  }
  if (renameat2(parts.earlier, file.name, parts.destination, file.name, RENAME_EXCHANGE) != 0) {
    const int error = errno;
    if (error != ENOENT && !ExchangeRefused(error)) {
      return Stop(MoveStep::kExchange, error);
    }
    if (const int unstaged = Unstage(parts, file); unstaged != 0) {
      return Stop(MoveStep::kRemove, unstaged);
    }
    return error == ENOENT ? MoveIn(parts, file) : MoveAsideAndIn(parts, file, atFinal);
  }
  const MoveOutcome exchanged = CheckTakenAside(parts, file, atFinal);
  return exchanged.Done() ? CheckPlaced(parts, file) : exchanged;
}

MoveOutcome PutBackFile(RunFolderParts& parts, const FileToPlace& file) {
  struct stat aside {};
  const bool anythingAside = LookAt(parts.earlier, file.name, aside) == 0;
  const bool earlierAside = anythingAside && !IsFile(aside, file.identity);
  const char* left = earlierAside ? kEarlierFiles : nullptr;
  if (anythingAside && !earlierAside) {
    if (const int error = Unstage(parts, file); error != 0) {
      return Stop(MoveStep::kRemove, error);
    }
  }
  struct stat atFinal {};
  const int finalLook = LookAt(parts.destination, file.name, atFinal);
  if (finalLook != 0 && finalLook != ENOENT) {
    return Stop(MoveStep::kLookAtFinal, finalLook, left);
  }
  if (finalLook != 0 || !IsFile(atFinal, file.identity)) {
    // The run's file is not there: what the name holds stays, and the
    // earlier file goes back only to an empty name.
    if (!earlierAside) {
      return {};
    }
    if (finalLook == 0) {
      return Stop(MoveStep::kOtherAtFinal, 0, left);
    }
    if (const int error = RenameWithoutReplacing(parts.earlier, file.name, parts.destination, file.name); error != 0) {
      return Stop(MoveStep::kPutBack, error, left);
    }
    return {};
  }
  struct stat own {};
  const bool hasOwnName = LookAt(parts.files, file.name, own) == 0 && IsFile(own, file.identity);
  MoveOutcome outcome;
  if (earlierAside && renameat2(parts.earlier, file.name, parts.destination, file.name, RENAME_EXCHANGE) == 0) {
    struct stat back {};
    if (LookAt(parts.earlier, file.name, back) != 0 || !IsFile(back, file.identity)) {
      // Another process put its file at the name in between: the earlier
      // file is back all the same, and that file is where it was.
      outcome.displaced = kEarlierFiles;
    } else if (hasOwnName) {
      outcome = Removed(parts.earlier, file.name);
    } else if (const int error = RenameWithoutReplacing(parts.earlier, file.name, parts.files, file.name); error != 0) {
      outcome = Stop(MoveStep::kRemove, error);
    }
  } else if (earlierAside && !ExchangeRefused(errno)) {
    outcome = Stop(MoveStep::kPutBack, errno, left);
  } else {
    outcome = TakeBack(parts, file, hasOwnName, earlierAside);
  }
  outcome.wasPlaced = true;
  return outcome;
}

MoveOutcome RemoveWhenInPlace(RunFolderParts& parts, const char* name, Removal what) {
  const int folder = what == Removal::kEarlier ? parts.earlier : what == Removal::kMark ? parts.placed : parts.files;
  struct stat entry {};
  if (LookAt(folder, name, entry) == ENOENT) {
    return {};
  }
  FileIdentity identity;
  const bool known = what == Removal::kOwnName ? (identity = IdentityFromStatus(entry), true)
                     : what == Removal::kMark  ? ReadMark(parts, name, identity)
                                               : RunFileIdentity(parts, name, identity);
  if (!known || !HoldsRunFile(parts, name, identity)) {
    return Stop(MoveStep::kNotPlaced, 0, what == Removal::kEarlier ? kEarlierFiles : nullptr);
  }
  return Removed(folder, name);
}

MoveOutcome RemoveWhenBack(RunFolderParts& parts, const char* name, Removal what) {
  const int folder = what == Removal::kEarlier ? parts.earlier : what == Removal::kMark ? parts.placed : parts.files;
  struct stat entry {};
  if (LookAt(folder, name, entry) == ENOENT) {
    return {};
  }
  FileIdentity identity;
  if (what == Removal::kEarlier) {
    // Only the run's own second name goes; an earlier file stays.
    if (!RunFileIdentity(parts, name, identity) || !IsFile(entry, identity)) {
      return Stop(MoveStep::kPutBack, 0, kEarlierFiles);
    }
    return Removed(folder, name);
  }
  const bool known =
      what == Removal::kMark ? ReadMark(parts, name, identity) : (identity = IdentityFromStatus(entry), true);
  if (known && HoldsRunFile(parts, name, identity)) {
    return Stop(MoveStep::kTakeBack, 0);
  }
  return Removed(folder, name);
}

MoveOutcome RemoveParts(RunFolderParts& parts, const char* folderName) {
  for (const char* part : {kEarlierFiles, kPlacedMarks, parts.filesName}) {
    if (unlinkat(parts.folder, part, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return Stop(MoveStep::kRemove, errno);
    }
  }
  if (unlinkat(parts.folder, kFolderList, 0) != 0 && errno != ENOENT) {
    return Stop(MoveStep::kRemove, errno);
  }
  if (unlinkat(parts.destination, folderName, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return Stop(MoveStep::kRemove, errno);
  }
  return {};
}

}  // namespace qumo
