// The keeping of a run's files in a folder another account may write, with
// that account acting at the worst moments: a file renamed over a final name
// right after the run's file was put there, a file made at a final name
// while it might be free (a folder with the sticky bit, where it cannot
// replace the user's files), a link or a rename that would lend the run's
// results wider permission bits. No earlier file is ever lost, and the
// report says what is where.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/run_files.h"
#include "run_files_fixture.h"
#include "support/call_hooks.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::PermissionBitsOf;
using testing::ReadWholeFile;
using testing::WriteText;

constexpr char kTheirs[] = "another account's\n";

// A folder in a scratch folder that `mode` lets every account write.
struct SharedFolder {
  explicit SharedFolder(mode_t mode) {
    chmod(scratch.path().c_str(), 0755);
    fs::create_directory(path);
    chmod(path.c_str(), mode);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }

  testing::TempDirectory scratch;
  const std::string path = scratch.File("shared");
};

// Whether the other account could make a file of its own at `path`.
bool TakenByOtherAccount(const std::string& path) {
  bool taken = false;
  testing::AsOtherAccount([&] {
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made >= 0) {
      taken = write(made, kTheirs, std::strlen(kTheirs)) > 0;
      close(made);
    }
  });
  return taken;
}

// The run of these tests: its output and details replace earlier ones in
// `folder`. Returns what Keep returned and reported.
struct Kept {
  bool kept = false;
  std::string report;
};
Kept KeepWithHooks(const SharedFolder& folder, const testing::CallHooks& hooks) {
  WriteText(folder.File("out.txt"), "earlier out\n");
  WriteText(folder.File("det.txt"), "earlier det\n");
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-o", folder.File("out.txt")}, {"-d", folder.File("det.txt")}}, false);
  WriteText(created.text[0], "new out\n");
  WriteText(created.text[1], "new det\n");
  const testing::ScopedCallHooks installed(hooks);
  ::testing::internal::CaptureStderr();
  Kept kept;
  kept.kept = files.Keep();
  kept.report = ::testing::internal::GetCapturedStderr();
  return kept;
}

// Another account renames a file of its own over the final name right after
// the run's file was put there: the run's check finds another file, leaves
// it, and keeps the user's earlier file in the run's folder, which the report
// names; it never says that nothing was replaced.
TEST(RunFilesSharedFolder, AFileRenamedOverAPlacedFileNeverCostsTheEarlierFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another account's acts need the rights to take its identity";
  }
  for (const testing::Lacks lacks : {testing::Lacks::kNothing, testing::Lacks::kExchange, testing::Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    const SharedFolder folder(0777);
    const FileIdentity destination = testing::IdentityAt(folder.path);
    bool renamed = false;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) { return testing::Lacking(lacks, call); };
    hooks.afterFolderCall = [&](const testing::FolderCall& call, int result) {
      if (renamed || result != 0 || call.removal || call.to != "out.txt" ||
          !testing::IsFolder(call.toFolder, destination)) {
        return;
      }
      renamed = true;
      testing::AsOtherAccount([&] {
        WriteText(folder.File("theirs.txt"), kTheirs);
        EXPECT_EQ(std::rename(folder.File("theirs.txt").c_str(), folder.File("out.txt").c_str()), 0);
      });
    };
    const Kept kept = KeepWithHooks(folder, hooks);
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(kept.kept);
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), kTheirs);
    EXPECT_EQ(ReadWholeFile(folder.File("det.txt")), "earlier det\n");
    const std::vector<std::string> left = testing::RunFoldersUnder(folder.path);
    ASSERT_EQ(left.size(), 1u) << kept.report;
    EXPECT_EQ(ReadWholeFile(left[0] + "/earlier/out.txt"), "earlier out\n");
    EXPECT_TRUE(Contains(kept.report, "its earlier file is at '" + left[0] + "/earlier/out.txt'")) << kept.report;
    EXPECT_FALSE(Contains(kept.report, "Nothing was replaced")) << kept.report;
  }
}

