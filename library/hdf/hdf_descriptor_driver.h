// An HDF5 file driver that reads a file through a descriptor the caller
// already holds open: the HDF5 library then never opens anything by a name,
// so the file it reads is the one that descriptor was opened on, whatever
// another process has put at the name since. It reads as the library's own
// POSIX driver (sec2) reads, and refuses every write: it serves inputs only.
// For the sources of the qumo::hdf layer (it pulls in the HDF5 C++ headers).
#pragma once

#include <H5Cpp.h>

namespace qumo::hdf::internal {

// File access properties under which opening a file read-only reads the file
// open at `descriptor`, through a duplicate of it that the HDF5 library
// closes with the file; the name given to the opening only names the file
// (in messages, and as the handle's getFileName()). `descriptor` stays the
// caller's. Throws H5::PropListIException when the library refuses them.
H5::FileAccPropList DescriptorAccess(int descriptor);

}  // namespace qumo::hdf::internal
