// The HDF5 error stack entries by which this layer's two file drivers
// (hdf_file_driver.h for a run's files, hdf_descriptor_driver.h for inputs)
// report a failure as the library's own POSIX driver (sec2) reports it.
#pragma once

#include <H5Ipublic.h>

namespace qumo::hdf {

// Pushes onto the calling thread's HDF5 error stack the entry of a system
// call that failed with `error` on the file `name` open at `descriptor`, in
// the words the write-failure handler (hdf_write_failures.cpp) and a reader
// of the stack know from the library's own driver: "<what>: filename = '...',
// file descriptor = N, errno = E, error message = '<the system's text>'".
// `function` names the driver's callback. errno is left at `error`.
void PushSystemError(const char* function, hid_t major, hid_t minor, const char* what, const char* name,
                     int descriptor, int error);

// Pushes the entry of a failed allocation of a driver's record, which the
// write-failure handler notes as memory exhaustion.
void PushAllocationFailure(const char* function);

}  // namespace qumo::hdf
