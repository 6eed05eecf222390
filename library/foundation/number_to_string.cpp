#include "foundation/number_to_string.h"

#include <boost/format.hpp>

namespace qumo {

template <typename T>
std::string NumberToString(const std::string& format, T value) {
  return (boost::format(format) % value).str();
}

template std::string NumberToString<int>(const std::string&, int);
template std::string NumberToString<unsigned int>(const std::string&, unsigned int);
template std::string NumberToString<unsigned long long>(const std::string&, unsigned long long);
template std::string NumberToString<double>(const std::string&, double);

}  // namespace qumo
