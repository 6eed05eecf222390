// Keeps the elements of a list whose validity flag is set; how analysers drop
// rejected steps, segments and bouts.
#pragma once

#include <vector>

#include "foundation/message.h"

namespace qumo {

// Copies of the values whose flag is true, in order. Lists of different
// lengths throw INVALID_ARGUMENT.
template <typename T>
std::vector<T> ExtractValid(const std::vector<T>& v, const std::vector<bool>& valid) {
  AssertCondition(v.size() == valid.size(),
                  "qumo::ExtractValid(const std::vector<T> &v,const std::vector<bool> &valid)", INVALID_ARGUMENT, "");
  std::vector<T> kept;
  kept.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (valid[i]) {
      kept.push_back(v[i]);
    }
  }
  return kept;
}

}  // namespace qumo
