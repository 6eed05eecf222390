// What a KILL (or a power loss) leaves of a run at each step of its end, on
// every file system, also while a failed move was being undone, and the
// recovery (qumo-recover-run) on it: afterwards the final names hold the
// files of one run, all earlier or all new, nothing of the run is left, and
// no file was lost. A later run of the same files is refused while such a
// run is unfinished, and runs once it is recovered. A recovery that meets a
// failure stops there, loses nothing, and completes once the cause is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/run_files.h"
#include "application/run/run_folder_steps.h"
#include "foundation/message.h"
#include "run_files_fixture.h"
#include "run_recovery_fixture.h"
#include "support/call_hooks.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::FilesUnder;
using testing::Lacks;
using testing::ReadWholeFile;
using testing::RunFoldersUnder;
using testing::WriteText;

using testing::Layout;
using testing::Recovered;
using testing::RecoverInProcess;
using testing::RecoverWithProgram;
using testing::SetsOf;
using testing::Tree;
using testing::WriteEarlierFiles;

const Layout kLayouts[] = {
    {"one folder", {".out.h5", "det.h5", "run.log"}, {".out.h5", "det.h5"}},
    {"two folders", {"a/out.h5", "b/.det.h5", "a/run.log"}, {"a/out.h5", "b/.det.h5", "a/run.log"}},
};

std::vector<WrittenPath> Written(const std::string& root, const Layout& layout) {
  return testing::Written(root, layout.files);
}

// Whether any of `folders` is of a run whose files were complete (ready/ or
// undo/) and holds one of the layout's files under its name.
bool Unfinished(const std::vector<std::string>& folders, const std::string& root, const Layout& layout) {
  for (const std::string& folder : folders) {
    if (!fs::exists(folder + "/ready") && !fs::exists(folder + "/undo")) {
      continue;
    }
    for (const std::string& file : layout.files) {
      const fs::path path = fs::path(root) / file;
      for (const char* part : {"ready", "undo", "earlier", "placed"}) {
        if (path.parent_path() == fs::path(folder).parent_path() &&
            fs::exists(fs::symlink_status(fs::path(folder) / part / path.filename()))) {
          return true;
        }
      }
    }
  }
  return false;
}

// A later run of the same files: refused, naming the unfinished run's
// folder and the recovery, while one is there; otherwise it may run.
void ExpectALaterRunToWait(const std::string& root, const Layout& layout, const std::vector<std::string>& left) {
  const std::map<std::string, std::string> before = FilesUnder(root);
  if (!Unfinished(left, root, layout)) {
    RunFiles later("later");
    later.Create({}, Written(root, layout), false);
    return;
  }
  SCOPED_TRACE(Tree(root));
  const Message refused = testing::ThrownMessage([&] {
    RunFiles later("later");
    later.Create({}, Written(root, layout), false);
  });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_TRUE(Contains(refused.specificMessage, "qumo-recover-run '")) << refused.specificMessage;
  EXPECT_TRUE(Contains(refused.specificMessage, "Nothing was replaced.")) << refused.specificMessage;
  bool named = false;
  for (const std::string& folder : left) {
    named = named || Contains(refused.specificMessage, "'" + folder + "'");
  }
  EXPECT_TRUE(named) << refused.specificMessage;
  EXPECT_EQ(FilesUnder(root), before);
}

using testing::ExpectOneRunsFiles;
using testing::KillRunAtCall;

