#include "application/run/run_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>

#include "application/run/run_folder_steps.h"

namespace qumo {
namespace {

constexpr char kRunMark[] = ".partial-";
constexpr std::size_t kRandomLength = 12;

// The random part of a run folder's name, or "" when the name is not one.
std::string RandomPartOf(const std::string& name) {
  const std::size_t at = name.rfind(kRunMark);
  if (at == std::string::npos || at == 0 || name.size() != at + std::strlen(kRunMark) + kRandomLength) {
    return "";
  }
  const std::string random = name.substr(at + std::strlen(kRunMark));
  const bool letters = std::all_of(random.begin(), random.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  return letters ? random : "";
}

int OpenFolderAt(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool Exists(int folder, const char* name) {
  struct stat status {};
  return folder >= 0 && fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in the folder open at `folder` (none when it is not open).
std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int listing = folder < 0 ? -1 : fcntl(folder, F_DUPFD_CLOEXEC, 0);
  // Closed also when memory runs out while the names are copied.
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(listing < 0 ? nullptr : fdopendir(listing), closedir);
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return names;
  }
  // The copy shares its position with `folder`, where an earlier listing
  // may have left it.
  rewinddir(entries.get());
  while (const dirent* entry = readdir(entries.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// One of the run's folders, open.
struct OpenRunFolder {
  std::string path;
  std::string name;
  RunFolderParts parts;
  bool hasNew = false;
  bool hasReady = false;
  bool hasUndo = false;
  // Not there: a recovery cut short, or the run, removed it once its work
  // there was done.
  bool gone = false;
  // Every name in its parts.
  std::vector<std::string> names;

  OpenRunFolder() = default;
  OpenRunFolder(const OpenRunFolder&) = delete;
  OpenRunFolder& operator=(const OpenRunFolder&) = delete;
  ~OpenRunFolder() {
    for (const int descriptor : {parts.placed, parts.earlier, parts.files, parts.folder, parts.destination}) {
      if (descriptor >= 0) {
        close(descriptor);
      }
    }
  }
};

enum class Recovery { kGoBack, kFinish, kDrop };

// What the recovery says about a step that stopped it.
std::string StepText(const MoveOutcome& outcome) {
  const char* what = "";
  switch (outcome.step) {
    case MoveStep::kNone:
      what = "";
      break;
    case MoveStep::kLookAtFinal:
      what = "the final name could not be looked at";
      break;
    case MoveStep::kNotRegular:
      what = "something other than a regular file is at the final name";
      break;
    case MoveStep::kOtherAtFinal:
      what = "another file is at the final name, neither the run's nor the earlier one";
      break;
    case MoveStep::kPart:
      what = "a folder could not be made in the run's folder";
      break;
    case MoveStep::kPermissionBits:
      what = "the run's file could not be given its permission bits";
      break;
    case MoveStep::kExchange:
    case MoveStep::kMoveAside:
      what = "the earlier file could not be moved aside into the run's folder";
      break;
    case MoveStep::kMark:
      what = "the run's file's identity could not be written to the run's folder";
      break;
    case MoveStep::kMoveIn:
      what = outcome.error == EEXIST ? "another file is at the final name" : "the run's file could not be moved in";
      break;
    case MoveStep::kNotPlaced:
      what = "the final name does not hold the run's file";
      break;
    case MoveStep::kPutBack:
      what = "the earlier file could not be put back";
      break;
    case MoveStep::kTakeBack:
      what = "the final name still holds the run's file";
      break;
    case MoveStep::kReturnOther:
      what = "another process's file taken from the final name could not be given back";
      break;
    case MoveStep::kRemove:
      what = "an entry of the run's folder could not be removed";
      break;
    case MoveStep::kMarkFolder:
      what = "the run's folder could not be marked";
      break;
  }
  std::string text = what;
  if (outcome.error != 0 && !(outcome.step == MoveStep::kMoveIn && outcome.error == EEXIST)) {
    text += std::string(": ") + std::strerror(outcome.error);
  }
  return text;
}

// Says what is left in the run's folders after a stop.
void SayWhatIsLeft(const std::vector<OpenRunFolder*>& folders, std::ostream& err) {
  for (const OpenRunFolder* folder : folders) {
    const std::string destination = folder->path.substr(0, folder->path.size() - folder->name.size());
    for (const char* part : {kNewFiles, kReadyFiles, kUndoFiles, kEarlierFiles, kPlacedMarks}) {
      const int opened = OpenFolderAt(folder->parts.folder, part);
      for (const std::string& name : NamesIn(opened)) {
        err << "  " << folder->path << "/" << part << "/" << name;
        FileIdentity run;
        struct stat entry {};
        if (part == kEarlierFiles && RunFileIdentity(folder->parts, name.c_str(), run) &&
            fstatat(opened, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            FileIdentity{entry.st_dev, entry.st_ino} == run) {
          err << " (a second name of the run's file)";
        } else if (part == kEarlierFiles) {
          err << " (the earlier file of '" << destination << name << "')";
        }
        err << "\n";
      }
      if (opened >= 0) {
        close(opened);
      }
    }
  }
}

// Opens the run folder at `path`; "" or why it cannot be recovered.
std::string Open(const std::string& path, OpenRunFolder& folder) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const std::size_t slash = trimmed.rfind('/');
  const std::string destination = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
  folder.path = trimmed;
  folder.name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (RandomPartOf(folder.name).empty()) {
    return "'" + path + "' is not a run's folder (<file name>.partial-<12 letters and digits>)";
  }
  RunFolderParts& parts = folder.parts;
  parts.destination = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parts.destination < 0) {
    return "'" + destination + "': " + std::strerror(errno);
  }
  parts.folder = OpenFolderAt(parts.destination, folder.name.c_str());
  if (parts.folder < 0 && errno == ENOENT) {
    folder.gone = true;
    return "";
  }
  if (parts.folder < 0) {
    return "'" + path + "': " + std::strerror(errno);
  }
  struct stat status {};
  if (fstat(parts.folder, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    return "'" + path + "' is not a folder of a run of this user (mode 0700, owned by this user)";
  }
  folder.hasNew = Exists(parts.folder, kNewFiles);
  folder.hasReady = Exists(parts.folder, kReadyFiles);
  folder.hasUndo = Exists(parts.folder, kUndoFiles);
  parts.filesName = folder.hasUndo ? kUndoFiles : folder.hasReady ? kReadyFiles : kNewFiles;
  parts.files = OpenFolderAt(parts.folder, parts.filesName);
  parts.earlier = OpenFolderAt(parts.folder, kEarlierFiles);
  parts.placed = OpenFolderAt(parts.folder, kPlacedMarks);
  std::set<std::string> names;
  for (const int part : {parts.files, parts.earlier, parts.placed}) {
    for (const std::string& name : NamesIn(part)) {
      names.insert(name);
    }
  }
  folder.names.assign(names.begin(), names.end());
  return "";
}

// The run's file `name` of `folder` as the steps need it; `descriptor` is
// opened on it when it is in the files' part (closed by the caller).
FileToPlace ToPlace(const OpenRunFolder& folder, const std::string& name, int& descriptor) {
  FileToPlace file;
  file.name = name.c_str();
  RunFileIdentity(folder.parts, file.name, file.identity);
  descriptor = openat(folder.parts.files, file.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  file.descriptor = descriptor;
  // The recovery never saw the earlier file the run found at its checks, so
  // it trusts none: the run's file keeps at most the bits the run gave it (a
  // new file's, or the trusted earlier file's once the run had taken them),
  // narrowed by what is at the name.
  struct stat own {};
  if (descriptor >= 0 && fstat(descriptor, &own) == 0) {
    file.widestMode = own.st_mode & 0777;
  }
  return file;
}

// The step of `recovery` for each name of `folder`; the first that stops.
MoveOutcome RecoverNames(OpenRunFolder& folder, Recovery recovery, std::string& stoppedAt) {
  for (const std::string& name : folder.names) {
    int descriptor = -1;
    const FileToPlace file = ToPlace(folder, name, descriptor);
    MoveOutcome outcome;
    if (recovery == Recovery::kFinish) {
      if (descriptor >= 0 || HoldsRunFile(folder.parts, file.name, file.identity)) {
        outcome = PlaceFile(folder.parts, file);
      } else {
        // Neither the run's file nor its identity: an earlier file alone.
        outcome = {MoveStep::kNotPlaced, 0, kEarlierFiles};
      }
    } else if (recovery == Recovery::kGoBack) {
      outcome = PutBackFile(folder.parts, file);
    }
    if (descriptor >= 0) {
      close(descriptor);
    }
    if (!outcome.Done() || outcome.displaced != nullptr) {
      stoppedAt = name;
      return outcome.Done() ? MoveOutcome{MoveStep::kReturnOther, 0} : outcome;
    }
  }
  return {};
}

MoveOutcome RemoveFolder(OpenRunFolder& folder, Recovery recovery, std::string& stoppedAt) {
  const auto removeWhenDone = recovery == Recovery::kFinish ? RemoveWhenInPlace : RemoveWhenBack;
  for (const Removal what : {Removal::kEarlier, Removal::kMark, Removal::kOwnName}) {
    for (const std::string& name : folder.names) {
      if (const MoveOutcome outcome = removeWhenDone(folder.parts, name.c_str(), what); !outcome.Done()) {
        stoppedAt = name;
        return outcome;
      }
    }
  }
  stoppedAt.clear();
  return RemoveParts(folder.parts, folder.name.c_str());
}

}  // namespace

int RecoverRun(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  if (paths.empty()) {
    err << "qumo-recover-run: name every folder of the run: qumo-recover-run <name>.partial-<random part>...\n";
    return kRecoveryRefused;
  }
  std::vector<std::unique_ptr<OpenRunFolder>> opened;
  std::string random;
  for (const std::string& path : paths) {
    opened.push_back(std::make_unique<OpenRunFolder>());
    OpenRunFolder& folder = *opened.back();
    if (const std::string refusal = Open(path, folder); !refusal.empty()) {
      err << "qumo-recover-run: " << refusal << ". Nothing was changed.\n";
      return kRecoveryRefused;
    }
    if (!random.empty() && RandomPartOf(folder.name) != random) {
      err << "qumo-recover-run: '" << path << "' is the folder of another run than '" << paths.front()
          << "' (the random parts after .partial- differ): recover one run at a time. Nothing was changed.\n";
      return kRecoveryRefused;
    }
    random = RandomPartOf(folder.name);
    if (folder.hasNew + folder.hasReady + folder.hasUndo > 1) {
      err << "qumo-recover-run: '" << path << "' holds more than one of new/, ready/ and undo/, which no run "
          << "leaves. Nothing was changed.\n";
      return kRecoveryStopped;
    }
  }
  std::vector<OpenRunFolder*> folders;
  for (const std::unique_ptr<OpenRunFolder>& folder : opened) {
    if (!folder->gone) {
      folders.push_back(folder.get());
    }
  }
  if (folders.empty()) {
    err << "qumo-recover-run: '" << paths.front() << "': " << std::strerror(ENOENT) << ". Nothing was changed.\n";
    return kRecoveryRefused;
  }
  // Held until the end: a run that has not ended, or another recovery, waits.
  for (const OpenRunFolder* folder : folders) {
    if (flock(folder->parts.folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      err << "qumo-recover-run: a run that has not ended (or another recovery) is using '" << folder->path
          << "': let it end first. Nothing was changed.\n";
      return kRunStillGoing;
    }
  }
  Recovery recovery = Recovery::kDrop;
  for (const OpenRunFolder* folder : folders) {
    if (folder->hasUndo) {
      recovery = Recovery::kGoBack;
    } else if (folder->hasReady && recovery == Recovery::kDrop) {
      recovery = Recovery::kFinish;
    }
  }
  const auto stop = [&](const OpenRunFolder& folder, const std::string& name, const MoveOutcome& outcome) {
    const std::string where = folder.path.substr(0, folder.path.size() - folder.name.size()) + name;
    err << "qumo-recover-run: stopped at '" << (name.empty() ? folder.path : where) << "': " << StepText(outcome)
        << ". Nothing more was changed; the run's folders hold:\n";
    SayWhatIsLeft(folders, err);
    return kRecoveryStopped;
  };
  // What is decided goes on the disk in every folder before the first step:
  // a recovery cut short once it removed one of the folders then decides the
  // same from the others (a new/ left beside a removed ready/ would
  // otherwise be dropped, a ready/ beside a removed undo/ finished).
  const char* mark = recovery == Recovery::kGoBack ? kUndoFiles : recovery == Recovery::kFinish ? kReadyFiles : nullptr;
  for (OpenRunFolder* folder : folders) {
    // A folder without its files' part is one whose removal was cut short.
    const bool hasFiles = folder->hasNew || folder->hasReady || folder->hasUndo;
    if (const int error = mark == nullptr || !hasFiles ? 0 : MarkFiles(folder->parts, mark); error != 0) {
      return stop(*folder, "", {MoveStep::kMarkFolder, error});
    }
  }
  std::string stoppedAt;
  for (OpenRunFolder* folder : folders) {
    if (const MoveOutcome outcome = RecoverNames(*folder, recovery, stoppedAt); !outcome.Done()) {
      return stop(*folder, stoppedAt, outcome);
    }
  }
  for (OpenRunFolder* folder : folders) {
    if (recovery != Recovery::kDrop && fsync(folder->parts.destination) != 0) {
      return stop(*folder, "", {MoveStep::kRemove, errno});
    }
  }
  for (OpenRunFolder* folder : folders) {
    if (const MoveOutcome outcome = RemoveFolder(*folder, recovery, stoppedAt); !outcome.Done()) {
      return stop(*folder, stoppedAt, outcome);
    }
  }
  const char* done = recovery == Recovery::kGoBack   ? "went back: the earlier files are under their names again"
                     : recovery == Recovery::kFinish ? "finished: the run's files are in place"
                                                     : "dropped: the run had not finished writing its files";
  for (const std::unique_ptr<OpenRunFolder>& folder : opened) {
    if (folder->gone) {
      out << folder->path << ": not there: the run or an earlier recovery had removed it.\n";
    } else {
      out << folder->path << ": " << done << "; its folder was removed.\n";
    }
  }
  return kRecovered;
}

std::string UnfinishedRunHolding(int destination, const std::string& destinationPath, const std::string& name) {
  for (const std::string& entry : NamesIn(destination)) {
    if (RandomPartOf(entry).empty()) {
      continue;
    }
    const int folder = OpenFolderAt(destination, entry.c_str());
    struct stat status {};
    const bool unfinished = folder >= 0 && fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
                            (Exists(folder, kReadyFiles) || Exists(folder, kUndoFiles));
    bool holds = false;
    for (const char* part : {kReadyFiles, kUndoFiles, kEarlierFiles, kPlacedMarks}) {
      const int opened = unfinished ? OpenFolderAt(folder, part) : -1;
      holds = holds || Exists(opened, name.c_str());
      if (opened >= 0) {
        close(opened);
      }
    }
    if (folder >= 0) {
      close(folder);
    }
    if (holds) {
      return (destinationPath == "." ? "" : destinationPath + (destinationPath.back() == '/' ? "" : "/")) + entry;
    }
  }
  return "";
}

std::string RecoveryCommand(const std::string& folderPath) { return "qumo-recover-run " + Quoted(folderPath); }

}  // namespace qumo
