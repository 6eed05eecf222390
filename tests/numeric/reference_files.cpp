/*
 * Each function keeps its file's contents in a local static, so loading waits for the first call
 * and tests may ask in any order.
 */
#include "reference_files.h"

namespace qumo::testing {

const ReferenceMatrices& CalculusReference() {
  static const ReferenceMatrices reference("numeric/reference/calculus_reference.txt");
  return reference;
}

const ReferenceMatrices& QuaternionReference() {
  static const ReferenceMatrices reference("numeric/reference/quaternion_reference.txt");
  return reference;
}

arma::vec FirReference(const std::string& name) {
  static const ReferenceMatrices reference("numeric/reference/fir.txt");
  return reference[name];
}

}  // namespace qumo::testing
