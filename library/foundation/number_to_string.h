// printf-style formatting of one number, used to build group names, log texts
// and message texts. Instantiated for int, unsigned int, unsigned long long and
// double; a format that does not take exactly one argument throws the
// formatting library's exception, and memory exhaustion noted during the
// formatting std::bad_alloc.
#pragma once

#include <string>

namespace qumo {

template <typename T>
std::string NumberToString(const std::string& format, T value);

extern template std::string NumberToString<int>(const std::string&, int);
extern template std::string NumberToString<unsigned int>(const std::string&, unsigned int);
extern template std::string NumberToString<unsigned long long>(const std::string&, unsigned long long);
extern template std::string NumberToString<double>(const std::string&, double);

// The shortest text that reads back as the same double ("0.1", "1e-300",
// "1234567.5", "nan"), so that a message shows a value as it was given.
std::string ShortestNumberText(double value);

}  // namespace qumo
