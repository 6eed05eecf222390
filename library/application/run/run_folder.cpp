#include "application/run/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "application/run/stop_signals.h"
#include "foundation/deferred_signals.h"

namespace qumo {
namespace {

const char kNew[] = "new";
const char kReady[] = "ready";
const char kEarlier[] = "earlier";
constexpr std::size_t kNameKept = 200;

int OpenFolderIn(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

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
  const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return false;
  }
  bool emptied = true;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && unlinkat(folder, name.c_str(), 0) != 0) {
      emptied = false;
    }
  }
  closedir(entries);
  return emptied;
}

void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
  }
}

}  // namespace

std::unique_ptr<RunFolder> RunFolder::Make(const std::string& destination, const std::string& firstName,
                                           const std::string& randomPart, std::string& reason) {
  // A stop signal between the folders' making and their registration would
  // leave them behind.
  const SignalsDeferred untilRegistered;
  std::unique_ptr<RunFolder> made(new RunFolder());
  made->destinationPath_ = destination.empty() ? "." : destination;
  // A file name may take the whole length a name may have; the folder's
  // keeps only as much of it as leaves room for the rest.
  made->name_ = firstName.substr(0, kNameKept) + ".partial-" + randomPart;
  made->destination_ = open(made->destinationPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (made->destination_ < 0 || mkdirat(made->destination_, made->name_.c_str(), 0700) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  made->folder_ = OpenFolderIn(made->destination_, made->name_);
  if (made->folder_ < 0 || !OnlyOurs(made->folder_)) {
    reason = made->folder_ < 0 ? std::strerror(errno)
                               : "the folder '" + made->Path() + "' was replaced by another one as it was made";
    // Removed only while empty: one put in its place stays with what it holds.
    unlinkat(made->destination_, made->name_.c_str(), AT_REMOVEDIR);
    return nullptr;
  }
  if (mkdirat(made->folder_, kNew, 0700) != 0 || (made->files_ = OpenFolderIn(made->folder_, kNew)) < 0) {
    reason = std::strerror(errno);
    unlinkat(made->folder_, kNew, AT_REMOVEDIR);
    unlinkat(made->destination_, made->name_.c_str(), AT_REMOVEDIR);
    return nullptr;
  }
  // Registered once complete: the entries name descriptors that stay open as
  // long as the run holds the process.
  RemoveOnStopSignal(made->destination_, made->name_, true);
  RemoveOnStopSignal(made->folder_, kNew, true);
  // Without /proc, writers reach the files by their full path, which an
  // account that may write the destination could redirect by renaming the
  // run's folder: the README says so.
  struct stat through {};
  made->throughDescriptor_ = stat(("/proc/self/fd/" + std::to_string(made->files_)).c_str(), &through) == 0 &&
                             FileIdentity{through.st_dev, through.st_ino} == IdentityOf(made->files_);
  return made;
}

RunFolder::~RunFolder() {
  CloseIfOpen(earlier_);
  CloseIfOpen(files_);
  CloseIfOpen(folder_);
  CloseIfOpen(destination_);
}

std::string RunFolder::Path() const {
  return (destinationPath_ == "." ? "" : destinationPath_ + (destinationPath_.back() == '/' ? "" : "/")) + name_;
}

std::string RunFolder::PathOf(const std::string& name) const {
  if (throughDescriptor_) {
    return "/proc/self/fd/" + std::to_string(files_) + "/" + name;
  }
  return Path() + "/" + (ready_ ? kReady : kNew) + "/" + name;
}

std::string RunFolder::MarkReady() {
  if (renameat(folder_, kNew, folder_, kReady) != 0 || fsync(folder_) != 0) {
    return std::strerror(errno);
  }
  ready_ = true;
  return "";
}

int RunFolder::Earlier(std::string& reason) {
  if (earlier_ < 0) {
    if (mkdirat(folder_, kEarlier, 0700) != 0 || (earlier_ = OpenFolderIn(folder_, kEarlier)) < 0) {
      reason = std::strerror(errno);
      return -1;
    }
  }
  return earlier_;
}

std::string RunFolder::FlushDestination() const { return fsync(destination_) == 0 ? "" : std::strerror(errno); }

bool RunFolder::Remove(const std::vector<std::string>& names) {
  if (removed_) {
    return true;
  }
  // By the names the run knows first: that needs no new descriptor, which a
  // run refused for having too many open files could not get.
  const auto removeSubfolder = [&](int subfolder, const char* name) {
    for (const std::string& file : names) {
      unlinkat(subfolder, file.c_str(), 0);
    }
    return unlinkat(folder_, name, AT_REMOVEDIR) == 0 ||
           (EmptyFolder(subfolder) && unlinkat(folder_, name, AT_REMOVEDIR) == 0);
  };
  bool removed = removeSubfolder(files_, ready_ ? kReady : kNew);
  if (earlier_ >= 0) {
    removed = removeSubfolder(earlier_, kEarlier) && removed;
  }
  // The run's folder is removed by its name in the destination; one that
  // another account renamed meanwhile stays where it was put.
  removed_ = removed && unlinkat(destination_, name_.c_str(), AT_REMOVEDIR) == 0;
  return removed_;
}

}  // namespace qumo
