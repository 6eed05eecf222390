// What a KILL (or a power loss) leaves of a run at each step of its end, on
// every file system, also while a failed move was being undone, and the
// recovery (qumo-recover-run) on it: afterwards the final names hold the
// files of one run, all earlier or all new, nothing of the run is left, and
// no file was lost. A later run of the same files is refused while such a
// run is unfinished, and runs once it is recovered. A recovery that meets a
// failure stops there, loses nothing, and completes once the cause is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/run_files.h"
#include "application/run/run_folder_steps.h"
#include "application/run/run_recovery.h"
#include "foundation/message.h"
#include "run_files_fixture.h"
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

struct Layout {
  const char* name;
  // The run's files, relative to the scratch folder (names starting with a
  // dot included); those with an earlier file get one first.
  std::vector<std::string> files;
  std::vector<std::string> withEarlier;
};

const Layout kLayouts[] = {
    {"one folder", {".out.h5", "det.h5", "run.log"}, {".out.h5", "det.h5"}},
    {"two folders", {"a/out.h5", "b/.det.h5", "a/run.log"}, {"a/out.h5", "b/.det.h5", "a/run.log"}},
};

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// The scratch folder's files before the run and as the run would leave them.
struct Sets {
  std::map<std::string, std::string> earlier;
  std::map<std::string, std::string> kept;
};
Sets SetsOf(const Layout& layout) {
  Sets sets;
  for (const std::string& file : layout.files) {
    sets.kept[file] = "new " + file + "\n";
  }
  for (const std::string& file : layout.withEarlier) {
    sets.earlier[file] = "earlier " + file + "\n";
  }
  return sets;
}

void WriteEarlierFiles(const testing::TempDirectory& folder, const Layout& layout) {
  fs::create_directory(folder.File("a"));
  fs::create_directory(folder.File("b"));
  for (const auto& [file, content] : SetsOf(layout).earlier) {
    WriteText(folder.File(file), content);
  }
}

std::vector<WrittenPath> Written(const std::string& root, const Layout& layout) {
  std::vector<WrittenPath> written;
  for (const std::string& file : layout.files) {
    written.push_back({"-o", root + "/" + file});
  }
  return written;
}

// A run killed before its n-th call that changes a folder or flushes one to
// the disk, from the start of Keep, on a file system that lacks `lacks`;
// with `failing`, the first move of its last file fails, so that it goes
// back. Returns whether it was killed (false: it ended before).
bool KillRunAtCall(const std::string& root, const Layout& layout, int n, Lacks lacks, bool failing) {
  const int status = testing::InChild([&] {
    RunFiles files("test");
    const RunFiles::Created created = files.Create({}, Written(root, layout), false);
    for (std::size_t k = 0; k < layout.files.size(); ++k) {
      WriteText(created.text[k], "new " + layout.files[k] + "\n");
    }
    const std::string last = NameOf(layout.files.back());
    int calls = 0;
    bool failed = false;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      if (++calls == n) {
        raise(SIGKILL);
      }
      if (const int lacking = testing::Lacking(lacks, call); lacking != 0) {
        return lacking;
      }
      if (failing && !failed && !call.removal && call.to == last) {
        failed = true;
        return EIO;
      }
      return 0;
    };
    hooks.beforeFsync = [&](int) { return ++calls == n ? raise(SIGKILL) : 0; };
    const testing::ScopedCallHooks installed(hooks);
    return files.Keep() != failing ? 0 : 1;
  });
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  return WIFSIGNALED(status);
}

struct Recovered {
  int status = -1;
  std::string output;
  std::string error;
};

// qumo-recover-run on `folders`, as a person runs it.
Recovered RecoverWithProgram(const std::vector<std::string>& folders) {
  const testing::TempDirectory streams;
  std::vector<std::string> words = {QUMO_RECOVER_RUN};
  words.insert(words.end(), folders.begin(), folders.end());
  const pid_t child = testing::SpawnProgram(words, streams.File("out"), streams.File("err"));
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(streams.File("out")),
          ReadWholeFile(streams.File("err"))};
}

