/*
 * Formats driver failures as entries on HDF5's default error stack; the calling callback must
 * still return its own failure value.
 */
#include "hdf/hdf_driver_support.h"

#include <H5Epublic.h>

#include <cerrno>
#include <cstring>

namespace qumo::hdf {

void PushSystemError(const char* function, hid_t major, hid_t minor, const char* what, const char* name,
                     int descriptor, int error) {
  H5Epush2(H5E_DEFAULT, __FILE__, function, __LINE__, H5E_ERR_CLS, major, minor,
           "%s: filename = '%s', file descriptor = %d, errno = %d, error message = '%s'", what, name, descriptor,
           error, std::strerror(error));
  // Pushing the entry may itself change errno, which OpenFileIn reads after a failed open to give
  // the system's reason.
  errno = error;
}

void PushAllocationFailure(const char* function) {
  H5Epush2(H5E_DEFAULT, __FILE__, function, __LINE__, H5E_ERR_CLS, H5E_RESOURCE, H5E_CANTALLOC,
           "unable to allocate file struct");
}

}  // namespace qumo::hdf
