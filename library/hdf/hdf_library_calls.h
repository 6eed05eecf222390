// The HDF5 library's error handling while this library calls it. The HDF5
// library reports every failed call through its error stack and prints it by
// default; this library's calls fail by exception instead (some are expected
// to: the tests whether something exists), and what a failure says matters
// to a run: a write the system refused (hdf_write_failures.h), an allocation
// the HDF5 library could not make (hdf_memory_exhaustion.h). So while a call
// of this library's lasts, a handler of its own, which prints nothing and
// notes those, stands in place of the calling thread's automatic error
// handling (the HDF5 library keeps one per thread); when the outermost call
// ends, the thread's handling is back exactly as it was. A host's own HDF5
// calls, on any thread and between the library's, are handled as the host
// has them handled, and nothing of theirs is noted.
//
//   bool qumo::hdf::H5LinkExists(...) {
//     const LibraryCall call;
//     ... HDF5 calls ...
//   }
#pragma once

namespace qumo::hdf {

class LibraryCall {
 public:
  // `ofRun`: a run's own call (RunFiles, for the whole run on its thread):
  // the refused writes of the calls within it are noted for the run, and
  // those it has not taken when it ends are dropped.
  explicit LibraryCall(bool ofRun = false);
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  bool ofRun_;
};

}  // namespace qumo::hdf
