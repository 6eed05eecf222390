// The matrix library's own failures, thrown by units that test a condition
// before the library would meet it (or where it would not check at all). A
// caller then sees the same exception type and text whichever of the two
// found the fault; the texts are the library's, byte for byte.
#pragma once

#include <stdexcept>
#include <string>

namespace qumo::armadillo_errors {

// A sub-vector whose bounds are reversed or outside the vector.
[[noreturn]] inline void SubvecOutOfBounds() {
  throw std::out_of_range("Col::subvec(): indices out of bounds or incorrectly used");
}

// One element read outside a vector or matrix.
[[noreturn]] inline void IndexOutOfBounds() { throw std::out_of_range("Mat::operator(): index out of bounds"); }

// A range of elements read outside a vector or matrix.
[[noreturn]] inline void IndicesOutOfBounds() {
  throw std::out_of_range("Mat::operator(): indices out of bounds or incorrectly used");
}

// A reduction over an empty object; `operation` is the library's name for it,
// such as "Mat::min", "mean" or "index_min".
[[noreturn]] inline void NoElements(const std::string& operation) {
  throw std::logic_error(operation + "(): object has no elements");
}

}  // namespace qumo::armadillo_errors
