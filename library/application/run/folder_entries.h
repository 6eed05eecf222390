// The entries of a folder reached through a descriptor, the way a run's
// folders are looked at (run_folder.h), moved through (run_folder_steps.h)
// and read by a later run or a recovery (left_run.h): never through a link,
// never by the folder's path again.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qumo {

// Opens the folder `name` of the folder open as `parent`, not through a
// link: its descriptor (closed on exec), or -1 with errno set.
int OpenFolderIn(int parent, const char* name);

// 0 when `name` of the folder open as `folder` is there (`status` then
// holds it; a link is not followed), otherwise the errno (ENOENT: nothing
// there, also when `folder` is -1).
int LookAt(int folder, const char* name, struct stat& status);

// Calls `visit` with the name of each entry of the folder open as `folder`
// ("." and ".." left out), from its first entry on. False when it cannot be
// listed (no descriptor left, or `folder` is -1). Allocates nothing of its
// own, so that the end of a run whose memory ran out can use it.
template <typename Visit>
bool VisitNames(int folder, Visit&& visit) {
  const int listing = folder < 0 ? -1 : fcntl(folder, F_DUPFD_CLOEXEC, 0);
  // Closed also when `visit` throws (memory out while a name is copied).
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(listing < 0 ? nullptr : fdopendir(listing), closedir);
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return false;
  }
  // The copy shares its position with `folder`, where an earlier listing
  // may have left it.
  rewinddir(entries.get());
  while (const dirent* entry = readdir(entries.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      visit(entry->d_name);
    }
  }
  return true;
}

// The names in the folder open as `folder`, sorted (none when it cannot be
// listed).
std::vector<std::string> NamesIn(int folder);

// The path of `name` in the folder whose path is `folder` ("." for the
// working folder, whose entries are named alone).
std::string PathIn(const std::string& folder, const std::string& name);

// The real path (no link in it) of the folder open as `folder`, named
// `path`: as the system names what the descriptor holds (/proc), else as
// realpath finds `path`; "" with errno set when neither can.
std::string RealPathOf(int folder, const std::string& path);

}  // namespace qumo
