#include "hdf/hdf_library_calls.h"

#include <H5Epublic.h>

#include "hdf/hdf_memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"

namespace qumo::hdf {
namespace {

// The library's calls on this thread, and the automatic error handling the
// thread had before the outermost.
struct ThreadsCalls {
  int depth = 0;
  bool ofRun = false;
  H5E_auto2_t earlierHandler = nullptr;
  void* earlierData = nullptr;
};
thread_local ThreadsCalls calls;

// What the entries of a failed call's error stack say, innermost last.
struct Failure {
  bool allocationFailed = false;
};

// One entry: `allocationFailed` ends up telling whether the innermost entry,
// the cause, is an allocation of the library's own that failed, whichever
// part of the library reports it (property lists, say, report theirs as
// their own). A refused write is noted for the run whose call it is.
herr_t JudgeEntry(unsigned /*position*/, const H5E_error2_t* entry, void* judged) {
  static_cast<Failure*>(judged)->allocationFailed = entry->min_num == H5E_CANTALLOC || entry->min_num == H5E_NOSPACE;
  if (calls.ofRun && (entry->min_num == H5E_WRITEERROR || entry->min_num == H5E_SEEKERROR) && entry->desc != nullptr) {
    NoteRefusedWrite(entry->desc);
  }
  return 0;
}

// Called by the HDF5 library when one of this library's calls fails, in
// place of printing the error stack. A call whose cause is an allocation the
// HDF5 library could not make is memory exhaustion inside it, unless the
// request was one no sound file makes: then the call failed for the file.
herr_t JudgeFailedCall(hid_t stack, void* /*unused*/) {
  const bool forTheFile = TakeRequestNoSoundFileMakes();
  Failure failure;
  H5Ewalk2(stack, H5E_WALK_DOWNWARD, JudgeEntry, &failure);
  if (failure.allocationFailed && forTheFile) {
    NoteCallFailedForTheFile();
  } else if (failure.allocationFailed) {
    NoteHdfAllocationFailure();
  }
  return 0;
}

}  // namespace

LibraryCall::LibraryCall(bool ofRun) : ofRun_(ofRun) {
  if (calls.depth++ == 0) {
    H5Eget_auto2(H5E_DEFAULT, &calls.earlierHandler, &calls.earlierData);
    H5Eset_auto2(H5E_DEFAULT, JudgeFailedCall, nullptr);
  }
  calls.ofRun = calls.ofRun || ofRun_;
}

LibraryCall::~LibraryCall() {
  if (ofRun_) {
    calls.ofRun = false;
    TakeWriteFailures();
  }
  if (--calls.depth == 0) {
    H5Eset_auto2(H5E_DEFAULT, calls.earlierHandler, calls.earlierData);
  }
}

}  // namespace qumo::hdf