// Every layout where the file system has everything; the other ways of the
// moves, where it lacks the exchange or hard links, with the layout of two
// folders (names starting with a dot among them).
TEST(RunFilesRecovery, AKillAtAnyStepLeavesWhatTheRecoveryTurnsIntoTheFilesOfOneRun) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    for (const Lacks lacks : {Lacks::kNothing, Lacks::kExchange, Lacks::kHardLinks}) {
      if (lacks != Lacks::kNothing && &layout != &kLayouts[1]) {
        continue;
      }
      SCOPED_TRACE(testing::Describe(lacks));
      for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a move failed, the run went back" : "the moves went well");
        for (int n = 1;; ++n) {
          SCOPED_TRACE("killed before call " + std::to_string(n));
          testing::TempDirectory folder(testing::ScratchOn::kMemory);
          WriteEarlierFiles(folder, layout);
          if (!KillRunAtCall(folder.path(), layout, n, lacks, failing)) {
            break;
          }
          const std::vector<std::string> left = RunFoldersUnder(folder.path());
          bool goingBack = false;
          for (const std::string& run : left) {
            goingBack = goingBack || fs::exists(run + "/undo");
          }
          ExpectALaterRunToWait(folder.path(), layout, left);
          const Recovered recovered = RecoverWithProgram(left);
          EXPECT_EQ(recovered.status, left.empty() ? kRecoveryRefused : kRecovered) << recovered.error;
          ExpectOneRunsFiles(folder.path(), layout, recovered.output + recovered.error);
          if (goingBack) {
            EXPECT_EQ(FilesUnder(folder.path()), SetsOf(layout).earlier) << "a run that went back was finished";
          }
          RunFiles later("later");
          later.Create({}, Written(folder.path(), layout), false);
          if (::testing::Test::HasFailure()) {
            return;
          }
        }
      }
    }
  }
}

// RecoverRun on `folders` in a child process killed before its n-th call
// that changes a folder or flushes one. Returns whether it was killed.
bool KillRecoveryAtCall(const std::vector<std::string>& folders, int n) {
  const int status = testing::InChild([&] {
    int calls = 0;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall&) { return ++calls == n ? raise(SIGKILL) : 0; };
    hooks.beforeFsync = [&](int) { return ++calls == n ? raise(SIGKILL) : 0; };
    const testing::ScopedCallHooks installed(hooks);
    std::ostringstream out;
    std::ostringstream err;
    return RecoverRun(folders, out, err) == kRecovered ? 0 : 1;
  });
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  return WIFSIGNALED(status);
}

// What the run's folders say the run was doing: "new", "ready" or "undo"
// for each, or "-" for one without its files' part.
std::string MarksOf(const std::vector<std::string>& folders) {
  std::string marks;
  for (const std::string& folder : folders) {
    const char* mark = "-";
    for (const char* part : {"new", "ready", "undo"}) {
      mark = fs::exists(folder + "/" + part) ? part : mark;
    }
    marks += std::string(marks.empty() ? "" : " ") + mark;
  }
  return marks;
}

