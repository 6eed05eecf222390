// Opening HDF5 files and the path rules of the qumo::hdf access layer: creation
// of the groups along a path and the tests whether a link or an attribute
// exists. Every other reader and writer of the layer builds on these.
//
// Paths are absolute and "/"-separated; an attribute is named by one string,
// object path + "/" + attribute name. An empty handle, or one whose file is no
// longer open, stands for "no file": the tests answer false and nothing is
// created.
#pragma once

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

// Opens or creates the file at `filePath` with the HDF5 access flag
// `accessFlags` (H5F_ACC_RDONLY, H5F_ACC_RDWR or H5F_ACC_TRUNC). Read-write and
// truncation create a missing file; read-only never does. Never returns an
// empty handle: an empty path, a missing file opened read-only, a file that is
// not HDF5 or a failed open throw INVALID_FILE; unknown flags for a missing
// file throw INVALID_ARGUMENT. A file opened read-only is an input, and an
// input holds all its data itself: one with an external link, or a link of a
// user-defined class, anywhere below its root throws INVALID_FILE naming it.
// A missing file is created new, never through an existing entry or a
// symbolic link (foundation/new_file.h).
std::shared_ptr<H5::H5File> H5OpenFile(const std::string& filePath, unsigned int accessFlags);

// Opens read-write the HDF5 file at `filePath` that `descriptor` holds open
// (a file the caller created, CreateNewFile); an empty one is made an HDF5
// file first. The file the HDF5 library opens by the name must be the one
// `descriptor` holds: one put in its place in between is closed again and
// refused. INVALID_FILE when the file cannot be made or opened or was
// replaced. `descriptor` stays the caller's.
std::shared_ptr<H5::H5File> H5OpenFileIn(const std::string& filePath, int descriptor);

// Opens read-only, as H5OpenFile opens an input, the regular file that
// `descriptor` holds open: the HDF5 library reads it through that open file
// and opens nothing by a name, so what it reads is the file the descriptor
// was opened on even when another one has been put at `filePath` since.
// `filePath` names the file in messages and is the handle's getFileName().
// Throws INVALID_FILE as H5OpenFile does for a file that is not a regular
// file, not HDF5, cannot be opened, or links out of itself. `descriptor`
// stays the caller's.
std::shared_ptr<H5::H5File> H5OpenHeldFile(const std::string& filePath, int descriptor);

// As H5OpenFileIn, for a file of a run, which keeps it only complete:
// opened through the file driver that gives a file up once the system has
// refused one of its writes (hdf_file_driver.h), so that it closes all the
// same, and AbandonFile can discard it. Another open of the same file in
// this process, by the HDF5 library's own driver, is not shared with it.
std::shared_ptr<H5::H5File> H5OpenRunFile(const std::string& filePath, int descriptor);

// As H5OpenFile(filePath, H5F_ACC_RDWR), for a file the library writes and
// nobody reads while it is open (a real-time engine's details): through the
// file driver of a run's files (H5OpenRunFile), so that a write the system
// refuses gives the file up and it closes all the same. A file of the HDF5
// library's own driver whose close failed stays known to that library, whose
// clean-up at the end of the process then crashes on it. An existing file is
// opened as it is; a missing one is created new as H5OpenFile creates it.
std::shared_ptr<H5::H5File> H5OpenWrittenFile(const std::string& filePath);

// Closes the file now and empties the handle (other holders of the same
// handle see it closed). A refused write shows at the flush before the
// close, and a file of a run then closes all the same (H5OpenRunFile). A close
// that fails even so, as a file system that reports a failed write only
// then can make it, leaves the file's handle kept (hdf_write_failures.h)
// instead of closed again by the C++ interface's destructor, which would
// crash.
void CloseFile(std::shared_ptr<H5::H5File>& file);

// Creates every missing group on `location` except its last component (the data
// set or attribute name). Throws INVALID_ARGUMENT for a path that does not
// begin with "/".
void H5CreatePath(std::shared_ptr<H5::H5File> h5File, const std::string& location);

// True when an object exists at the absolute path `location` ("/" always does;
// a trailing slash never matches).
bool H5LinkExists(std::shared_ptr<H5::H5File> h5File, const std::string& location);
// True when the group at `parent` has a member called `name`; false also when
// the group cannot be opened.
bool H5LinkExists(std::shared_ptr<H5::H5File> h5File, const std::string& parent, const std::string& name);

// Removes the group or data set at the absolute path `location`, with
// everything below it; nothing happens when there is none or without a file.
// The root and relative paths throw INVALID_ARGUMENT; a path through a data
// set, H5_EXCEPTION_CAUGHT.
void H5RemoveLink(std::shared_ptr<H5::H5File> h5File, const std::string& location);

// True when the object (root, group or data set) at `objectPath` carries an
// attribute called `attributeName`; false when the object does not exist or
// its header cannot be read. The attribute is looked up by name, so damaged
// attribute messages beside it are never decoded.
bool H5AttributeExists(std::shared_ptr<H5::H5File> h5File, const std::string& objectPath,
                       const std::string& attributeName);

}  // namespace qumo::hdf
