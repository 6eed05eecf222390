// One 64-bit value per (seed, index), well mixed (the splitmix64 finaliser):
// independent generator seeds for the sensors of one recording, and noise that
// depends only on a sample's index however a recording is cut into pieces.
#pragma once

#include <cstdint>

namespace qumo::testing {

inline std::uint64_t MixedSeed(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (index + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace qumo::testing
