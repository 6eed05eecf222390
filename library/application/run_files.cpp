// The life of a run's files up to their keeping: the claim of the process,
// the creation of the temporary files and the adoption of the files the
// library creates beside them.
#include "application/run_files.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "application/run_files_file.h"
#include "application/standard_error_filter.h"
#include "application/stop_signals.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {
namespace {

// The tag of the temporary names: "<final name>.partial-<random part>".
const char kTemporaryTag[] = "partial";

// The mode a temporary file is created with: that of the file it replaces
// (owner read and write added, so that its writers can open it by name), or
// the usual one under the umask for a new file.
mode_t CreationMode(const std::string& finalPath) {
  struct stat earlier {};
  if (lstat(finalPath.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
    return (earlier.st_mode & 0777) | S_IRUSR | S_IWUSR;
  }
  return 0666;
}

// Copies the earlier file at `path` into `descriptor`; "" when done or when
// there is no earlier file, otherwise the system's reason.
std::string CopyEarlierContent(const std::string& path, int descriptor) {
  const int source = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) {
    return errno == ENOENT ? "" : std::strerror(errno);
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
    for (ssize_t done = 0; done < got && failure.empty();) {
      const ssize_t put = write(descriptor, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) {
        failure = std::strerror(errno);
      }
      done += put > 0 ? put : 0;
    }
    if (!failure.empty()) {
      break;
    }
  }
  close(source);
  return failure;
}

// Why the HDF5 library could not make a file: the system's reason when it
// noted one.
std::string HdfRefusal(const Message& refused) {
  const std::vector<hdf::WriteFailure> failures = hdf::TakeWriteFailures();
  return failures.empty() ? refused.specificMessage : failures.back().reason;
}

}  // namespace

RunFiles::RunFiles(std::string functionName) : functionName_(std::move(functionName)) {
  AssertCondition(ClaimProcessForRun(), functionName_, INVALID_ARGUMENT,
                  "Another run of this process has not ended: runs in one process go one after another.");
  watch_ = std::make_unique<hdf::WriteFailureWatch>();
  // Refused writes from before the run are not the run's.
  hdf::TakeWriteFailures();
  errorFilter_ = std::make_unique<StandardErrorFilter>();
  WatchNewFiles([this](const std::string& path, int descriptor) { AdoptFileBeside(path, descriptor); });
}

RunFiles::~RunFiles() {
  WatchNewFiles(nullptr);
  if (!ended_) {
    for (RunFile& file : files_) {
      if (file.hdf) {
        hdf::AbandonFile(file.hdf);
      }
    }
    RemoveTemporaryFiles();
    // What the run held back goes out while a signal would still write it.
    errorFilter_.reset();
    ReleaseProcessFromRun();
  }
  errorFilter_.reset();
  watch_.reset();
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
  return created;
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
  file.log = !hdf && written.option == "-l";
  file.descriptor = CreateUnpredictableFile(written.path, kTemporaryTag, CreationMode(written.path), file.temporary);
  if (file.descriptor < 0) {
    RefuseCreation(written, std::strerror(errno));
  }
  file.identity = IdentityOf(file.descriptor);
  RemoveOnStopSignal(AT_FDCWD, file.temporary, false);
  const std::string temporary = file.temporary;
  const int descriptor = file.descriptor;
  {
    const std::lock_guard<std::mutex> held(lock_);
    files_.push_back(std::move(file));
  }
  if (!hdf) {
    created.text.push_back(temporary);
    return;
  }
  std::shared_ptr<H5::H5File> handle;
  try {
    handle = hdf::H5OpenFileIn(temporary, descriptor);
    if (stamped) {
      hdf::WriteVersion(handle);
    }
  } catch (const Message& refused) {
    RefuseCreation(written, HdfRefusal(refused));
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
  if (const std::string failure = CopyEarlierContent(written.path, file.descriptor); !failure.empty()) {
    RefuseCreation(written, failure);
  }
  try {
    file.hdf = hdf::H5OpenFileIn(file.temporary, file.descriptor);
    if (stamped) {
      hdf::WriteVersion(file.hdf);
    }
  } catch (const Message& refused) {
    RefuseCreation(written, HdfRefusal(refused));
  }
  return file.hdf;
}

void RunFiles::RefuseCreation(const WrittenPath& file, const std::string& reason) {
  // The files created so far stay open, unnamed: closing one on a full disk
  // can fail and leave the HDF5 library unable to close it again.
  for (RunFile& created : files_) {
    if (created.hdf) {
      hdf::AbandonFile(created.hdf);
    }
  }
  RemoveTemporaryFiles();
  hdf::TakeWriteFailures();
  Raise(functionName_, INVALID_ARGUMENT,
        "The file '" + file.path + "' named by " + file.option +
            " cannot be created under its temporary name beside it: " + reason + ". Nothing was replaced.");
}

void RunFiles::NoteWriteFailure(const std::string& temporary, const std::string& reason) {
  const std::lock_guard<std::mutex> held(lock_);
  for (RunFile& file : files_) {
    if (file.temporary == temporary && file.failure.empty()) {
      file.failure = reason;
    }
  }
}

// A file the library creates beside one of the run's temporary files, named
// after it (the real-time engines' details files follow the details file's
// name): kept beside the final file under the same addition to its name.
void RunFiles::AdoptFileBeside(const std::string& path, int descriptor) {
  const std::lock_guard<std::mutex> held(lock_);
  for (const RunFile& owner : files_) {
    if (path.size() > owner.temporary.size() + 1 && path.compare(0, owner.temporary.size(), owner.temporary) == 0 &&
        path[owner.temporary.size()] == '.') {
      RunFile file;
      file.option = owner.option;
      file.finalPath = owner.finalPath + path.substr(owner.temporary.size());
      file.temporary = path;
      file.descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
      file.identity = IdentityOf(descriptor);
      RemoveOnStopSignal(AT_FDCWD, path, false);
      files_.push_back(std::move(file));
      return;
    }
  }
}

void RunFiles::RemoveTemporaryFiles() {
  const std::lock_guard<std::mutex> held(lock_);
  for (RunFile& file : files_) {
    FileIdentity now;
    // A name that no longer holds the run's file is someone else's.
    if (RegularFileAt(file.temporary, now) && now == file.identity) {
      unlink(file.temporary.c_str());
    }
  }
  files_.clear();
}

}  // namespace qumo
