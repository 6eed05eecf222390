// printf-style formatting of one number.
#include "foundation/number_to_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qumo {
namespace {

TEST(NumberToStringTest, FormatsLikePrintf) {
  // %05d pads to at least five digits: 7 becomes 00007, while the six digits of 123456 are kept
  // whole.
  EXPECT_EQ(NumberToString("Occurrence%05d/", 7), "Occurrence00007/");
  EXPECT_EQ(NumberToString("Occurrence%05d/", 123456), "Occurrence123456/");
  EXPECT_EQ(NumberToString("%u sensors", 3u), "3 sensors");
  // The value is 2 to the power 64 minus 1. It prints in full under %d, so the argument's own type
  // decides how it is read, not the letter in the format.
  EXPECT_EQ(NumberToString("%d", 18446744073709551615ull), "18446744073709551615");
  for (double value : {0.0, 12.345, -0.05, 128.0, 1e-7}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%3.1f", value);
    EXPECT_EQ(NumberToString("%3.1f", value), expected);
  }
}

TEST(NumberToStringTest, FormatWithoutExactlyOneArgumentThrows) {
  // Too few and too many placeholders are both errors: none here, two in the next line.
  EXPECT_ANY_THROW(NumberToString("no argument", 1));
  EXPECT_ANY_THROW(NumberToString("%d and %d", 1));
}

TEST(NumberToStringTest, ShortestTextReadsBackAsTheSameValue) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"},
               {1234567.5, "1234567.5"},
               {25.9921875, "25.9921875"},
               {-1.0, "-1"},
               {1e-300, "1e-300"},
               {1000.0, "1000"},
               {-0.0, "-0"},
               {std::numeric_limits<double>::infinity(), "inf"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShortestNumberText(c.value), c.text);
    // -0.0 compares equal to 0.0, so the sign of the negative zero is checked only by the text
    // comparison above.
    EXPECT_EQ(std::strtod(ShortestNumberText(c.value).c_str(), nullptr), c.value) << c.text;
  }
  // Kept out of the table because NaN is unequal to itself and would fail the read-back
  // comparison.
  EXPECT_EQ(ShortestNumberText(std::nan("")), "nan");
}

}  // namespace
}  // namespace qumo
