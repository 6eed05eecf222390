#include "hdf/hdf_attributes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "foundation/build_info.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_group.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"

namespace qumo::hdf {

namespace {

// Reads the attribute at `location` converted to `memoryType`.
void ReadScalar(H5::H5File& file, const std::string& location, const H5::DataType& memoryType, void* value) {
  const LibraryCall call;
  std::string objectPath, name;
  internal::SplitPath(location, objectPath, name);
  auto object = internal::OpenObject(file, objectPath);
  object->openAttribute(name).read(memoryType, value);
}

// The object that carries the attribute at `location`, created as a group
// with the groups above it when missing, and the attribute's name.
std::shared_ptr<H5::H5Object> PrepareWrite(const std::shared_ptr<H5::H5File>& h5File, const std::string& location,
                                           std::string& name) {
  std::string objectPath;
  internal::SplitPath(location, objectPath, name);
  return internal::CreateObject(*h5File, objectPath);
}

// The same for the attribute `name` below the open `group`: the group itself
// for a plain name, the object "a" for "a/x".
std::shared_ptr<H5::H5Object> PrepareWrite(const H5GroupHandle& group, const std::string& location, std::string& name) {
  const std::string below = internal::SplitRelative(location, name);
  H5::Group& live = internal::LiveGroup(*group.Get());
  if (below.empty()) {
    // The handle's own group, which the caller's handle keeps open: lent
    // without a copy, which would take and drop a reference in the library.
    return std::shared_ptr<H5::H5Object>(std::shared_ptr<void>(), &live);
  }
  return internal::ObjectBelow(live, below);
}

// A scalar attribute of the value's type; an existing one keeps its stored type.
template <typename Where, typename Value>
void WriteScalar(const Where& where, const std::string& location, hid_t predefined, Value value) {
  const LibraryCall call;
  if (!internal::IsOpen(where)) {
    return;
  }
  const H5::DataType type = internal::Predefined(predefined);
  std::string name;
  const auto object = PrepareWrite(where, location, name);
  if (object->attrExists(name)) {
    object->openAttribute(name).write(type, &value);
  } else {
    object->createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, &value);
  }
}

template <typename Where>
void WriteDouble(const Where& where, const std::string& location, double value) {
  WriteScalar(where, location, H5T_NATIVE_DOUBLE, value);
}

template <typename Where>
void WriteString(const Where& where, const std::string& location, const std::string& value, bool overwrite) {
  const LibraryCall call;
  if (!internal::IsOpen(where)) {
    return;
  }
  std::string name;
  const auto object = PrepareWrite(where, location, name);
  const bool exists = object->attrExists(name);
  if (exists && !overwrite) {
    return;
  }
  if (!exists) {
    const H5::StrType type = internal::VariableLengthString();
    object->createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, value);
    return;
  }
  H5::Attribute attribute = object->openAttribute(name);
  const H5::DataType stored = attribute.getDataType();
  if (stored.getClass() == H5T_STRING && !H5Tis_variable_str(stored.getId())) {
    // A fixed-length string is read from a buffer of the type's full size, so
    // the text is copied into one (cut or padded) rather than handed over as is.
    std::vector<char> buffer(stored.getSize(), '\0');
    std::memcpy(buffer.data(), value.data(), std::min(buffer.size(), value.size()));
    attribute.write(stored, buffer.data());
    return;
  }
  if (stored.getClass() == H5T_STRING) {
    attribute.write(stored, value);
    return;
  }
  // Not a string on file: the library refuses the conversion.
  attribute.write(internal::VariableLengthString(), value);
}

}  // namespace

double ReadH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  if (!internal::IsOpen(h5File)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double value = 0.0;
  ReadScalar(*h5File, location, internal::Predefined(H5T_NATIVE_DOUBLE), &value);
  return value;
}

int ReadH5AttributeInteger(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  if (!internal::IsOpen(h5File)) {
    QUMO_LOG_ERROR << "Invalid file passed in. Returning default value of 0.";
    return 0;
  }
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    int value = 0;
    ReadScalar(*h5File, location, internal::Predefined(H5T_NATIVE_INT), &value);
    return value;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_ERROR << "Caught some type of exception. Debug time.";
    return 0;
  }
}

std::string ReadH5AttributeString(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  static const std::string kFunctionName =
      "qumo::hdf::ReadH5AttributeString(const H5::H5File h5File, const std::string &location)";
  const LibraryCall call;
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!internal::IsOpen(h5File)) {
    return std::string();
  }
  std::string objectPath, name;
  internal::SplitPath(location, objectPath, name);
  auto object = internal::OpenObject(*h5File, objectPath);
  H5::Attribute attribute = object->openAttribute(name);
  std::string value;
  attribute.read(attribute.getDataType(), value);
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
  return value;
}

void WriteH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location, double value) {
  WriteDouble(h5File, location, value);
}

void WriteH5Attribute(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::string& value,
                      bool overwrite) {
  WriteString(h5File, location, value, overwrite);
}

void WriteH5AttributeUnsigned(std::shared_ptr<H5::H5File> h5File, const std::string& location, std::uint32_t value) {
  WriteScalar(h5File, location, H5T_NATIVE_UINT32, value);
}

void WriteH5Attribute(const H5GroupHandle& group, const std::string& name, double value) {
  WriteDouble(group, name, value);
}

void WriteH5Attribute(const H5GroupHandle& group, const std::string& name, const std::string& value, bool overwrite) {
  WriteString(group, name, value, overwrite);
}

void WriteVersion(std::shared_ptr<H5::H5File> h5File) {
  if (!internal::IsOpen(h5File)) {
    return;
  }
  WriteH5Attribute(h5File, "/BuildVersion", build::Identifier(), false);
  WriteH5Attribute(h5File, "/BuildDate", build::Date(), false);
}

}  // namespace qumo::hdf
