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
std::shared_ptr<H5::H5File> H5OpenFile(const std::string& filePath, unsigned int accessFlags);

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
