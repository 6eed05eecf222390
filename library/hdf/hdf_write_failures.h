// Writes to HDF5 files that the operating system refused (a full disk, a file
// larger than the process may write). A run must not keep a file one of whose
// writes failed, also when the failing call's exception was caught and the run
// went on, and the person running it needs the system's own reason. The HDF5
// library reports every failed call through its error stack; during a run's
// own calls, the handler that stands in place of its automatic printing
// (hdf_library_calls.h) notes each refused write or extension of a file, with
// the file's name when the library gives it, for the run to take.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/new_file.h"

namespace H5 {
class H5File;
}

namespace qumo::hdf {

struct WriteFailure {
  std::string file;       // as the file was opened; empty when the library did not name it
  FileIdentity identity;  // the file it names, when it could be found; zero otherwise
  std::thread::id thread;  // the thread whose call failed
  std::string reason;     // the system's text, such as "No space left on device"
};

// Notes the refused write that the HDF5 library's error stack describes in
// the entry `description` (a write or seek of a file driver that the system
// refused), for the run whose call failed.
void NoteRefusedWrite(const std::string& description);

// Notes a write of the calling thread that failed where the HDF5 library
// saw no refused write (a record its writer could not make), for the run
// that owns the thread, which then keeps none of its files; `reason` says
// what is missing. Nothing is noted when a refused write already is: its
// reason is the one to report.
void NoteUnnamedWriteFailure(const std::string& reason);

// The refused writes noted since they were last taken (the run that noted
// them drops those it did not take when it ends), in the order they
// happened, which are then forgotten.
std::vector<WriteFailure> TakeWriteFailures();
// Those of them for which `belongs` answers true; the others stay.
std::vector<WriteFailure> TakeWriteFailures(const std::function<bool(const WriteFailure&)>& belongs);
// Whether a refused write was noted since they were last taken.
bool AnyWriteFailure();

// Discards `file`, whose content is not kept (a run's file that the run
// keeps none of): its space goes back at once, whatever the HDF5 library
// still writes to it is dropped, and it is closed, for every holder of the
// handle; its descriptor and memory go back once its last open object (a
// data set a caller still holds) is closed. A file not opened as a run's
// (H5OpenRunFile, hdf_file.h) cannot be given up: its handle is kept, as
// KeepFileWhoseCloseFailed keeps one.
void AbandonFile(const std::shared_ptr<H5::H5File>& file);

// Keeps the handle of `file`, whose close failed, alive for the rest of the
// process. A close that fails has released the file, but leaves the HDF5
// library holding its identifier, on which every later close, that of the
// C++ interface's destructor included, crashes. A file of a run does not
// get there: it closes even after a refused write (H5OpenRunFile).
void KeepFileWhoseCloseFailed(const std::shared_ptr<H5::H5File>& file);

}  // namespace qumo::hdf
