#include "application/run/unfinished_runs.h"

#include <sys/file.h>

#include <cerrno>
#include <memory>

#include "application/run/folder_entries.h"
#include "application/run/left_run.h"

namespace qumo {
namespace {

// Whether a run still going (or a recovery) holds the folder open as
// `folder`: it locks it for as long as it lasts.
bool InUse(int folder) {
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
    flock(folder, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// The run of `folder`: what it decided and every folder of it that is there.
UnfinishedRun RunOf(const LeftFolder& folder) {
  UnfinishedRun run;
  run.folder = folder.path;
  std::string refusal;
  const std::vector<std::unique_ptr<LeftFolder>> listed = OpenListedFolders(folder, refusal);
  std::vector<const LeftFolder*> there;
  for (const std::unique_ptr<LeftFolder>& other : listed) {
    if (!other->gone) {
      there.push_back(other.get());
      run.runFolders.push_back(other->path);
    }
  }
  run.listed = !there.empty();
  if (!run.listed) {
    there = {&folder};
    run.runFolders = {folder.path};
  }
  const LeftFolder* home = run.listed && !listed.front()->gone ? listed.front().get() : nullptr;
  run.decided = DecisionOf(home, there) != RunDecision::kUndecided;
  return run;
}

}  // namespace

UnfinishedRun FindUnfinishedRun(int destination, const std::string& destinationPath, const std::string& name,
                                const std::string& ownRandomPart) {
  UnfinishedRun undecided;
  for (const std::string& entry : NamesIn(destination)) {
    const std::string random = RandomPartOf(entry);
    if (random.empty() || random == ownRandomPart) {
      continue;
    }
    LeftFolder folder;
    if (!OpenLeftFolder(PathIn(destinationPath, entry), folder).empty() || folder.gone || !folder.Holds(name) ||
        InUse(folder.parts.folder)) {
      continue;
    }
    UnfinishedRun run = RunOf(folder);
    if (run.decided) {
      return run;
    }
    if (undecided.folder.empty() && folder.HoldsInFiles(name)) {
      undecided = std::move(run);
    }
  }
  return undecided;
}

}  // namespace qumo