// A recovery killed at any of its steps, after a run killed where its
// folders say something the others do not yet (one ready, the other new;
// one going back, the other ready; ...), with its folders in two places:
// the same command run again ends as one recovery would have, also when
// the first one had already removed one of the run's folders (which a new/
// or ready/ left in the other must then neither drop nor finish).
TEST(RunFilesRecovery, ARecoveryKilledAtAnyStepIsCompletedByTheSameCommand) {
  const Layout& layout = kLayouts[1];
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a move failed, the run went back" : "the moves went well");
    std::set<std::string> marksSeen;
    bool runEnded = false;
    for (int n = 1; !runEnded; ++n) {
      SCOPED_TRACE("the run killed before call " + std::to_string(n));
      for (int m = 1;; ++m) {
        SCOPED_TRACE("the recovery killed before call " + std::to_string(m));
        testing::TempDirectory folder(testing::ScratchOn::kMemory);
        WriteEarlierFiles(folder, layout);
        if (!KillRunAtCall(folder.path(), layout, n, Lacks::kNothing, failing)) {
          runEnded = true;
          break;
        }
        const std::vector<std::string> left = RunFoldersUnder(folder.path());
        if (left.empty() || (m == 1 && !marksSeen.insert(MarksOf(left)).second)) {
          break;
        }
        const bool killed = KillRecoveryAtCall(left, m);
        // With none of them left there is nothing to recover.
        const bool anyLeft = !RunFoldersUnder(folder.path()).empty();
        const Recovered recovered = RecoverWithProgram(left);
        EXPECT_EQ(recovered.status, anyLeft ? kRecovered : kRecoveryRefused) << recovered.error;
        ExpectOneRunsFiles(folder.path(), layout, recovered.output + recovered.error);
        if (!killed || ::testing::Test::HasFailure()) {
          break;
        }
      }
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

// The state a KILL leaves in the middle of the moves (the first file in
// place, the others not), for the recoveries below.
struct Interrupted {
  testing::TempDirectory folder{testing::ScratchOn::kMemory};
  Layout layout = kLayouts[1];
  std::vector<std::string> left;

  explicit Interrupted(Lacks lacks = Lacks::kNothing) {
    WriteEarlierFiles(folder, layout);
    for (int n = 1; left.empty() || !fs::exists(folder.File(layout.files[0])) ||
                    ReadWholeFile(folder.File(layout.files[0])) != "new " + layout.files[0] + "\n";
         ++n) {
      fs::remove_all(folder.File("a"));
      fs::remove_all(folder.File("b"));
      WriteEarlierFiles(folder, layout);
      if (!KillRunAtCall(folder.path(), layout, n, lacks, false)) {
        ADD_FAILURE() << "the run was never killed with its first file in place";
        return;
      }
      left = RunFoldersUnder(folder.path());
    }
  }
};

// A recovery whose moves fail (a failed move, a folder that takes no
// changes, an earlier file no process may move, as the immutable flag makes
// it) stops at the first failure, says what is left where, and loses
// nothing; once the cause is gone, a recovery completes.
TEST(RunFilesRecovery, ARecoveryThatMeetsAFailureStopsAndLosesNothing) {
  struct Case {
    const char* cause;
    // The errno `call` fails with, given whether it changes the
    // destination folder `b` (0: it goes on).
    int (*fails)(const testing::FolderCall& call, bool inB);
  };
  const Case cases[] = {
      {"a move into place fails",
       [](const testing::FolderCall& call, bool inB) { return inB && !call.removal ? EIO : 0; }},
      {"the folder takes no changes", [](const testing::FolderCall&, bool inB) { return inB ? EACCES : 0; }},
      {"the earlier file may not be moved",
       [](const testing::FolderCall& call, bool inB) {
         const bool moved = inB && !call.link && !call.removal && (call.to == ".det.h5" || call.from == ".det.h5");
         return moved ? EPERM : 0;
       }},
  };
  for (const Lacks lacks : {Lacks::kNothing, Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.cause);
      const Interrupted interrupted(lacks);
      ASSERT_FALSE(interrupted.left.empty());
      const std::string root = interrupted.folder.path();
      const FileIdentity b = testing::IdentityAt(interrupted.folder.File("b"));
      Recovered stopped;
      {
        testing::CallHooks hooks;
        hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
          const bool inB = (call.fromFolder >= 0 && IdentityOf(call.fromFolder) == b) ||
                           (call.toFolder >= 0 && IdentityOf(call.toFolder) == b);
          if (const int lacking = testing::Lacking(lacks, call); lacking != 0) {
            return lacking;
          }
          return c.fails(call, inB);
        };
        const testing::ScopedCallHooks installed(hooks);
        stopped = RecoverInProcess(interrupted.left);
      }
      EXPECT_EQ(stopped.status, kRecoveryStopped) << stopped.error;
      EXPECT_TRUE(Contains(stopped.error, "stopped at '")) << stopped.error;
      EXPECT_TRUE(Contains(stopped.error, "Nothing more was changed")) << stopped.error;
      const std::map<std::string, std::string> files = FilesUnder(root);
      for (const auto& [file, content] : SetsOf(interrupted.layout).earlier) {
        bool somewhere = false;
        for (const auto& [path, held] : files) {
          somewhere = somewhere || held == content;
        }
        EXPECT_TRUE(somewhere) << file << " lost its earlier file\n" << stopped.error;
      }
      const Recovered recovered = RecoverInProcess(interrupted.left);
      EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
      ExpectOneRunsFiles(root, interrupted.layout, recovered.error);
    }
  }
}

