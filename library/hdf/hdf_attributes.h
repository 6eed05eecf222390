// Typed HDF5 attributes: the scalars of the system (run status, metric values,
// processing durations, recording metadata, message counts, the build stamp).
// `location` names object and attribute in one string, e.g. "/A/B/x" is the
// attribute x of the group or data set /A/B and "/x" the root attribute x.
//
// Failures of the HDF5 library reach the caller unchanged, except in
// ReadH5AttributeInteger, which answers 0 for anything it cannot read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

class H5GroupHandle;

// The attribute converted to double; quiet NaN for an empty handle.
double ReadH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location);
// The attribute converted to int; 0 for an empty handle and for any failure.
int ReadH5AttributeInteger(std::shared_ptr<H5::H5File> h5File, const std::string& location);
// A fixed- or variable-length string attribute; "" for an empty handle.
std::string ReadH5AttributeString(std::shared_ptr<H5::H5File> h5File, const std::string& location);

// Writes a scalar double attribute, creating the groups on the way; an existing
// attribute keeps its stored type and gets the converted value.
void WriteH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location, double value);
// Writes a scalar variable-length string attribute, creating the groups on the
// way. An existing attribute is rewritten only when `overwrite` is true.
void WriteH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::string& value,
                      bool overwrite);
// Writes a scalar 32-bit unsigned attribute in the same way as the double.
void WriteH5AttributeUnsigned(std::shared_ptr<H5::H5File> h5File, const std::string& location, std::uint32_t value);

// The same attributes `name` of an open group (hdf_group.h), or of the group
// or data set "a" below it for "a/x": what the writers above store at the
// group's path + "/" + name, without looking the group up again. Nothing is
// written through a handle that is not open.
void WriteH5Attribute(const H5GroupHandle& group, const std::string& name, double value);
void WriteH5Attribute(const H5GroupHandle& group, const std::string& name, const std::string& value, bool overwrite);

// Stamps the root with "BuildVersion" and "BuildDate" of this build of the
// library, unless the file already carries them.
void WriteVersion(std::shared_ptr<H5::H5File> h5File);

}  // namespace qumo::hdf
