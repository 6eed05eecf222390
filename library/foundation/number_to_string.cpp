#include "foundation/number_to_string.h"

#include <array>
#include <boost/format.hpp>
#include <charconv>

namespace qumo {

template <typename T>
std::string NumberToString(const std::string& format, T value) {
  return (boost::format(format) % value).str();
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