// A run whose way back could not put an earlier file back (another file is
// at its name) leaves its folder, with the earlier file in it: the recovery
// removes neither while that file is there, and puts the earlier file back
// once the name is free.
TEST(RunFilesRecovery, AnEarlierFileTheRunCouldNotPutBackStaysUntilItCanGoBack) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.h5"), "earlier out\n");
  WriteText(folder.File("det.h5"), "earlier det\n");
  {
    RunFiles files("test");
    const RunFiles::Created created =
        files.Create({}, {{"-o", folder.File("out.h5")}, {"-d", folder.File("det.h5")}}, false);
    WriteText(created.text[0], "new out\n");
    WriteText(created.text[1], "new det\n");
    bool failed = false;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      if (failed || call.removal || call.to != "det.h5") {
        return 0;
      }
      failed = true;
      WriteText(folder.File("other"), "another process's\n");
      std::rename(folder.File("other").c_str(), folder.File("out.h5").c_str());
      return EIO;
    };
    const testing::ScopedCallHooks installed(hooks);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(files.Keep());
    ::testing::internal::GetCapturedStderr();
  }
  const std::vector<std::string> left = RunFoldersUnder(folder.path());
  ASSERT_EQ(left.size(), 1u);
  ExpectALaterRunToWait(folder.path(), {"one", {"out.h5", "det.h5"}, {}}, left);
  const Recovered refused = RecoverWithProgram(left);
  EXPECT_EQ(refused.status, kRecoveryStopped) << refused.error;
  EXPECT_TRUE(Contains(refused.error, left[0] + "/earlier/out.h5")) << refused.error;
  EXPECT_EQ(ReadWholeFile(left[0] + "/earlier/out.h5"), "earlier out\n");
  EXPECT_EQ(ReadWholeFile(folder.File("out.h5")), "another process's\n");
  fs::rename(folder.File("out.h5"), folder.File("kept aside"));
  const Recovered recovered = RecoverWithProgram(left);
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  EXPECT_EQ(FilesUnder(folder.path()),
            (std::map<std::string, std::string>{
                {"det.h5", "earlier det\n"}, {"kept aside", "another process's\n"}, {"out.h5", "earlier out\n"}}));
}

// A folder every account may write, in a scratch folder, holding the user's
// earlier out.txt (0600); the umask 022 while it lasts.
struct SharedFolderWithEarlierFile {
  SharedFolderWithEarlierFile() {
    chmod(scratch.path().c_str(), 0755);
    fs::create_directory(path);
    chmod(path.c_str(), 0777);
    WriteText(path + "/out.txt", "earlier\n");
    chmod((path + "/out.txt").c_str(), 0600);
  }
  ~SharedFolderWithEarlierFile() { umask(umask_); }

  testing::TempDirectory scratch;
  const std::string path = scratch.File("shared");
  const mode_t umask_ = umask(022);
};

