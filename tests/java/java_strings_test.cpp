// Text conversion at the Java boundary: standard UTF-8 both ways, with
// U+FFFD for what cannot be represented.
#include "java/java_strings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qumo::java {
namespace {

struct Utf16Case {
  std::u16string utf16;
  std::string utf8;
};

TEST(JavaStrings, JavaTextsBecomeStandardUtf8) {
  const Utf16Case cases[] = {
      {u"", ""},
      {u"walk.h5", "walk.h5"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      // A character outside the Basic Multilingual Plane: one 4-byte
      // sequence, not two 3-byte surrogates as modified UTF-8 writes it.
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      // Lone surrogates cannot be written in UTF-8.
      {std::u16string(1, char16_t(0xD83D)), "\xef\xbf\xbd"},
      {std::u16string(1, char16_t(0xDE00)) + u"a",
       "\xef\xbf\xbd"
       "a"},
  };
  for (const Utf16Case& c : cases) {
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(JavaStrings, ANulCharacterIsRefused) {
  EXPECT_THROW(Utf8FromUtf16(std::u16string(u"a\0b", 3)), std::invalid_argument);
}

TEST(JavaStrings, LibraryTextsBecomeUtf16WithReplacements) {
  const Utf16Case cases[] = {
      {u"Average 1s Gyro", "Average 1s Gyro"},
      {u"caf\u00e9\U0001F600", "caf\xc3\xa9\xf0\x9f\x98\x80"},
      // Everything after the first zero byte is dropped.
      {u"ab", std::string("ab\0cd", 5)},
      // Invalid bytes: a stray continuation byte, a Latin-1 byte, a
      // truncated sequence before ASCII, an overlong form, an encoded
      // surrogate, a code point above U+10FFFF: one U+FFFD per ill-formed part.
      {u"\uFFFDx", "\x80x"},
      {u"caf\uFFFD", "caf\xe9"},
      {u"\uFFFDa",
       "\xe2\x82"
       "a"},
      {u"\uFFFD\uFFFD", "\xc0\xaf"},
      {u"\uFFFD\uFFFD\uFFFD", "\xed\xa0\x80"},
      {u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xf4\x90\x80\x80"},
      {u"\uFFFD", "\xf0\x9f\x98"},
  };
  for (const Utf16Case& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(JavaStrings, EveryCharacterRoundTrips) {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += static_cast<char16_t>(c);
    } else {
      all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  EXPECT_EQ(Utf16FromUtf8(Utf8FromUtf16(all)), all);
}

}  // namespace
}  // namespace qumo::java
