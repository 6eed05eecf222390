// The life of a run's files up to their keeping: the claim of the process,
// the run's folders, the creation of its files, the appended log, and the
// adoption of the files the library creates beside them.
#include "application/run/run_files.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "application/run/appended_run_log.h"
#include "application/run/left_run.h"
#include "application/run/run_file.h"
#include "application/run/run_files_claim.h"
#include "application/run/run_folder.h"
#include "application/run/standard_error_filter.h"
#include "application/run/stop_signals.h"
#include "application/run/unfinished_runs.h"
#include "foundation/appended_log.h"
#include "foundation/deferred_signals.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/write_all.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_library_calls.h"
#include "hdf/hdf_memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {

namespace {

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Copies the earlier file `name` of the folder `folder` into `descriptor`;
// "" when done or when there is no earlier file, otherwise the reason.
std::string CopyEarlierContent(int folder, const std::string& name, int descriptor) {
  const int source = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) {
    return errno == ENOENT ? "" : std::strerror(errno);
  }
  struct stat status {};
  if (fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(source);
    return "the earlier file is not a regular file";
  }
  char buffer[1 << 16];
  std::string failure;
  for (;;) {
    const ssize_t got = read(source, buffer, sizeof buffer);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      failure = std::strerror(errno);
      break;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    if (WriteAll(descriptor, std::string_view(buffer, size)) != size) {
      failure = errno != 0 ? std::strerror(errno) : "the file took no more bytes";
      break;
    }
  }
  close(source);
  return failure;
}

// The earlier file `name` of the folder `destination` when it is one whose
// permission bits the run's file may take: this user's regular file with no
// other name (zero identity otherwise), and its bits. Recorded when the run
// makes its own, so that a file put at the name later (by an account that
// may write the folder, or a link it made to another of the user's files) is
// not taken for it.
struct TrustedEarlier {
  FileIdentity identity;
  mode_t bits = 0777;
};
TrustedEarlier TrustedEarlierFile(int destination, const std::string& name) {
  struct stat earlier {};
  if (fstatat(destination, name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(earlier.st_mode) ||
      earlier.st_uid != geteuid() || earlier.st_nlink != 1) {
    return {};
  }
  return {{earlier.st_dev, earlier.st_ino}, earlier.st_mode & 0777};
}

// The widest bits the run's file may keep where it takes no earlier file's
// own: a new file's, no wider than those of the user's earlier file as the
// run found it. An account that may write the folder and takes that file
// away, or puts another at its name, must not get the results kept more
// readable than the user kept the earlier ones.
mode_t WidestMode(mode_t newFileBits, const TrustedEarlier& earlier) { return newFileBits & earlier.bits; }

// Why the HDF5 library could not make the run's file `temporary`: the
// system's reason when it noted one, else the library's, which names the
// file as the user did.
std::string HdfRefusal(const Message& refused, const std::string& temporary, const std::string& finalPath) {
  const std::vector<hdf::WriteFailure> failures =
      hdf::TakeWriteFailures([&temporary](const hdf::WriteFailure& failure) { return failure.file == temporary; });
  if (!failures.empty()) {
    return failures.back().reason;
  }
  std::string reason = refused.specificMessage;
  for (std::size_t at = reason.find(temporary); at != std::string::npos; at = reason.find(temporary, at)) {
    reason.replace(at, temporary.size(), finalPath);
    at += finalPath.size();
  }
  return reason;
}

}  // namespace

RunFiles::RunFiles(std::string functionName)
    : functionName_(std::move(functionName)),
      claim_(std::make_unique<Claim>()),
      thread_(std::this_thread::get_id()),
      randomPart_(UnpredictablePart()) {
  hdf::RefuseIfHdfLibraryUntrusted(functionName_);
  AssertCondition(claim_->Owned(), functionName_, INVALID_ARGUMENT,
                  "Another run of this process has not ended: runs in one process go one after another.");
  callersLog_ = CurrentLogTarget();
  memoryWatch_ = std::make_unique<MemoryExhaustionWatch>();
  exhaustionsBefore_ = MemoryExhaustionCount();
  hdfCall_ = std::make_unique<hdf::LibraryCall>(true);
  errorFilter_ = std::make_unique<StandardErrorFilter>();
  WatchNewFiles(
      [this](const std::string& path, int descriptor, int error) { AdoptFileBeside(path, descriptor, error); });
}

