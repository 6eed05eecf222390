// Keeps the elements of a list whose validity flag is set; how analysers drop
// rejected steps, segments and bouts.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/message.h"

namespace qumo {

namespace extract_valid_detail {

template <typename T, typename Take>
std::vector<T> Keep(std::size_t size, const std::vector<bool>& valid, Take take) {
  AssertCondition(size == valid.size(), "qumo::ExtractValid(const std::vector<T> &v,const std::vector<bool> &valid)",
                  INVALID_ARGUMENT, "");
  std::vector<T> kept;
  kept.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (valid[i]) {
      kept.push_back(take(i));
    }
  }
  return kept;
}

}  // namespace extract_valid_detail

// Copies of the values whose flag is true, in order. Lists of different
// lengths throw INVALID_ARGUMENT.
template <typename T>
std::vector<T> ExtractValid(const std::vector<T>& v, const std::vector<bool>& valid) {
  return extract_valid_detail::Keep<T>(v.size(), valid, [&v](std::size_t i) -> T { return v[i]; });
}

// The same, moving the kept values out of `v`: lists whose elements own
// large data (a step's trajectories) are not copied to drop a few.
template <typename T>
std::vector<T> ExtractValid(std::vector<T>&& v, const std::vector<bool>& valid) {
  return extract_valid_detail::Keep<T>(v.size(), valid, [&v](std::size_t i) -> T { return std::move(v[i]); });
}

}  // namespace qumo
