#include "hdf/hdf_write_failures.h"

#include <H5Cpp.h>
#include <sys/stat.h>

#include <mutex>

#include "hdf/hdf_file_driver.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"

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

}  // namespace

void NoteRefusedWrite(const std::string& description) {
  // The file drivers describe a failed system call with "errno = <n>, error
  // message = '<text>'"; a refused write says "file write failed" with the
  // file's name, a refused extension of the file (at a flush or close) does
  // not name it.
  const std::string reason = QuotedPart(description, "error message = '", "'");
  if (description.find("errno = ") == std::string::npos || reason.empty()) {
    return;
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
  const LibraryCall call;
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
