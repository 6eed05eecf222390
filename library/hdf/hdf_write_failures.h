// Writes to HDF5 files that the operating system refused (a full disk, a file
// larger than the process may write). A run must not keep a file one of whose
// writes failed, also when the failing call's exception was caught and the run
// went on, and the person running it needs the system's own reason. The HDF5
// library reports every failed call through its error stack; a handler put in
// place of its automatic printing (which stays off) notes each refused write
// or extension of a file, with the file's name when the library gives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

struct WriteFailure {
  std::string file;    // as the file was opened; empty when the library did not name it
  std::string reason;  // the system's text, such as "No space left on device"
};

// Puts the handler in place of the HDF5 library's automatic error printing,
// which it keeps off; idempotent. Every opening of a file through this layer
// does it, so that nothing written through it escapes.
void WatchWriteFailures();

// The refused writes noted since the process started or since the last
// ForgetWriteFailures, in the order they happened.
std::vector<WriteFailure> WriteFailures();

void ForgetWriteFailures();

// Keeps `file` open, and its handle alive, for the rest of the process. After
// a refused write, closing an HDF5 file fails and leaves the HDF5 library
// holding a file (or data set) it has already released, on which every later
// close, its own clean-up at exit included, crashes.
void AbandonFile(const std::shared_ptr<H5::H5File>& file);

// Whether the HDF5 library's clean-up at exit may crash: a write was refused
// or a close failed since the process started (whatever was forgotten since),
// or a file was abandoned. The process must then end without that clean-up.
bool CleanUpAtExitIsUnsafe();

}  // namespace qumo::hdf