RunFiles::~RunFiles() {
  WatchNewFiles(nullptr);
  if (!ended_) {
    for (RunFile& file : files_) {
      if (file.hdf) {
        hdf::AbandonFile(file.hdf);
      }
    }
    RemoveRunFolders();
    // What the run held back goes out while a signal would still write it.
    errorFilter_.reset();
    claim_->Release();
  }
  RestoreLogTarget(callersLog_);
  errorFilter_.reset();
  hdfCall_.reset();
}

void RunFiles::OpenAppendedLog(const WrittenPath& log) {
  if (log.path.empty()) {
    return;
  }
  appendedLog_ = std::make_unique<AppendedLog>();
  appendedLog_->path = log;
  std::string reason;
  bool missing = false;
  appendedLog_->descriptor = OpenLogForAppending(log.path, false, reason, missing);
  if (appendedLog_->descriptor < 0 && !missing) {
    appendedLog_.reset();
    Raise(functionName_, INVALID_ARGUMENT,
          "The file '" + log.path + "' named by " + log.option + " cannot be written: " + reason +
              ". Nothing was replaced.");
  }
  appendedLog_->identity = IdentityOf(appendedLog_->descriptor);
}

RunFiles::Created RunFiles::Create(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& textFiles,
                                   bool stamped) {
  Created created;
  for (const WrittenPath& file : hdfFiles) {
    CreateOne(file, true, stamped, created);
  }
  for (const WrittenPath& file : textFiles) {
    CreateOne(file, false, stamped, created);
  }
  // Last: nothing after it can refuse the run, which would leave it made.
  CreateAppendedLog();
  return created;
}

void RunFiles::CreateAppendedLog() {
  if (!appendedLog_ || appendedLog_->descriptor >= 0) {
    return;
  }
  std::string reason;
  bool missing = false;
  appendedLog_->descriptor = OpenLogForAppending(appendedLog_->path.path, true, reason, missing);
  if (appendedLog_->descriptor < 0) {
    RefuseCreation(appendedLog_->path, reason);
  }
  appendedLog_->identity = IdentityOf(appendedLog_->descriptor);
}

RunFolder* RunFiles::FolderFor(const WrittenPath& written) {
  const std::string destination = FolderOf(written.path);
  const int opened = open(destination.empty() ? "." : destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const FileIdentity identity = IdentityOf(opened);
  const int error = errno;
  if (opened >= 0) {
    close(opened);
  }
  if (opened < 0) {
    RefuseCreation(written, std::strerror(error));
  }
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    if (folder->DestinationIdentity() == identity) {
      return folder.get();
    }
  }
  std::string reason;
  {
    // Room first: a folder made and then not held would be left behind.
    const std::lock_guard<std::mutex> held(lock_);
    folders_.reserve(folders_.size() + 1);
  }
  std::unique_ptr<RunFolder> made = RunFolder::Make(destination, NameOf(written.path), randomPart_, reason);
  if (!made) {
    RefuseCreation(written, reason);
  }
  const std::lock_guard<std::mutex> held(lock_);
  folders_.push_back(std::move(made));
  return folders_.back().get();
}

