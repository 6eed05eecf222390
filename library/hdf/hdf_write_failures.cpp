#include "hdf/hdf_write_failures.h"

#include <H5Cpp.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "hdf/hdf_file_driver.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_memory_exhaustion.h"

namespace qumo::hdf {
namespace {

std::mutex& FailuresLock() {
  static std::mutex lock;
  return lock;
}

std::vector<WriteFailure>& NotedFailures() {
  static std::vector<WriteFailure> failures;
  return failures;
}

// The handles KeepFileWhoseCloseFailed keeps.
std::vector<std::shared_ptr<H5::H5File>>& KeptFiles() {
  static std::vector<std::shared_ptr<H5::H5File>> files;
  return files;
}

// The text between `opening` and the quote before `closing` in an entry of the
// HDF5 library's error stack, such as "filename = '" ... "', file descriptor";
// empty when the entry holds no such part.
std::string QuotedPart(const std::string& text, const std::string& opening, const std::string& closing) {
  const auto begin = text.find(opening);
  if (begin == std::string::npos) {
    return "";
  }
  const auto from = begin + opening.size();
  const auto end = text.find(closing, from);
  return end == std::string::npos ? "" : text.substr(from, end - from);
}

// One entry of the error stack, innermost last. The file drivers describe a
// failed system call with "errno = <n>, error message = '<text>'"; a refused
// write says "file write failed" with the file's name, a refused extension of
// the file (at a flush or close) does not name it.
// `allocationFailed` ends up telling whether the innermost entry, the cause,
// is an allocation of the library's own that failed, whichever part of the
// library reports it (property lists, say, report theirs as their own).
herr_t NoteWriteFailure(unsigned /*position*/, const H5E_error2_t* entry, void* allocationFailed) {
  *static_cast<bool*>(allocationFailed) = entry->min_num == H5E_CANTALLOC || entry->min_num == H5E_NOSPACE;
  const bool refusedWrite = entry->min_num == H5E_WRITEERROR || entry->min_num == H5E_SEEKERROR;
  if (!refusedWrite || entry->desc == nullptr) {
    return 0;
  }
  const std::string description = entry->desc;
  const std::string reason = QuotedPart(description, "error message = '", "'");
  if (description.find("errno = ") == std::string::npos || reason.empty()) {
    return 0;
  }
  const std::string file = QuotedPart(description, "filename = '", "', file descriptor");
  // The file itself, found while the name still leads to it: a run's file
  // is named through a descriptor-relative path that another run may reuse.
  FileIdentity identity;
  struct stat status {};
  if (!file.empty() && stat(file.c_str(), &status) == 0) {
    identity = {status.st_dev, status.st_ino};
  }
  const std::lock_guard<std::mutex> held(FailuresLock());
  NotedFailures().push_back({file, identity, std::this_thread::get_id(), reason});
  return 0;
}

// Called by the HDF5 library when one of its calls fails, in place of
// printing the error stack. A call whose cause is an allocation the library
// could not make is noted as memory exhaustion inside the HDF5 library
// (hdf_memory_exhaustion.h), unless the request was one no sound file makes:
// then the call failed for the file.
herr_t NoteWriteFailures(hid_t stack, void* /*unused*/) {
  const bool forTheFile = TakeRequestNoSoundFileMakes();
  bool allocationFailed = false;
  H5Ewalk2(stack, H5E_WALK_DOWNWARD, NoteWriteFailure, &allocationFailed);
  if (allocationFailed && forTheFile) {
    NoteCallFailedForTheFile();
  } else if (allocationFailed) {
    NoteHdfAllocationFailure();
  }
  return 0;
}

}  // namespace

namespace {

// Whether a watch lasts.
std::atomic<bool> watching{false};

// The automatic error handling the HDF5 library starts with (printing its
// error stack), read when this library is loaded, before a caller can have
// set a handling of its own.
H5E_auto2_t StartingHandler() {
  H5E_auto2_t handler = nullptr;
  void* data = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &handler, &data);
  return handler;
}
const H5E_auto2_t startingHandler = StartingHandler();

}  // namespace

WriteFailureWatch::WriteFailureWatch() {
  H5Eget_auto2(H5E_DEFAULT, &earlierHandler_, &earlierData_);
  watching = true;
  H5Eset_auto2(H5E_DEFAULT, NoteWriteFailures, nullptr);
}

WriteFailureWatch::~WriteFailureWatch() {
  watching = false;
  H5Eset_auto2(H5E_DEFAULT, earlierHandler_, earlierData_);
}

void WatchWriteFailures() {
  if (!watching) {
    H5E_auto2_t handler = nullptr;
    void* data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &handler, &data);
    if (handler != startingHandler) {
      return;
    }
  }
  H5Eset_auto2(H5E_DEFAULT, NoteWriteFailures, nullptr);
}

void NoteUnnamedWriteFailure(const std::string& reason) {
  const std::lock_guard<std::mutex> held(FailuresLock());
  if (NotedFailures().empty()) {
    NotedFailures().push_back({"", FileIdentity{}, std::this_thread::get_id(), reason});
  }
}

std::vector<WriteFailure> TakeWriteFailures() {
  const std::lock_guard<std::mutex> held(FailuresLock());
  std::vector<WriteFailure> taken;
  taken.swap(NotedFailures());
  return taken;
}

std::vector<WriteFailure> TakeWriteFailures(const std::function<bool(const WriteFailure&)>& belongs) {
  const std::lock_guard<std::mutex> held(FailuresLock());
  std::vector<WriteFailure> taken;
  std::vector<WriteFailure> left;
  for (WriteFailure& failure : NotedFailures()) {
    (belongs(failure) ? taken : left).push_back(std::move(failure));
  }
  NotedFailures().swap(left);
  return taken;
}

bool AnyWriteFailure() {
  const std::lock_guard<std::mutex> held(FailuresLock());
  return !NotedFailures().empty();
}

void AbandonFile(const std::shared_ptr<H5::H5File>& file) {
  if (!file || !H5::IdComponent::isValid(file->getId())) {
    return;
  }
  if (GiveUpFile(file->getId())) {
    try {
      file->close();
      return;
    } catch (const H5::Exception&) {
    }
  }
  KeepFileWhoseCloseFailed(file);
}

void KeepFileWhoseCloseFailed(const std::shared_ptr<H5::H5File>& file) {
  if (file) {
    const std::lock_guard<std::mutex> held(FailuresLock());
    KeptFiles().push_back(file);
  }
}

}  // namespace qumo::hdf
