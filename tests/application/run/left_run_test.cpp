// What another process reads of a run's folders (left_run.h): the list of
// the run's folders finds them where they are now, also once the folders
// they are in were moved together and with names that a shell would have to
// quote; a list cut short (a power loss as it was written) is no list.
#include "application/run/left_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run_files_fixture.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

// A run folder with the list `list` in it, in the folder `destination`.
std::string MakeListedFolder(const std::string& destination, const std::string& name, const std::string& list) {
  const std::string folder = destination + "/" + name;
  fs::create_directories(folder + "/ready");
  chmod(folder.c_str(), 0700);
  testing::WriteText(folder + "/" + kFolderList, list);
  return folder;
}

TEST(LeftRun, TheListOfTheRunsFoldersFindsThemOnceTheFoldersTheyAreInAreMovedTogether) {
  const testing::TempDirectory scratch;
  const std::string before = fs::canonical(scratch.path()).string() + "/before";
  fs::create_directories(before + "/a");
  fs::create_directories(before + "/b b");
  const std::vector<std::string> names = {"out.h5.partial-abcdefghij12", "it's\nodd.partial-abcdefghij12"};
  const std::vector<std::string> realFolders = {before + "/a/" + names[0], before + "/b b/" + names[1]};
  MakeListedFolder(before + "/a", names[0], FolderListText(realFolders, before + "/a"));
  MakeListedFolder(before + "/b b", names[1], FolderListText(realFolders, before + "/b b"));
  const std::string after = fs::canonical(scratch.path()).string() + "/after";
  fs::rename(before, after);
  for (const std::string& given : {after + "/a/" + names[0], after + "/b b/" + names[1]}) {
    SCOPED_TRACE(given);
    LeftFolder folder;
    ASSERT_EQ(OpenLeftFolder(given, folder), "");
    EXPECT_EQ(folder.listed, (std::vector<std::string>{after + "/a/" + names[0], after + "/b b/" + names[1]}));
    std::string refusal;
    const std::vector<std::unique_ptr<LeftFolder>> listed = OpenListedFolders(folder, refusal);
    ASSERT_EQ(listed.size(), 2u) << refusal;
    EXPECT_FALSE(listed[0]->gone);
    EXPECT_FALSE(listed[1]->gone);
    EXPECT_TRUE(listed[0]->identity == folder.identity || listed[1]->identity == folder.identity);
    EXPECT_EQ(DecisionOf(listed[0].get(), {listed[0].get(), listed[1].get()}), RunDecision::kKeep);
  }
}

TEST(LeftRun, AListCutShortIsNoList) {
  const testing::TempDirectory scratch;
  const std::string destination = fs::canonical(scratch.path()).string();
  const std::vector<std::string> realFolders = {destination + "/out.h5.partial-abcdefghij12",
                                                destination + "/det.h5.partial-abcdefghij12"};
  const std::string whole = FolderListText(realFolders, destination);
  for (const std::size_t length : {whole.size() - 1, whole.size() / 2, std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(length);
    const std::string folder = MakeListedFolder(destination, "out.h5.partial-abcdefghij12", whole.substr(0, length));
    LeftFolder left;
    ASSERT_EQ(OpenLeftFolder(folder, left), "");
    EXPECT_EQ(left.listed, std::vector<std::string>{});
    fs::remove_all(folder);
  }
  const std::string folder = MakeListedFolder(destination, "out.h5.partial-abcdefghij12", whole);
  LeftFolder left;
  ASSERT_EQ(OpenLeftFolder(folder, left), "");
  EXPECT_EQ(left.listed, realFolders);
}

}  // namespace
}  // namespace qumo