// RecoverRun in this process, for a recovery whose calls a test fails.
Recovered RecoverInProcess(const std::vector<std::string>& folders) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RecoverRun(folders, out, err);
  return {status, out.str(), err.str()};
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

// Everything under `root`, one path a line, for the messages.
std::string Tree(const std::string& root) {
  std::string tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    tree += fs::relative(entry.path(), root).string() + "\n";
  }
  return tree;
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

// The final names hold one run's files, and nothing else is left.
void ExpectOneRunsFiles(const std::string& root, const Layout& layout, const std::string& context) {
  const Sets sets = SetsOf(layout);
  const std::map<std::string, std::string> left = FilesUnder(root);
  EXPECT_TRUE(left == sets.earlier || left == sets.kept) << "neither all earlier nor all new files\n" << context;
  EXPECT_EQ(RunFoldersUnder(root), std::vector<std::string>{}) << context;
}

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
          testing::TempDirectory folder;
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
        testing::TempDirectory folder;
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
  testing::TempDirectory folder;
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
// not a run's folder, folders of two runs, and a folder a run that has not
// ended still holds.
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
  EXPECT_EQ(RecoverInProcess(going).status, kRunStillGoing);
  EXPECT_EQ(RunFoldersUnder(lasting.path()), going);
}

// A later run of the same files that starts, or ends, while the recovery of
// a killed run is going (the recovery holds the run's folders, as a run
// that has not ended does): it is refused, as it is before and after the
// recovery, so that the two never move files to the same names at once;
// the recovery ends with the killed run's files in place.
TEST(RunFilesRecovery, ALaterRunIsRefusedWhileARecoveryIsGoing) {
  for (const bool createdBefore : {false, true}) {
    SCOPED_TRACE(createdBefore ? "the later run made its files while the killed run was writing its own"
                               : "the later run began while the recovery was going");
    const Interrupted interrupted;
    ASSERT_FALSE(interrupted.left.empty());
    const std::string root = interrupted.folder.path();
    const testing::TempDirectory streams;
    std::unique_ptr<RunFiles> later;
    const auto create = [&] {
      later = std::make_unique<RunFiles>("later");
      for (const std::string& temporary : later->Create({}, Written(root, interrupted.layout), false).text) {
        WriteText(temporary, "the later run's\n");
      }
    };
    if (createdBefore) {
      // While the killed run was still writing its files.
      for (const std::string& folder : interrupted.left) {
        fs::rename(folder + "/ready", folder + "/new");
      }
      create();
      for (const std::string& folder : interrupted.left) {
        fs::rename(folder + "/new", folder + "/ready");
      }
    }
    // The later run, in a process of its own as it would be, begins or ends
    // as the recovery takes its first step: 35 refused as it began, 48
    // refused as it ended, 0 kept.
    bool began = false;
    int laterEnded = -1;
    Recovered recovered;
    {
      testing::CallHooks hooks;
      hooks.beforeFolderCall = [&](const testing::FolderCall&) {
        if (!began) {
          began = true;
          const int status = testing::InChild(
              [&] {
                try {
                  if (!createdBefore) {
                    create();
                  }
                } catch (const Message&) {
                  return 35;
                }
                return later->Keep() ? 0 : 48;
              },
              streams.File("later"));
          laterEnded = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
        }
        return 0;
      };
      const testing::ScopedCallHooks installed(hooks);
      recovered = RecoverInProcess(interrupted.left);
    }
    later.reset();
    EXPECT_EQ(laterEnded, createdBefore ? 48 : 35);
    EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
    EXPECT_EQ(FilesUnder(root), SetsOf(interrupted.layout).kept) << recovered.error;
  }
}

}  // namespace
}  // namespace qumo
