// The seeds a seeded case runs over.
#pragma once

#include <cstdint>
#include <vector>

#include "support/build_variant.h"

namespace qumo::testing {

// Seeds 1..count. Under the sanitizers only seed 1: the other seeds take the
// same code paths through other numbers, at many times the cost there, and
// the normal build runs them all.
inline std::vector<std::uint64_t> Seeds(std::uint64_t count) {
  if (SanitizedBuild()) {
    count = 1;
  }
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t seed = 1; seed <= count; ++seed) {
    seeds.push_back(seed);
  }
  return seeds;
}

}  // namespace qumo::testing