// A run killed as it began to move its file into place, in a folder another
// account may write; that account then renames a file of the user's that
// every account may write (one name, the user's own) over the final name.
// The recovery, which never saw the earlier file the run found at its
// checks, takes no wider bits from that file than the run gave its own.
TEST(RunFilesRecovery, TheRecoveryTakesNoWiderBitsFromAFileItCannotTrust) {
  const SharedFolderWithEarlierFile folder;
  const std::string& shared = folder.path;
  WriteText(shared + "/public.txt", "the user's own\n");
  chmod((shared + "/public.txt").c_str(), 0666);
  const int status = testing::InChild([&] {
    RunFiles files("test");
    WriteText(files.Create({}, {{"-o", shared + "/out.txt"}}, false).text[0], "the run's output\n");
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      return !call.removal && call.to == "out.txt" ? raise(SIGKILL) : 0;
    };
    const testing::ScopedCallHooks installed(hooks);
    files.Keep();
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  testing::AsOtherAccount([&] { fs::rename(shared + "/public.txt", shared + "/out.txt"); });
  const Recovered recovered = RecoverWithProgram(RunFoldersUnder(shared));
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  EXPECT_EQ(ReadWholeFile(shared + "/out.txt"), "the run's output\n");
  EXPECT_EQ(testing::PermissionBitsOf(shared + "/out.txt"), 0600u);
}

// In a folder another account may write, that account takes the user's
// earlier file (0600) away while the run lasts; the run is killed once its
// files are complete, before any is in place. The recovery, which never saw
// that file, keeps the run's file no wider than the run would have: than the
// user's earlier file.
TEST(RunFilesRecovery, TheRecoveryKeepsNoWiderBitsThanAnEarlierFileTakenAway) {
  const SharedFolderWithEarlierFile folder;
  const std::string& shared = folder.path;
  const int status = testing::InChild([&] {
    RunFiles files("test");
    WriteText(files.Create({}, {{"-o", shared + "/out.txt"}}, false).text[0], "the run's output\n");
    testing::AsOtherAccount([&] { fs::rename(shared + "/out.txt", shared + "/taken.txt"); });
    testing::CallHooks hooks;
    hooks.afterFolderCall = [&](const testing::FolderCall& call, int result) {
      if (result == 0 && call.to == kReadyFiles) {
        raise(SIGKILL);
      }
    };
    const testing::ScopedCallHooks installed(hooks);
    files.Keep();
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const Recovered recovered = RecoverWithProgram(RunFoldersUnder(shared));
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  EXPECT_EQ(ReadWholeFile(shared + "/out.txt"), "the run's output\n");
  EXPECT_EQ(testing::PermissionBitsOf(shared + "/out.txt"), 0600u);
}

// What the recovery refuses, changing nothing: no folder, a name that is
// not a run's folder, folders of two runs, a folder a run that has not
// ended still holds, and folders in a folder where another run moves files
// (it holds that folder's lock for longer than the recovery waits).
TEST(RunFilesRecovery, TheRecoveryRefusesWhatIsNotOneUnfinishedRun) {
  const Interrupted first;
  const Interrupted second;
  ASSERT_FALSE(first.left.empty());
  ASSERT_FALSE(second.left.empty());
  const std::map<std::string, std::string> before = FilesUnder(first.folder.path());
  EXPECT_EQ(RecoverWithProgram({}).status, kRecoveryRefused);
  EXPECT_EQ(RecoverWithProgram({first.folder.File("a")}).status, kRecoveryRefused);
  const Recovered two = RecoverWithProgram({first.left[0], second.left[0]});
  EXPECT_EQ(two.status, kRecoveryRefused);
  EXPECT_TRUE(Contains(two.error, "another run")) << two.error;
  EXPECT_EQ(FilesUnder(first.folder.path()), before);
  testing::TempDirectory lasting;
  RunFiles files("test");
  files.Create({}, {{"-o", lasting.File("out.h5")}}, false);
  const std::vector<std::string> going = RunFoldersUnder(lasting.path());
  ASSERT_EQ(going.size(), 1u);
  testing::CallHooks hooks;
  // The recovery gives up at once instead of after its wait for the lock.
  hooks.beforeSleep = [] { return false; };
  const testing::ScopedCallHooks installed(hooks);
  const Recovered refused = RecoverInProcess(going);
  EXPECT_EQ(refused.status, kRunStillGoing);
  EXPECT_TRUE(Contains(refused.error, "a run that has not ended (or another recovery) is using '" + going[0] + "'"))
      << refused.error;
  EXPECT_EQ(RunFoldersUnder(lasting.path()), going);
  const int moving = open(first.folder.File("b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(moving, LOCK_EX | LOCK_NB), 0);
  const Recovered waited = RecoverInProcess(first.left);
  close(moving);
  EXPECT_EQ(waited.status, kRunStillGoing);
  EXPECT_TRUE(Contains(waited.error, "is moving files in the folder '" + first.folder.File("b") + "'"))
      << waited.error;
  EXPECT_EQ(FilesUnder(first.folder.path()), before);
}

// The recovery given a folder twice, by two spellings (as two globs that
// both match it give it), counts it once.
TEST(RunFilesRecovery, AFolderGivenTwiceCountsOnce) {
  const Interrupted interrupted;
  ASSERT_EQ(interrupted.left.size(), 2u);
  const fs::path first(interrupted.left[0]);
  const std::string again =
      (first.parent_path() / ".." / first.parent_path().filename() / first.filename()).string() + "/";
  const Recovered recovered = RecoverWithProgram({interrupted.left[0], interrupted.left[1], again});
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  ExpectOneRunsFiles(interrupted.folder.path(), interrupted.layout, recovered.output + recovered.error);
}

// Given a part of a run's folders, either part, the recovery changes nothing
// and names the others, with the command that recovers them all, which does.
TEST(RunFilesRecovery, APartOfTheRunsFoldersIsRefusedNamingTheOthers) {
  for (const std::size_t given : {0u, 1u}) {
    const Interrupted interrupted;
    ASSERT_EQ(interrupted.left.size(), 2u);
    const std::string root = interrupted.folder.path();
    const std::string tree = Tree(root);
    const std::map<std::string, std::string> before = FilesUnder(root);
    const Recovered refused = RecoverWithProgram({interrupted.left[given]});
    EXPECT_EQ(refused.status, kRecoveryRefused) << refused.error;
    EXPECT_TRUE(Contains(refused.error, "the run's folders also include '" + interrupted.left[1 - given] + "'"))
        << refused.error;
    EXPECT_TRUE(Contains(refused.error, "Nothing was changed.")) << refused.error;
    EXPECT_EQ(Tree(root), tree);
    EXPECT_EQ(FilesUnder(root), before);
    const std::vector<std::string> all = testing::RecoveryCommandWords(refused.error);
    EXPECT_EQ(all.size(), 2u) << refused.error;
    const Recovered recovered = RecoverWithProgram(all);
    EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
    ExpectOneRunsFiles(root, interrupted.layout, recovered.output + recovered.error);
  }
}

// A later run of some of the files of a run that decided and was killed is
// refused naming every folder of that run, in the command that recovers it;
// once it has, the later run goes on.
TEST(RunFilesRecovery, ALaterRunIsRefusedNamingEveryFolderOfTheRunItWaitsFor) {
  const Interrupted interrupted;
  ASSERT_EQ(interrupted.left.size(), 2u);
  const std::string root = interrupted.folder.path();
  const std::vector<WrittenPath> later = {{"-d", root + "/b/.det.h5"}};
  const Message refused = testing::ThrownMessage([&] {
    RunFiles files("later");
    files.Create({}, later, false);
  });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  std::vector<std::string> words = testing::RecoveryCommandWords(refused.specificMessage);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, interrupted.left) << refused.specificMessage;
  const Recovered recovered = RecoverWithProgram(words);
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  RunFiles files("later");
  testing::WriteText(files.Create({}, later, false).text[0], "later\n");
  EXPECT_TRUE(files.Keep());
  EXPECT_EQ(ReadWholeFile(root + "/b/.det.h5"), "later\n");
}

TEST(RunFilesRecovery, TheRecoveryPrintsItsVersion) {
  const Recovered version = RecoverWithProgram({"--version"});
  EXPECT_EQ(version.status, kRecovered) << version.error;
  EXPECT_TRUE(std::regex_search(version.output,
                                std::regex(" version: 0\\.1\n\nBuilt from commit [0-9a-f]{40} on [0-9T:+-]+\\.\n")))
      << version.output;
  EXPECT_EQ(version.error, "");
}

// A later run of the same files that starts, or ends, while the recovery of
// a killed run is going waits at its moves for the recovery, which holds
// the locks under which runs move files, so that the two never move files to
// the same names at once: the recovery finishes the killed run, and the
// later run's files then take their places.
TEST(RunFilesRecovery, ALaterRunWaitsForARecoveryThatIsGoing) {
  for (const bool createdBefore : {false, true}) {
    SCOPED_TRACE(createdBefore ? "the later run made its files while the killed run was writing its own"
                               : "the later run began while the recovery was going");
    const Interrupted interrupted;
    ASSERT_FALSE(interrupted.left.empty());
    const std::string root = interrupted.folder.path();
    // The later run lives wholly in a process of its own, as it would: a run
    // made in this process could not be kept by a forked child.
    int made[2] = {-1, -1};
    int go[2] = {-1, -1};
    int waiting[2] = {-1, -1};
    ASSERT_EQ(pipe2(made, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(waiting, O_CLOEXEC), 0);
    if (createdBefore) {
      // While the killed run was still writing its files.
      for (const std::string& folder : interrupted.left) {
        fs::rename(folder + "/ready", folder + "/new");
      }
    }
    const pid_t laterRun = testing::StartChild([&] {
      RunFiles later("later");
      const auto create = [&] {
        const std::vector<std::string>& files = interrupted.layout.files;
        const RunFiles::Created created = later.Create({}, Written(root, interrupted.layout), false);
        for (std::size_t k = 0; k < files.size(); ++k) {
          WriteText(created.text[k], testing::ContentOf("later", files[k]));
        }
      };
      if (createdBefore) {
        create();
        static_cast<void>(write(made[1], "m", 1));
      }
      char step = 0;
      if (read(go[0], &step, 1) != 1) {
        return testing::kRunNotKept;
      }
      testing::CallHooks told;
      told.beforeSleep = [&] {
        static_cast<void>(write(waiting[1], "w", 1));
        return true;
      };
      const testing::ScopedCallHooks installed(told);
      if (!createdBefore) {
        create();
      }
      return later.Keep() ? testing::kRunKept : testing::kRunNotKept;
    });
    // The child's ends are its own: a child that ended early shows as an end of file.
    for (const int end : {made[1], go[0], waiting[1]}) {
      close(end);
    }
    if (createdBefore) {
      char step = 0;
      ASSERT_EQ(read(made[0], &step, 1), 1) << "the later run made no files";
      for (const std::string& folder : interrupted.left) {
        fs::rename(folder + "/new", folder + "/ready");
      }
    }
    // The later run begins or ends as the recovery takes its first step; the
    // recovery goes on once the later run waits for a lock.
    bool started = false;
    Recovered recovered;
    {
      testing::CallHooks hooks;
      hooks.beforeFolderCall = [&](const testing::FolderCall&) {
        if (!started) {
          started = true;
          static_cast<void>(write(go[1], "g", 1));
          pollfd wait{waiting[0], POLLIN, 0};
          EXPECT_EQ(poll(&wait, 1, 60'000), 1) << "the later run did not wait for the recovery";
        }
        return 0;
      };
      const testing::ScopedCallHooks installed(hooks);
      recovered = RecoverInProcess(interrupted.left);
    }
    for (const int end : {made[0], go[1], waiting[0]}) {
      close(end);
    }
    int status = 0;
    ASSERT_EQ(waitpid(laterRun, &status, 0), laterRun);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing::kRunKept) << status;
    EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
    EXPECT_TRUE(Contains(recovered.output, "finished: the run's files are in place")) << recovered.output;
    EXPECT_EQ(FilesUnder(root), SetsOf(interrupted.layout, "later").kept) << recovered.error;
    EXPECT_EQ(RunFoldersUnder(root), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qumo
