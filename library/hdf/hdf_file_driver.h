// The file driver of the HDF5 files of a run (H5OpenRunFile, hdf_file.h),
// which a run keeps only complete. It does what the HDF5 library's own
// POSIX driver (sec2) does, with one
// difference: a file whose write or extension the system refused (a full
// disk, a file larger than the process may write) is given up at once.
// The refusal is reported as the library's own driver reports it (and noted,
// hdf_write_failures.h), and from then on every write and extension of that
// file is dropped and reported done. After a refused write the library's
// own driver fails every later flush and close of the file; a close that
// fails has already released the file, its descriptor and its memory, but
// leaves the identifier behind, on which a later close (the C++ interface's
// destructors) or the library's clean-up at exit crashes. A file given up
// closes as any other: its descriptor and memory go back, and nothing is
// left for a later close to trip on. Its content is lost either way. The
// HDF5 library shares a file opened twice in one process only between opens
// of one driver: a file of this driver that another open of the process
// asks for by its name with the library's own driver is opened again.
#pragma once

#include <H5Ipublic.h>

namespace qumo::hdf {

// Makes the file access property list `access` open its file through this
// driver.
void UseFileDriver(hid_t access);

// Notes the file `file` (an open file identifier) as one of this driver's,
// when it is: GiveUpFile can then find it without asking the HDF5 library,
// which a file whose close failed would crash.
void NoteFileOpened(hid_t file);

// Gives up the file `file`, whose content is not kept: it is truncated to
// nothing (its space goes back at once), and every later write and
// extension of it is dropped. False when `file` is no file of this driver
// that NoteFileOpened noted, or when its driver has closed it already (a
// close that failed).
bool GiveUpFile(hid_t file);

}  // namespace qumo::hdf
