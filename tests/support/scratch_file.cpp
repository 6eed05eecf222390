/*
 * Creates or empties the file for writing, then trades that handle for a read-only one.
 */
#include "support/scratch_file.h"

#include "hdf/hdf_file.h"

namespace qumo::testing {

ScratchFile::ScratchFile() : path_(directory_.File("scratch.h5")) { handle_ = hdf::H5OpenFile(path_, H5F_ACC_TRUNC); }

H5::H5File ScratchFile::Reopen() {
  // Copies of handle() must be gone by now: the file closes with its last owner.
  handle_.reset();
  return H5::H5File(path_, H5F_ACC_RDONLY);
}

}  // namespace qumo::testing
