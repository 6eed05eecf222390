// printf-style formatting of one number.
#include "foundation/number_to_string.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qumo {
namespace {

TEST(NumberToStringTest, FormatsLikePrintf) {
  EXPECT_EQ(NumberToString("Occurrence%05d/", 7), "Occurrence00007/");
  EXPECT_EQ(NumberToString("Occurrence%05d/", 123456), "Occurrence123456/");
  EXPECT_EQ(NumberToString("%u sensors", 3u), "3 sensors");
  EXPECT_EQ(NumberToString("%d", 18446744073709551615ull), "18446744073709551615");
  for (double value : {0.0, 12.345, -0.05, 128.0, 1e-7}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%3.1f", value);
    EXPECT_EQ(NumberToString("%3.1f", value), expected);
  }
}

TEST(NumberToStringTest, FormatWithoutExactlyOneArgumentThrows) {
  EXPECT_ANY_THROW(NumberToString("no argument", 1));
  EXPECT_ANY_THROW(NumberToString("%d and %d", 1));
}

}  // namespace
}  // namespace qumo
