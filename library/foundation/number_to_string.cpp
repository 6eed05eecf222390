#include "foundation/number_to_string.h"

#include <array>
#include <boost/format.hpp>
#include <charconv>
#include <cstdint>

#include "foundation/memory_exhaustion.h"

namespace qumo {

template <typename T>
std::string NumberToString(const std::string& format, T value) {
  // The formatting library's stream takes an allocation failure for a
  // failed write and gives the text as far as it got: a group name cut
  // short. During a run the failure is noted (foundation/memory_exhaustion.h)
  // and thrown here instead.
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  std::string text = (boost::format(format) % value).str();
  ThrowIfExhaustedSince(exhaustionBefore);
  return text;
}

template std::string NumberToString<int>(const std::string&, int);
template std::string NumberToString<unsigned int>(const std::string&, unsigned int);
template std::string NumberToString<unsigned long long>(const std::string&, unsigned long long);
template std::string NumberToString<double>(const std::string&, double);

std::string ShortestNumberText(double value) {
  std::array<char, 32> text{};
  const std::to_chars_result end = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), end.ptr);
}

}  // namespace qumo
