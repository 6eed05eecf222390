/*
 * Converts text between UTF-16 and UTF-8 by decoding one code point at a time and appending it in
 * the other form. Ill-formed input does not stop either direction: it is replaced by U+FFFD and
 * decoding goes on behind it. A zero character is refused on the way to UTF-8 and ends the text on
 * the way back.
 */
#include "java/java_strings.h"

#include <stdexcept>

namespace qumo::java {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate; the callers see to that. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after the subtraction are split in two halves. U+1F600 leaves 0xF600, whose
    // upper part 0x3D gives D83D and whose lower part 0x200 gives DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit == 0) {
      throw std::invalid_argument("string holds the character U+0000");
    }
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The reverse of the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of `i` then skips the low half.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one UTF-16 unit: four bytes make at most a
  // surrogate pair.
  out.reserve(text.size());
  const std::size_t end = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
  std::size_t i = 0;
  while (i < end) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which excludes
    // overlong forms, surrogates and code points above U+10FFFF).
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t next = i + 1;
    // A byte that cannot lead a sequence leaves `length` at 0. The loop is then skipped, and that
    // single byte is replaced.
    bool complete = length > 0;
    for (int k = 1; k < length && complete; ++k) {
      const unsigned char byte = next < end ? static_cast<unsigned char>(text[next]) : 0;
      const bool inRange = next < end && (k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF));
      if (!inRange) {
        complete = false;
        break;
      }
      c = (c << 6) | (byte & 0x3F);
      ++next;
    }
    // An ill-formed subpart (the lead and the continuation bytes accepted so
    // far) is replaced as one character.
    AppendUtf16(out, complete ? c : kReplacement);
    // `next` stands on the first byte not accepted, which is read again as a possible lead. E2 82
    // 41 thus gives U+FFFD followed by "A", and the letter is not swallowed.
    i = next;
  }
  return out;
}

}  // namespace qumo::java