void RunFiles::CreateOne(const WrittenPath& written, bool hdf, bool stamped, Created& created) {
  errorFilter_->Hold();
  if (written.path.empty()) {
    if (hdf) {
      created.hdf.push_back(nullptr);
    } else {
      created.text.emplace_back();
    }
    return;
  }
  RunFile file;
  file.option = written.option;
  file.finalPath = written.path;
  file.folder = FolderFor(written);
  file.name = NameOf(written.path);
  file.log = !hdf && written.option == "-l";
  // A run that a KILL stopped once it had decided what to do with these
  // names: finishing or undoing it later would put its files over this
  // run's. One stopped before it decided is only named.
  if (const UnfinishedRun unfinished =
          FindUnfinishedRun(file.folder->Destination(), file.folder->DestinationPath(), file.name, randomPart_);
      unfinished.decided) {
    RefuseRun("The file '" + written.path + "' named by " + written.option + " is also a file of a run that " +
              "did not end, whose folder '" + unfinished.folder +
              "' holds it. Finish or undo that run first: " + RecoveryCommand(unfinished.runFolders) +
              (unfinished.listed ? "" : " (with its folders in other folders, ending in the same random part)") +
              ". Nothing was replaced.");
  } else if (!unfinished.folder.empty()) {
    NoteLeftFolder("The folder '" + unfinished.folder + "' is left from a run that was stopped before it decided " +
                   "to keep its files; it does not stop this run, and " + RecoveryCommand(unfinished.runFolders) +
                   " removes what that run left.");
  }
  const TrustedEarlier earlier = TrustedEarlierFile(file.folder->Destination(), file.name);
  file.earlierAtStart = earlier.identity;
  // Out of every other account's reach in the run's folder, so it gets the
  // mode of a new file under the umask; the mode it keeps is chosen when it
  // is moved into place.
  {
    const SignalsDeferred untilRegistered;
    file.descriptor =
        openat(file.folder->Files(), file.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.descriptor < 0) {
      RefuseCreation(written, std::strerror(errno));
    }
    RemoveOnStopSignal(file.folder->Files(), file.name, false);
  }
  struct stat status {};
  fstat(file.descriptor, &status);
  file.newFileMode = WidestMode(status.st_mode & 0777, earlier);
  file.identity = {status.st_dev, status.st_ino};
  file.temporary = file.folder->PathOf(file.name);
  const std::string temporary = file.temporary;
  const int descriptor = file.descriptor;
  {
    const std::lock_guard<std::mutex> held(lock_);
    file.folder->AddName(file.name);
    files_.push_back(std::move(file));
  }
  if (!hdf) {
    created.text.push_back(temporary);
    return;
  }
  std::shared_ptr<H5::H5File> handle;
  try {
    handle = hdf::H5OpenRunFile(temporary, descriptor);
    if (stamped) {
      hdf::WriteVersion(handle);
    }
  } catch (const Message& refused) {
    RefuseCreation(written, HdfRefusal(refused, temporary, written.path));
  }
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.back().hdf = handle;
  }
  created.hdf.push_back(handle);
}

std::shared_ptr<H5::H5File> RunFiles::CreateContinuation(const WrittenPath& written, bool stamped) {
  Created created;
  CreateOne({written.option, written.path}, false, false, created);
  RunFile& file = files_.back();
  if (const std::string failure = CopyEarlierContent(file.folder->Destination(), file.name, file.descriptor);
      !failure.empty()) {
    RefuseCreation(written, failure);
  }
  try {
    file.hdf = hdf::H5OpenRunFile(file.temporary, file.descriptor);
    if (stamped) {
      hdf::WriteVersion(file.hdf);
    }
  } catch (const Message& refused) {
    RefuseCreation(written, HdfRefusal(refused, file.temporary, written.path));
  }
  return file.hdf;
}

void RunFiles::LogTo(const std::string& log, const std::string& logLevel) {
  PointLogging(log, logLevel);
  logging_ = true;
  SayLeftFolders();
}

void RunFiles::PointLogging(const std::string& log, const std::string& logLevel) {
  if (log.empty()) {
    InitializeLogging("", logLevel);
    return;
  }
  if (appendedLog_ && appendedLog_->path.path == log) {
    LogToOpenFile(appendedLog_->descriptor, log, logLevel);
    return;
  }
  for (const RunFile& file : files_) {
    if (file.log && file.finalPath == log) {
      LogToOpenFile(file.descriptor, file.temporary, logLevel);
      return;
    }
  }
  Raise(functionName_, INVALID_ARGUMENT, "The log '" + log + "' is none of the run's files.");
}

