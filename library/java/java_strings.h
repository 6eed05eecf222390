// Text conversion at the Java boundary. Java strings are UTF-16; the library's
// texts are standard UTF-8. The virtual machine's own "modified" UTF-8 writes
// a character outside the Basic Multilingual Plane as two 3-byte surrogates,
// so a path holding one would name another file: the binding converts itself.
#pragma once

#include <string>

namespace qumo::java {

// Standard UTF-8 of a Java string's UTF-16 units. A lone surrogate becomes
// U+FFFD. Throws std::invalid_argument for U+0000, which no library text (a
// file name above all) can carry.
std::string Utf8FromUtf16(const std::u16string& text);

// UTF-16 of the bytes up to the first zero byte. Every ill-formed sequence
// (stray continuation byte, truncated, overlong or surrogate encoding, above
// U+10FFFF) becomes one U+FFFD per maximal ill-formed subpart.
std::u16string Utf16FromUtf8(const std::string& text);

}  // namespace qumo::java
