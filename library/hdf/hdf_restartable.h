// What the readers and writers of recordings hand the HDF5 C++ interface
// in place of that interface's own constants. Its predefined types
// (H5::PredType) and default property lists (H5::DSetAccPropList::DEFAULT
// and the like, the default arguments of its calls) are identifiers it makes
// once per process: after a host's H5close and H5open they name nothing, or
// whatever the host made since under the same numbers. The C library's
// predefined types, looked up at each call (H5T_NATIVE_DOUBLE, ...), and its
// default lists (H5P_DEFAULT) stay right: every call through the C++
// interface names its property lists and types with these.
#pragma once

#include <H5Cpp.h>

namespace qumo::hdf::internal {

// The C library's default property list (H5P_DEFAULT) as the C++
// interface's list type `List`.
template <typename List>
List Defaults() {
  return List(hid_t{H5P_DEFAULT});
}

// A copy of the C library's predefined type `predefined` (H5T_NATIVE_DOUBLE,
// H5T_STD_U64LE, ...), closed with the returned type.
H5::DataType Predefined(hid_t predefined);

// The C strings of variable length.
H5::StrType VariableLengthString();

}  // namespace qumo::hdf::internal
