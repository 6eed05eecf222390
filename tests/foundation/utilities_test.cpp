// Number formatting, file utilities and extraction of valid entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "foundation/extract_valid.h"
#include "foundation/file_utilities.h"
#include "foundation/number_to_string.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

TEST(NumberToStringTest, FormatsLikePrintf) {
  EXPECT_EQ(NumberToString("Occurrence%05d/", 7), "Occurrence00007/");
  // The width 5 is a minimum: 7 is padded to 00007, while the six digits of 123456 are kept whole.
  EXPECT_EQ(NumberToString("Occurrence%05d/", 123456), "Occurrence123456/");
  EXPECT_EQ(NumberToString("%u sensors", 3u), "3 sensors");
  // The argument's own type decides here, not the letter d: 2^64 - 1 read as a signed int would
  // print as -1.
  EXPECT_EQ(NumberToString("%d", 18446744073709551615ull), "18446744073709551615");
  // The C library supplies the expected text, so rounding (12.345 gives 12.3) and values wider
  // than three characters (128.0) must agree with it.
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

TEST(FileUtilitiesTest, StringEndsWith) {
  EXPECT_TRUE(StringEndsWith("recording.h5", ".h5"));
  EXPECT_FALSE(StringEndsWith("recording.H5", ".h5"));
  // The text is shorter than the suffix, so there is no tail of three characters to compare.
  EXPECT_FALSE(StringEndsWith("h5", ".h5"));
  EXPECT_TRUE(StringEndsWith("anything", ""));
  EXPECT_TRUE(StringEndsWith("", ""));
}

TEST(FileUtilitiesTest, FileExists) {
  testing::TempDirectory folder;
  EXPECT_FALSE(FileExists(folder.File("absent")));
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next check.
  std::ofstream(folder.File("present")) << "x";
  EXPECT_TRUE(FileExists(folder.File("present")));
}

TEST(FileUtilitiesTest, GetH5FilenamesKeepsDirectoryOrderOfH5Entries) {
  testing::TempDirectory folder;
  for (const char* name : {"a.h5", "b.txt", "c.h5", "e.H5"}) {
    std::ofstream(folder.File(name)) << "x";
  }
  // A directory, to show that entries are picked by name alone and not by type.
  ASSERT_EQ(mkdir(folder.File("d.h5").c_str(), 0700), 0);

  // The order of directory entries is up to the file system, so the expected list is filtered from
  // this listing instead of being written out.
  const auto all = ListDirectoryContents(folder.path());
  std::vector<std::string> expected;
  for (const auto& name : all) {
    if (name == "a.h5" || name == "c.h5" || name == "d.h5") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(all.size(), 7u);  // five entries plus "." and ".."
  EXPECT_EQ(GetH5Filenames(folder.path()), expected);
  // Guards the comparison above, which would also pass if both lists lacked the same entry.
  EXPECT_EQ(expected.size(), 3u);
}

TEST(FileUtilitiesTest, MissingDirectoryGivesEmptyList) {
  testing::TempDirectory folder;
  EXPECT_TRUE(ListDirectoryContents(folder.File("none")).empty());
  // The path itself ends in .h5 but is a regular file, so it has no entries to list.
  std::ofstream(folder.File("plain.h5")) << "x";
  EXPECT_TRUE(GetH5Filenames(folder.File("plain.h5")).empty());
}

TEST(ExtractValidTest, KeepsFlaggedValuesInOrder) {
  EXPECT_TRUE(ExtractValid(std::vector<int>{}, std::vector<bool>{}).empty());
  EXPECT_EQ(ExtractValid(std::vector<int>{4, 5, 6}, {false, true, true}), (std::vector<int>{5, 6}));
  const std::vector<std::vector<double>> lists{{1.0, 2.0}, {3.0}};
  EXPECT_EQ(ExtractValid(lists, {true, false}), (std::vector<std::vector<double>>{{1.0, 2.0}}));
}

TEST(ExtractValidTest, LengthMismatchThrowsInvalidArgument) {
  try {
    ExtractValid(std::vector<unsigned int>{1, 2, 3}, {true, false});
    // Reached only when nothing was thrown; without it the test would then pass unnoticed.
    FAIL() << "no exception";
  } catch (const Message& thrown) {
    EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
    // The expected text names T literally, although this call uses unsigned int.
    EXPECT_EQ(thrown.origination,
              "qumo::ExtractValid(const std::vector<T> &v,const std::vector<bool> &valid)");
    EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
  }
}

}  // namespace
}  // namespace qumo
