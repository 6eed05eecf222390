#include "recover_run/run_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>

#include "application/run/folder_entries.h"
#include "application/run/folder_locks.h"
#include "application/run/left_run.h"
#include "application/run/run_folder_steps.h"

namespace qumo {
namespace {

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

// The folder `folder` is in, as it was named ("" for the working folder).
std::string DestinationOf(const LeftFolder& folder) {
  return folder.path.substr(0, folder.path.size() - folder.name.size());
}

// Says what is left in the run's folders after a stop.
void SayWhatIsLeft(const std::vector<LeftFolder*>& folders, std::ostream& err) {
  for (const LeftFolder* folder : folders) {
    for (const char* part : {kNewFiles, kReadyFiles, kUndoFiles, kEarlierFiles, kPlacedMarks}) {
      const int opened = OpenFolderIn(folder->parts.folder, part);
      for (const std::string& name : NamesIn(opened)) {
        err << "  " << folder->path << "/" << part << "/" << name;
        FileIdentity run;
        struct stat entry {};
        if (part == kEarlierFiles && RunFileIdentity(folder->parts, name.c_str(), run) &&
            LookAt(opened, name.c_str(), entry) == 0 && FileIdentity{entry.st_dev, entry.st_ino} == run) {
          err << " (a second name of the run's file)";
        } else if (part == kEarlierFiles) {
          err << " (the earlier file of '" << DestinationOf(*folder) << name << "')";
        }
        err << "\n";
      }
      if (opened >= 0) {
        close(opened);
      }
    }
  }
}

// The run's file `name` of `folder` as the steps need it; `descriptor` is
// opened on it when it is in the files' part (closed by the caller).
FileToPlace ToPlace(const LeftFolder& folder, const std::string& name, int& descriptor) {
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

// The step of `decision` for each name of `folder`; the first that stops.
MoveOutcome RecoverNames(LeftFolder& folder, RunDecision decision, std::string& stoppedAt) {
  for (const std::string& name : folder.names) {
    int descriptor = -1;
    const FileToPlace file = ToPlace(folder, name, descriptor);
    MoveOutcome outcome;
    if (decision == RunDecision::kKeep) {
      if (descriptor >= 0 || HoldsRunFile(folder.parts, file.name, file.identity)) {
        outcome = PlaceFile(folder.parts, file);
      } else {
        // Neither the run's file nor its identity: an earlier file alone.
        outcome = {MoveStep::kNotPlaced, 0, kEarlierFiles};
      }
    } else if (decision == RunDecision::kGoBack) {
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

MoveOutcome RemoveFolder(LeftFolder& folder, RunDecision decision, std::string& stoppedAt) {
  const auto removeWhenDone = decision == RunDecision::kKeep ? RemoveWhenInPlace : RemoveWhenBack;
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

// Whether `folders` holds `folder` already: the same folder (by two
// spellings), or, for one that is not there, the same path.
bool Given(const std::vector<std::unique_ptr<LeftFolder>>& folders, const LeftFolder& folder) {
  return std::any_of(folders.begin(), folders.end(), [&folder](const std::unique_ptr<LeftFolder>& other) {
    if (folder.gone || other->gone) {
      return folder.gone && other->gone &&
             (folder.realPath.empty() ? folder.path == other->path : folder.realPath == other->realPath);
    }
    return folder.identity == other->identity;
  });
}

// The folder of `folders` that is `listed`, or null.
LeftFolder* FolderOf(const std::vector<LeftFolder*>& folders, const LeftFolder& listed) {
  const auto found = std::find_if(folders.begin(), folders.end(),
                                  [&listed](const LeftFolder* folder) { return folder->identity == listed.identity; });
  return found == folders.end() ? nullptr : *found;
}

// Checks `folders` (those given that are there) against the list of the
// run's folders, and finds the one whose mark is the run's decision (null
// when the run left no list, or that folder is gone). "" when they are every
// folder of the run that is there, otherwise the refusal.
std::string CheckAgainstList(const std::vector<LeftFolder*>& folders, LeftFolder*& home) {
  home = nullptr;
  const auto listing =
      std::find_if(folders.begin(), folders.end(), [](const LeftFolder* folder) { return !folder->listed.empty(); });
  if (listing == folders.end()) {
    return "";
  }
  std::string refusal;
  const std::vector<std::unique_ptr<LeftFolder>> listed = OpenListedFolders(**listing, refusal);
  if (listed.empty()) {
    return refusal;
  }
  std::vector<std::string> missing;
  for (const std::unique_ptr<LeftFolder>& folder : listed) {
    LeftFolder* given = folder->gone ? nullptr : FolderOf(folders, *folder);
    if (!folder->gone && given == nullptr) {
      missing.push_back(folder->path);
    }
    if (folder == listed.front()) {
      home = given;
    }
  }
  for (const LeftFolder* folder : folders) {
    if (std::none_of(listed.begin(), listed.end(), [folder](const std::unique_ptr<LeftFolder>& other) {
          return !other->gone && other->identity == folder->identity;
        })) {
      return "'" + folder->path + "' is not one of the folders of the run that '" + (*listing)->path + "' lists";
    }
  }
  if (missing.empty()) {
    return "";
  }
  std::vector<std::string> all;
  for (const LeftFolder* folder : folders) {
    all.push_back(folder->path);
  }
  all.insert(all.end(), missing.begin(), missing.end());
  std::string names;
  for (const std::string& folder : missing) {
    names += (names.empty() ? "'" : ", '") + folder + "'";
  }
  return "the run's folders also include " + names + ", which " + (missing.size() == 1 ? "was" : "were") +
         " not given: give every folder of the run: " + RecoveryCommand(all);
}

// Takes the locks of `folders`, each folder's own first (a run holds its
// own for as long as it lasts), then those of the folders they are in (a run
// holds them while it moves files). "" when held, otherwise the refusal.
std::string Lock(const std::vector<LeftFolder*>& folders, FolderLocks& own, FolderLocks& destinations) {
  std::vector<int> runFolders;
  std::vector<int> destinationFolders;
  for (const LeftFolder* folder : folders) {
    runFolders.push_back(folder->parts.folder);
    destinationFolders.push_back(folder->parts.destination);
  }
  if (const int busy = own.Take(runFolders); busy >= 0) {
    return "a run that has not ended (or another recovery) is using '" + folders[static_cast<std::size_t>(busy)]->path +
           "'";
  }
  if (const int busy = destinations.Take(destinationFolders); busy >= 0) {
    std::string destination = DestinationOf(*folders[static_cast<std::size_t>(busy)]);
    if (destination.size() > 1 && destination.back() == '/') {
      destination.pop_back();
    }
    return "another run (or another recovery) is moving files in the folder '" +
           (destination.empty() ? std::string(".") : destination) + "'";
  }
  return "";
}

// Opens the folders `paths` into `given`, each once: -1 when they may be
// recovered, otherwise the status of the refusal said on `err`.
int OpenGiven(const std::vector<std::string>& paths, std::vector<std::unique_ptr<LeftFolder>>& given,
              std::ostream& err) {
  std::string random;
  for (const std::string& path : paths) {
    auto folder = std::make_unique<LeftFolder>();
    if (const std::string refusal = OpenLeftFolder(path, *folder); !refusal.empty()) {
      err << "qumo-recover-run: " << refusal << ". Nothing was changed.\n";
      return kRecoveryRefused;
    }
    if (!random.empty() && RandomPartOf(folder->name) != random) {
      err << "qumo-recover-run: '" << path << "' is the folder of another run than '" << paths.front()
          << "' (the random parts after .partial- differ): recover one run at a time. Nothing was changed.\n";
      return kRecoveryRefused;
    }
    random = RandomPartOf(folder->name);
    if (folder->hasNew + folder->hasReady + folder->hasUndo > 1) {
      err << "qumo-recover-run: '" << path << "' holds more than one of new/, ready/ and undo/, which no run "
          << "leaves. Nothing was changed.\n";
      return kRecoveryStopped;
    }
    if (!Given(given, *folder)) {
      given.push_back(std::move(folder));
    }
  }
  return -1;
}

// What the recovery did with `folder`.
const char* Done(const LeftFolder& folder, RunDecision decision) {
  if (!folder.hasNew && !folder.hasReady && !folder.hasUndo) {
    return "only its removal was left to do";
  }
  switch (decision) {
    case RunDecision::kGoBack:
      return "went back: the earlier files are under their names again";
    case RunDecision::kKeep:
      return "finished: the run's files are in place";
    case RunDecision::kUndecided:
      break;
  }
  return "dropped: the run had not decided to keep its files";
}

}  // namespace

int RecoverRun(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  if (paths.empty()) {
    err << "qumo-recover-run: name every folder of the run: qumo-recover-run <name>.partial-<random part>...\n";
    return kRecoveryRefused;
  }
  std::vector<std::unique_ptr<LeftFolder>> given;
  if (const int refused = OpenGiven(paths, given, err); refused >= 0) {
    return refused;
  }
  std::vector<LeftFolder*> folders;
  for (const std::unique_ptr<LeftFolder>& folder : given) {
    if (!folder->gone) {
      folders.push_back(folder.get());
    }
  }
  if (folders.empty()) {
    err << "qumo-recover-run: '" << paths.front() << "': " << std::strerror(ENOENT) << ". Nothing was changed.\n";
    return kRecoveryRefused;
  }
  LeftFolder* home = nullptr;
  if (const std::string refusal = CheckAgainstList(folders, home); !refusal.empty()) {
    err << "qumo-recover-run: " << refusal << ". Nothing was changed.\n";
    return kRecoveryRefused;
  }
  // Held until the end: a run that has not ended, or another recovery, waits.
  FolderLocks ownLocks;
  FolderLocks destinationLocks;
  if (const std::string busy = Lock(folders, ownLocks, destinationLocks); !busy.empty()) {
    err << "qumo-recover-run: " << busy << ": let it end first. Nothing was changed.\n";
    return kRunStillGoing;
  }
  const RunDecision decision = DecisionOf(home, std::vector<const LeftFolder*>(folders.begin(), folders.end()));
  const auto stop = [&](const LeftFolder& folder, const std::string& name, const MoveOutcome& outcome) {
    err << "qumo-recover-run: stopped at '" << (name.empty() ? folder.path : DestinationOf(folder) + name)
        << "': " << StepText(outcome) << ". Nothing more was changed; the run's folders hold:\n";
    SayWhatIsLeft(folders, err);
    return kRecoveryStopped;
  };
  // What was decided goes on the disk in every folder before the first step:
  // one that had not followed the decision yet then follows it, and a
  // recovery cut short decides the same from the others should the folder
  // that made the decision be gone.
  const char* mark = decision == RunDecision::kGoBack ? kUndoFiles
                     : decision == RunDecision::kKeep ? kReadyFiles
                                                      : nullptr;
  for (LeftFolder* folder : folders) {
    // A folder without its files' part is one whose removal was cut short.
    const bool hasFiles = folder->hasNew || folder->hasReady || folder->hasUndo;
    if (const int error = mark == nullptr || !hasFiles ? 0 : MarkFiles(folder->parts, mark); error != 0) {
      return stop(*folder, "", {MoveStep::kMarkFolder, error});
    }
  }
  std::string stoppedAt;
  for (LeftFolder* folder : folders) {
    if (const MoveOutcome outcome = RecoverNames(*folder, decision, stoppedAt); !outcome.Done()) {
      return stop(*folder, stoppedAt, outcome);
    }
  }
  for (LeftFolder* folder : folders) {
    if (decision != RunDecision::kUndecided && fsync(folder->parts.destination) != 0) {
      return stop(*folder, "", {MoveStep::kRemove, errno});
    }
  }
  // The folder whose mark is the decision goes last, once the others'
  // removal is on the disk.
  std::stable_partition(folders.begin(), folders.end(), [home](const LeftFolder* folder) { return folder != home; });
  for (LeftFolder* folder : folders) {
    if (const MoveOutcome outcome = RemoveFolder(*folder, decision, stoppedAt); !outcome.Done()) {
      return stop(*folder, stoppedAt, outcome);
    }
    if (folder != home && fsync(folder->parts.destination) != 0) {
      return stop(*folder, "", {MoveStep::kRemove, errno});
    }
  }
  for (const std::unique_ptr<LeftFolder>& folder : given) {
    if (folder->gone) {
      out << folder->path << ": not there: the run or an earlier recovery had removed it.\n";
    } else {
      out << folder->path << ": " << Done(*folder, decision) << "; its folder was removed.\n";
    }
  }
  return kRecovered;
}

}  // namespace qumo
