#include "hdf/hdf_restartable.h"

namespace qumo::hdf::internal {
namespace {

// The C++ type that holds `copy`, a type of this layer's own, which it then
// closes.
template <typename Type>
Type Holding(hid_t copy) {
  if (copy < 0) {
    throw H5::DataTypeIException("Predefined", "H5Tcopy failed");
  }
  Type type(copy);  // takes a reference of its own
  H5Tclose(copy);
  return type;
}

}  // namespace

H5::DataType Predefined(hid_t predefined) { return Holding<H5::DataType>(H5Tcopy(predefined)); }

H5::StrType VariableLengthString() {
  const hid_t copy = H5Tcopy(H5T_C_S1);
  if (copy >= 0 && H5Tset_size(copy, H5T_VARIABLE) < 0) {
    H5Tclose(copy);
    throw H5::DataTypeIException("VariableLengthString", "H5Tset_size failed");
  }
  return Holding<H5::StrType>(copy);
}

}  // namespace qumo::hdf::internal
