// File name tests and directory listings.
#include "foundation/file_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_directory.h"

namespace qumo {
namespace {

// The comparison is case-sensitive, a text shorter than the ending does not match, and an empty
// ending matches any text.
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
  // Only regular files are input files; the others are found by AnythingAt.
  ASSERT_EQ(mkdir(folder.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink(folder.File("present").c_str(), folder.File("link").c_str()), 0);
  // FileExists follows links, so a link counts only if its target is a regular file. AnythingAt
  // also reports a link whose target is absent.
  ASSERT_EQ(symlink(folder.File("absent").c_str(), folder.File("dangling").c_str()), 0);
  EXPECT_FALSE(FileExists(folder.File("folder")));
  EXPECT_FALSE(FileExists(folder.File("pipe")));
  EXPECT_TRUE(FileExists(folder.File("link")));
  EXPECT_FALSE(FileExists(folder.File("dangling")));
  for (const char* name : {"present", "folder", "pipe", "link", "dangling"}) {
    EXPECT_TRUE(AnythingAt(folder.File(name))) << name;
  }
  EXPECT_FALSE(AnythingAt(folder.File("absent")));
  EXPECT_FALSE(AnythingAt(""));
}

TEST(FileUtilitiesTest, GetH5FilenamesKeepsDirectoryOrderOfH5Entries) {
  testing::TempDirectory folder;
  for (const char* name : {"a.h5", "b.txt", "c.h5", "e.H5"}) {
    std::ofstream(folder.File(name)) << "x";
  }
  // A directory named like a recording is listed too: GetH5Filenames goes by the ending of the
  // name, not by the kind of entry.
  ASSERT_EQ(mkdir(folder.File("d.h5").c_str(), 0700), 0);

  // The order of directory entries is up to the file system, so the expected list is taken from a
  // listing of the same unchanged folder instead of being written down.
  const auto all = ListDirectoryContents(folder.path());
  std::vector<std::string> expected;
  for (const auto& name : all) {
    if (name == "a.h5" || name == "c.h5" || name == "d.h5") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(all.size(), 7u);  // five entries plus "." and ".."
  EXPECT_EQ(GetH5Filenames(folder.path()), expected);
  // Makes sure that the comparison above was not between two empty lists.
  EXPECT_EQ(expected.size(), 3u);
}

// Neither an absent path nor a regular file given as the directory throws; both give an empty
// list.
TEST(FileUtilitiesTest, MissingDirectoryGivesEmptyList) {
  testing::TempDirectory folder;
  EXPECT_TRUE(ListDirectoryContents(folder.File("none")).empty());
  std::ofstream(folder.File("plain.h5")) << "x";
  EXPECT_TRUE(GetH5Filenames(folder.File("plain.h5")).empty());
}

}  // namespace
}  // namespace qumo