// In a folder with the sticky bit another account cannot replace the user's
// files, but it can make a file at a name that is free. The run's file takes
// the earlier file's place by one exchange, so the name is never free: the
// account tries at every step of the keeping and never gets it. Where the
// file system has no exchange the name is free for an instant; an account
// that takes it then fails the run, and the earlier file stays in the run's
// folder, where the report says it is.
TEST(RunFilesSharedFolder, AFinalNameInAStickyFolderIsNeverFreeForAnotherAccount) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "another account's acts need the rights to take its identity";
  }
  for (const testing::Lacks lacks : {testing::Lacks::kNothing, testing::Lacks::kExchange, testing::Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    const SharedFolder folder(01777);
    std::vector<std::string> taken;
    const auto tryEveryName = [&] {
      for (const char* name : {"out.txt", "det.txt"}) {
        if (TakenByOtherAccount(folder.File(name))) {
          taken.push_back(name);
        }
      }
    };
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      tryEveryName();
      return testing::Lacking(lacks, call);
    };
    hooks.afterFolderCall = [&](const testing::FolderCall&, int) { tryEveryName(); };
    const Kept kept = KeepWithHooks(folder, hooks);
    if (lacks == testing::Lacks::kNothing) {
      EXPECT_EQ(taken, std::vector<std::string>{});
      EXPECT_TRUE(kept.kept) << kept.report;
      EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "new out\n");
      EXPECT_EQ(ReadWholeFile(folder.File("det.txt")), "new det\n");
      EXPECT_EQ(testing::RunFoldersUnder(folder.path), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(taken.size(), 1u) << "the name was never free where the file system has no exchange";
    EXPECT_FALSE(kept.kept);
    EXPECT_EQ(ReadWholeFile(folder.File(taken[0])), kTheirs);
    const std::vector<std::string> left = testing::RunFoldersUnder(folder.path);
    ASSERT_EQ(left.size(), 1u) << kept.report;
    const std::string earlier = left[0] + "/earlier/" + taken[0];
    EXPECT_EQ(ReadWholeFile(earlier), "earlier " + taken[0].substr(0, 3) + "\n");
    EXPECT_TRUE(Contains(kept.report, "its earlier file is at '" + earlier + "'")) << kept.report;
    EXPECT_FALSE(Contains(kept.report, "Nothing was replaced")) << kept.report;
  }
}

// The permission bits of an earlier file the run cannot trust to be the
// user's own earlier result: one with another name (a hard link another
// account made to a file of the user's that it may read and write), or one
// renamed over the final name after the run began. The run's file takes at
// most a new file's bits from it, and never wider ones than the user's own
// earlier file had when the run began: an account that takes that file away
// (leaving the name empty, or putting its link there) does not get the
// results kept more readable than the user kept the earlier ones.
TEST(RunFilesSharedFolder, AnEarlierFileTheRunCannotTrustGivesNoWiderBits) {
  enum class Act { kLinkedBeforeTheRun, kRenamedOver, kTakenAway };
  struct Case {
    const char* how;
    Act act;
    mode_t kept;
  };
  for (const Case c : {Case{"a second name made before the run", Act::kLinkedBeforeTheRun, 0644},
                       Case{"renamed over the name while the run lasted", Act::kRenamedOver, 0600},
                       Case{"the user's earlier file taken away while the run lasted", Act::kTakenAway, 0600}}) {
    SCOPED_TRACE(c.how);
    const SharedFolder folder(0777);
    const mode_t umask_ = umask(022);
    WriteText(folder.File("public.txt"), "the user's own\n");
    chmod(folder.File("public.txt").c_str(), 0666);
    if (c.act == Act::kLinkedBeforeTheRun) {
      testing::AsOtherAccount([&] { fs::create_hard_link(folder.File("public.txt"), folder.File("out.txt")); });
    } else {
      WriteText(folder.File("out.txt"), "earlier\n");
      chmod(folder.File("out.txt").c_str(), 0600);
    }
    RunFiles files("test");
    const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
    WriteText(created.text[0], "the run's output\n");
    if (c.act == Act::kRenamedOver) {
      testing::AsOtherAccount([&] { fs::rename(folder.File("public.txt"), folder.File("out.txt")); });
    }
    if (c.act == Act::kTakenAway) {
      testing::AsOtherAccount([&] { fs::rename(folder.File("out.txt"), folder.File("taken.txt")); });
    }
    ASSERT_TRUE(files.Keep());
    umask(umask_);
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "the run's output\n");
    EXPECT_EQ(PermissionBitsOf(folder.File("out.txt")), c.kept);
    if (c.act == Act::kLinkedBeforeTheRun) {
      EXPECT_EQ(ReadWholeFile(folder.File("public.txt")), "the user's own\n");
      EXPECT_EQ(PermissionBitsOf(folder.File("public.txt")), 0666u);
    }
  }
}

}  // namespace
}  // namespace qumo