void RunFiles::NoteLeftFolder(const std::string& note) {
  if (std::find(leftFolderNotes_.begin(), leftFolderNotes_.end(), note) != leftFolderNotes_.end()) {
    return;
  }
  leftFolderNotes_.push_back(note);
  if (logging_) {
    SayLeftFolders();
  }
}

void RunFiles::SayLeftFolders() {
  for (; notesSaid_ < leftFolderNotes_.size(); ++notesSaid_) {
    std::cerr << "Warning: " << leftFolderNotes_[notesSaid_] << std::endl;
    QUMO_LOG_WARNING << leftFolderNotes_[notesSaid_];
  }
}

void RunFiles::RefuseCreation(const WrittenPath& file, const std::string& reason) {
  RefuseRun("The file '" + file.path + "' named by " + file.option +
            " cannot be created in the run's folder beside it: " + reason + ". Nothing was replaced.");
}

void RunFiles::RefuseRun(const std::string& text) {
  // The files created so far stay open, unnamed: closing one on a full disk
  // can fail and leave the HDF5 library unable to close it again.
  for (RunFile& created : files_) {
    if (created.hdf) {
      hdf::AbandonFile(created.hdf);
    }
  }
  RemoveRunFolders();
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.clear();
    // Open until the run ends: the stop-signal list names their descriptors.
    for (std::unique_ptr<RunFolder>& folder : folders_) {
      removedFolders_.push_back(std::move(folder));
    }
    folders_.clear();
  }
  Raise(functionName_, INVALID_ARGUMENT, text);
}

void RunFiles::NoteWriteFailure(const std::string& temporary, const std::string& reason) {
  const std::lock_guard<std::mutex> held(lock_);
  for (RunFile& file : files_) {
    if (file.temporary == temporary && file.failure.empty()) {
      file.failure = reason;
    }
  }
}

// A file the library creates beside one of the run's files, named after it
// (the real-time engines' details files follow the details file's name):
// kept beside the final file under the same addition to its name. One that
// could not be created fails the file it belongs with.
void RunFiles::AdoptFileBeside(const std::string& path, int descriptor, int error) {
  const std::lock_guard<std::mutex> held(lock_);
  for (RunFile& owner : files_) {
    if (path.size() <= owner.temporary.size() + 1 || path.compare(0, owner.temporary.size(), owner.temporary) != 0 ||
        path[owner.temporary.size()] != '.') {
      continue;
    }
    const std::string addition = path.substr(owner.temporary.size());
    if (descriptor < 0) {
      if (owner.failure.empty()) {
        owner.failure = "the file '" + owner.finalPath + addition + "' beside it could not be created: " +
                        std::strerror(error);
      }
      return;
    }
    const std::string name = owner.name + addition;
    RemoveOnStopSignal(owner.folder->Files(), name, false);
    owner.folder->AddName(name);
    // The run keeps the file open until it ends; one it cannot hold (a limit
    // on open files) fails the file it belongs with, for that reason.
    const int held = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
      if (owner.failure.empty()) {
        owner.failure = "the file '" + owner.finalPath + addition + "' beside it could not be kept open: " +
                        std::strerror(errno);
      }
      return;
    }
    RunFile file;
    file.option = owner.option;
    file.finalPath = owner.finalPath + addition;
    file.folder = owner.folder;
    file.name = name;
    file.temporary = path;
    file.descriptor = held;
    struct stat status {};
    fstat(descriptor, &status);
    file.identity = {status.st_dev, status.st_ino};
    const TrustedEarlier earlier = TrustedEarlierFile(file.folder->Destination(), file.name);
    file.newFileMode = WidestMode(status.st_mode & 0777, earlier);
    file.earlierAtStart = earlier.identity;
    files_.push_back(std::move(file));
    return;
  }
}

void RunFiles::RemoveRunFolders() {
  const std::lock_guard<std::mutex> held(lock_);
  for (const std::unique_ptr<RunFolder>& folder : folders_) {
    folder->Remove(false);
  }
}

}  // namespace qumo
