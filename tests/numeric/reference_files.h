// The reference files that several numeric tests check against, each read
// once per test run.
#pragma once

#include <armadillo>
#include <string>

#include "support/reference_matrices.h"

namespace qumo::testing {

// numeric/reference/calculus_reference.txt: integrals, derivatives and spectra.
const ReferenceMatrices& CalculusReference();
// numeric/reference/quaternion_reference.txt: quaternion, Euler angle and
// orientation routine results.
const ReferenceMatrices& QuaternionReference();
// The matrix `name` of numeric/reference/fir.txt (filter designs and outputs)
// as a vector.
arma::vec FirReference(const std::string& name);

}  // namespace qumo::testing
