// File name tests and directory listings.
#include "foundation/file_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_directory.h"

namespace qumo {
namespace {

TEST(FileUtilitiesTest, StringEndsWith) {
  EXPECT_TRUE(StringEndsWith("recording.h5", ".h5"));
  EXPECT_FALSE(StringEndsWith("recording.H5", ".h5"));
  EXPECT_FALSE(StringEndsWith("h5", ".h5"));
  EXPECT_TRUE(StringEndsWith("anything", ""));
  EXPECT_TRUE(StringEndsWith("", ""));
}

TEST(FileUtilitiesTest, FileExists) {
  testing::TempDirectory folder;
  EXPECT_FALSE(FileExists(folder.File("absent")));
  std::ofstream(folder.File("present")) << "x";
  EXPECT_TRUE(FileExists(folder.File("present")));
}

TEST(FileUtilitiesTest, GetH5FilenamesKeepsDirectoryOrderOfH5Entries) {
  testing::TempDirectory folder;
  for (const char* name : {"a.h5", "b.txt", "c.h5", "e.H5"}) {
    std::ofstream(folder.File(name)) << "x";
  }
  ASSERT_EQ(mkdir(folder.File("d.h5").c_str(), 0700), 0);

  const auto all = ListDirectoryContents(folder.path());
  std::vector<std::string> expected;
  for (const auto& name : all) {
    if (name == "a.h5" || name == "c.h5" || name == "d.h5") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(all.size(), 7u);  // five entries plus "." and ".."
  EXPECT_EQ(GetH5Filenames(folder.path()), expected);
  EXPECT_EQ(expected.size(), 3u);
}

TEST(FileUtilitiesTest, MissingDirectoryGivesEmptyList) {
  testing::TempDirectory folder;
  EXPECT_TRUE(ListDirectoryContents(folder.File("none")).empty());
  std::ofstream(folder.File("plain.h5")) << "x";
  EXPECT_TRUE(GetH5Filenames(folder.File("plain.h5")).empty());
}

}  // namespace
}  // namespace qumo
