// The keeping of a run's files (RunFiles::Keep) at the library's level: the
// moves into place, with the earlier files' permission bits; what reaches
// the disk; every step that can fail puts back what it changed, but only
// where the final name still holds the run's own file; names another account
// plants or swaps while the run lasts are never written through, kept, put
// back or given the run's permission bits; a log that lost lines keeps the
// run's files out; and nothing escapes Keep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/run/run_files.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "application/application_run_fixture.h"
#include "run_files_fixture.h"
#include "support/allocation_failure.h"
#include "support/call_hooks.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::Entries;
using testing::IdentityAt;
using testing::InChild;
using testing::PermissionBitsOf;
using testing::ReadWholeFile;
using testing::WriteText;

// Keep() with its report on the standard error captured.
struct KeepResult {
  bool kept;
  std::string report;
};
KeepResult KeepCapturingReport(RunFiles& files) {
  ::testing::internal::CaptureStderr();
  const bool kept = files.Keep();
  return {kept, ::testing::internal::GetCapturedStderr()};
}

// Kept files take the earlier files' permission bits, on every file system:
// by exchange, or where it has no exchange or no hard links, by renames.
TEST(RunFilesKeep, KeptFilesReplaceTheEarlierOnesWithTheirPermissionBits) {
  testing::TempDirectory folder;
  const mode_t umask_ = umask(022);
  for (const testing::Lacks lacks : {testing::Lacks::kNothing, testing::Lacks::kExchange, testing::Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    for (const mode_t earlierMode : {0400, 0604, 0600, 0640, 0644}) {
      SCOPED_TRACE(earlierMode);
      fs::remove(folder.File("codes.tsv"));
      WriteText(folder.File("codes.tsv"), "earlier\n");
      chmod(folder.File("codes.tsv").c_str(), earlierMode);
      fs::remove(folder.File("new.tsv"));
      RunFiles files("test");
      const RunFiles::Created created =
          files.Create({}, {{"-c", folder.File("codes.tsv")}, {"-m", folder.File("new.tsv")}}, false);
      WriteText(created.text[0], "the run's table\n");
      WriteText(created.text[1], "a new table\n");
      testing::CallHooks hooks;
      hooks.beforeFolderCall = [&](const testing::FolderCall& call) { return testing::Lacking(lacks, call); };
      const testing::ScopedCallHooks installed(hooks);
      ASSERT_TRUE(files.Keep());
      EXPECT_EQ(ReadWholeFile(folder.File("codes.tsv")), "the run's table\n");
      EXPECT_EQ(ReadWholeFile(folder.File("new.tsv")), "a new table\n");
      EXPECT_EQ(PermissionBitsOf(folder.File("codes.tsv")), earlierMode);
      EXPECT_EQ(PermissionBitsOf(folder.File("new.tsv")), 0644u);
      EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"codes.tsv", "new.tsv"}));
    }
  }
  umask(umask_);
}

// A file in the run's folder that is not the one the run made when it ends
// (removed and replaced, even with the same content): nothing is kept or
// replaced.
TEST(RunFilesKeep, AFileThatIsNoLongerTheRunsOwnIsRefused) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  WriteText(folder.File("det.txt"), "earlier details\n");
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-d", folder.File("det.txt")}, {"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "the run's details\n");
  WriteText(created.text[1], "the run's output\n");
  WriteText(folder.File("planted"), "the run's output\n");
  fs::rename(folder.File("planted"), created.text[1]);
  const KeepResult result = KeepCapturingReport(files);
  EXPECT_FALSE(result.kept);
  EXPECT_EQ(result.report.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << result.report;
  EXPECT_TRUE(Contains(result.report, "is no longer the file this run wrote")) << result.report;
  EXPECT_TRUE(Contains(result.report, "Nothing was replaced")) << result.report;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(ReadWholeFile(folder.File("det.txt")), "earlier details\n");
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"det.txt", "out.txt"}));
}

// The earlier file is moved aside into the run's folder while the files are
// moved into place, and removed once they all are: its room is freed.
TEST(RunFilesKeep, TheEarlierFilesGoOnceTheFilesAreInPlace) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  // Another link to the earlier file shows how many links it has when the
  // run ends.
  fs::create_hard_link(folder.File("out.txt"), folder.File("watch"));
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "new\n");
  ASSERT_TRUE(files.Keep());
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "new\n");
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"out.txt", "watch"}));
  EXPECT_EQ(fs::hard_link_count(folder.File("watch")), 1u);
}

// Every file is on the disk before the first move, and every folder that
// took one after the last: a power loss then leaves the files of one run.
TEST(RunFilesKeep, TheFilesAndTheirFoldersReachTheDiskInOrder) {
  testing::TempDirectory folder;
  fs::create_directory(folder.File("a"));
  fs::create_directory(folder.File("b"));
  WriteText(folder.File("a/out.txt"), "earlier\n");
  std::vector<std::string> events;
  const auto identityOf = [](int descriptor) {
    struct stat status {};
    fstat(descriptor, &status);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  };
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-o", folder.File("a/out.txt")}, {"-d", folder.File("b/det.txt")}}, false);
  WriteText(created.text[0], "new output\n");
  WriteText(created.text[1], "new details\n");
  const std::string output = identityOf(open(created.text[0].c_str(), O_RDONLY | O_CLOEXEC));
  const std::string details = identityOf(open(created.text[1].c_str(), O_RDONLY | O_CLOEXEC));
  bool kept = false;
  {
    testing::CallHooks hooks;
    hooks.beforeFsync = [&](int descriptor) {
      events.push_back("fsync " + identityOf(descriptor));
      return 0;
    };
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      if (!call.removal && call.to == "out.txt" && call.from == "out.txt") {
        events.push_back("move " + std::to_string(call.toFolder == call.fromFolder));
      }
      return 0;
    };
    const testing::ScopedCallHooks installed(hooks);
    kept = files.Keep();
  }
  ASSERT_TRUE(kept);
  const auto position = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  const auto firstMove = std::find_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.rfind("move", 0) == 0; }) -
                         events.begin();
  EXPECT_LT(position("fsync " + output), firstMove);
  EXPECT_LT(position("fsync " + details), firstMove);
  const std::string a = identityOf(open(folder.File("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string b = identityOf(open(folder.File("b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The destinations are flushed before the moves too (what the moves rely
  // on); here, their last flush.
  const auto lastPosition = [&](const std::string& event) {
    return events.rend() - std::find(events.rbegin(), events.rend(), event) - 1;
  };
  const auto lastMove = events.rend() - std::find_if(events.rbegin(), events.rend(),
                                                     [](const std::string& e) { return e.rfind("move", 0) == 0; }) -
                        1;
  EXPECT_GT(lastPosition("fsync " + a), lastMove);
  EXPECT_GT(lastPosition("fsync " + b), lastMove);
  EXPECT_EQ(ReadWholeFile(folder.File("a/out.txt")), "new output\n");
  EXPECT_EQ(ReadWholeFile(folder.File("b/det.txt")), "new details\n");
}

// What a step relies on is on the disk before the step, so that a power
// loss never leaves a state the recovery misreads: the names of the run's
// files in new/ before new/ is marked ready (a ready/ that lacked one would
// be finished without it), the run's folder's own name in the destination
// before the run decides, and so before a file moves between them, and the
// folder of the earlier files before an earlier file goes into it (one
// whose name was lost would lose the file with it). On every file system.
TEST(RunFilesKeep, WhatEachStepReliesOnIsOnTheDiskBeforeIt) {
  for (const testing::Lacks lacks : {testing::Lacks::kNothing, testing::Lacks::kExchange, testing::Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    testing::TempDirectory folder;
    WriteText(folder.File("out.txt"), "earlier\n");
    RunFiles files("test");
    const RunFiles::Created created =
        files.Create({}, {{"-o", folder.File("out.txt")}, {"-l", folder.File("run.log")}}, false);
    WriteText(created.text[0], "new output\n");
    WriteText(created.text[1], "new log\n");
    const std::vector<std::string> runFolders = testing::RunFoldersUnder(folder.path());
    ASSERT_EQ(runFolders.size(), 1u);
    const FileIdentity destination = IdentityAt(folder.path());
    const FileIdentity runFolder = IdentityAt(runFolders[0]);
    const FileIdentity newFiles = IdentityAt(runFolders[0] + "/new");
    std::vector<std::string> events;
    bool kept = false;
    {
      testing::CallHooks hooks;
      hooks.beforeFsync = [&](int descriptor) {
        events.push_back(testing::IsFolder(descriptor, destination) ? "flush destination"
                         : testing::IsFolder(descriptor, runFolder) ? "flush run folder"
                         : testing::IsFolder(descriptor, newFiles)  ? "flush files"
                                                                    : "flush other");
        return 0;
      };
      hooks.afterCreation = [&](int, const std::string& name) {
        if (name == "earlier" || name == "placed") {
          events.push_back("make part");
        }
      };
      hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
        if (call.from == "new" && call.to == "ready") {
          events.push_back("mark ready");
        } else if (!call.removal && call.from == "out.txt" && call.to == "out.txt") {
          events.push_back(testing::IsFolder(call.fromFolder, destination) || testing::IsFolder(call.toFolder, destination)
                               ? "move through destination"
                               : "move within run folder");
        }
        return testing::Lacking(lacks, call);
      };
      const testing::ScopedCallHooks installed(hooks);
      ::testing::internal::CaptureStderr();
      kept = files.Keep();
      ::testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(kept);
    const auto first = [&](const std::string& event, std::size_t from = 0) {
      return static_cast<std::size_t>(std::find(events.begin() + from, events.end(), event) - events.begin());
    };
    std::string sequence;
    for (const std::string& event : events) {
      sequence += event + "\n";
    }
    EXPECT_LT(first("flush files"), first("mark ready")) << sequence;
    EXPECT_LT(first("flush destination"), first("mark ready")) << sequence;
    EXPECT_LT(first("mark ready"), first("move through destination")) << sequence;
    EXPECT_LT(first("make part"), events.size()) << sequence;
    EXPECT_LT(first("flush run folder", first("make part")), first("move through destination", first("make part")))
        << sequence;
    EXPECT_LT(first("flush run folder", first("make part")), first("move within run folder", first("make part")))
        << sequence;
  }
}

// A step of the moves that fails, at any file, on every file system: every
// earlier file is back as it was, byte for byte, nothing of the run is left,
// and the report says why with the system's reason and that nothing was
// replaced.
TEST(RunFilesKeep, AMoveThatFailsPutsBackEveryEarlierFile) {
  struct Case {
    const char* step;
    // Whether the call fails: given the call, and whether it moves a file
    // out of and into the destination folder.
    bool (*fails)(const testing::FolderCall& call, bool outOfDestination, bool intoDestination);
    bool failFolderFlush;
    int error;
  };
  const Case cases[] = {
      {"the second earlier file cannot be taken aside (no room)",
       [](const testing::FolderCall& call, bool out, bool into) {
         const bool exchange = (call.flags & RENAME_EXCHANGE) != 0;
         return (into && exchange && call.to == "second.txt") || (out && !call.link && call.from == "second.txt");
       },
       false, ENOSPC},
      {"the third file, which has no earlier one, cannot be put at its name",
       [](const testing::FolderCall& call, bool, bool into) { return into && call.to == "third.txt"; }, false, EIO},
      {"the folder cannot be flushed to the disk", nullptr, true, EIO},
  };
  for (const testing::Lacks lacks : {testing::Lacks::kNothing, testing::Lacks::kExchange, testing::Lacks::kHardLinks}) {
    SCOPED_TRACE(testing::Describe(lacks));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.step);
      testing::TempDirectory folder;
      WriteText(folder.File("first.txt"), "earlier first\n");
      WriteText(folder.File("second.txt"), "earlier second\n");
      chmod(folder.File("second.txt").c_str(), 0604);
      const FileIdentity destination = IdentityAt(folder.path());
      RunFiles files("test");
      const RunFiles::Created created = files.Create(
          {}, {{"-d", folder.File("first.txt")}, {"-o", folder.File("second.txt")}, {"-m", folder.File("third.txt")}},
          false);
      WriteText(created.text[0], "new first\n");
      WriteText(created.text[1], "new second\n");
      WriteText(created.text[2], "new third\n");
      KeepResult result;
      {
        // Only the first such call fails: the way back goes through the same
        // calls.
        bool failed = false;
        testing::CallHooks hooks;
        hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
          if (const int lacking = testing::Lacking(lacks, call); lacking != 0) {
            return lacking;
          }
          const bool out = testing::IsFolder(call.fromFolder, destination);
          const bool into = testing::IsFolder(call.toFolder, destination);
          if (failed || c.fails == nullptr || call.removal || !c.fails(call, out, into)) {
            return 0;
          }
          failed = true;
          return c.error;
        };
        hooks.beforeFsync = [&](int descriptor) {
          if (!c.failFolderFlush || failed || !testing::IsFolder(descriptor, destination)) {
            return 0;
          }
          failed = true;
          return c.error;
        };
        const testing::ScopedCallHooks installed(hooks);
        result = KeepCapturingReport(files);
      }
      EXPECT_FALSE(result.kept);
      EXPECT_EQ(result.report.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << result.report;
      EXPECT_TRUE(Contains(result.report, std::strerror(c.error))) << result.report;
      EXPECT_TRUE(Contains(result.report, "Nothing was replaced: the earlier files are as they were."))
          << result.report;
      EXPECT_EQ(ReadWholeFile(folder.File("first.txt")), "earlier first\n");
      EXPECT_EQ(ReadWholeFile(folder.File("second.txt")), "earlier second\n");
      EXPECT_EQ(PermissionBitsOf(folder.File("second.txt")), 0604u);
      EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"first.txt", "second.txt"}));
    }
  }
}

// Two runs on the same files: while this run's second move fails, another
// run has already put its own first file in place. That file stays; only
// what is still this run's own gets its earlier file back. The earlier file
// of the name the other run took stays in this run's folder, which stays,
// and the report says where it is instead of "Nothing was replaced".
TEST(RunFilesKeep, OnlyWhatIsStillTheRunsOwnGetsItsEarlierFileBack) {
  testing::TempDirectory folder;
  WriteText(folder.File("first.txt"), "before both runs\n");
  WriteText(folder.File("second.txt"), "earlier second\n");
  const FileIdentity destination = IdentityAt(folder.path());
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-d", folder.File("first.txt")}, {"-o", folder.File("second.txt")}}, false);
  WriteText(created.text[0], "this run's first\n");
  WriteText(created.text[1], "this run's second\n");
  KeepResult result;
  {
    bool failed = false;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall& call) {
      if (failed || call.removal || call.to != "second.txt" || !testing::IsFolder(call.toFolder, destination)) {
        return 0;
      }
      failed = true;
      // Meanwhile the other run kept its file (renamed by glibc's rename(),
      // which does not come through these hooks).
      WriteText(folder.File("other"), "the other run's first\n");
      std::rename(folder.File("other").c_str(), folder.File("first.txt").c_str());
      return EIO;
    };
    const testing::ScopedCallHooks installed(hooks);
    result = KeepCapturingReport(files);
  }
  EXPECT_FALSE(result.kept);
  EXPECT_EQ(ReadWholeFile(folder.File("first.txt")), "the other run's first\n");
  EXPECT_EQ(ReadWholeFile(folder.File("second.txt")), "earlier second\n");
  EXPECT_TRUE(Contains(result.report, "-d '" + folder.File("first.txt") + "' was replaced by another process"))
      << result.report;
  const std::vector<std::string> left = testing::RunFoldersUnder(folder.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadWholeFile(left[0] + "/earlier/first.txt"), "before both runs\n");
  EXPECT_TRUE(Contains(result.report, "its earlier file is at '" + left[0] + "/earlier/first.txt'")) << result.report;
  EXPECT_FALSE(Contains(result.report, "Nothing was replaced")) << result.report;
}

// A name swapped while the run lasts by someone who may write the folder:
// a link to a file elsewhere is neither written through nor replaced, and
// the run ends refused naming it.
TEST(RunFilesKeep, ALinkPutAtAFinalNameIsNeitherWrittenThroughNorReplaced) {
  testing::TempDirectory folder;
  WriteText(folder.File("victim.txt"), "the user's file elsewhere\n");
  chmod(folder.File("victim.txt").c_str(), 0600);
  WriteText(folder.File("out.txt"), "earlier\n");
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "the run's output\n");
  fs::remove(folder.File("out.txt"));
  fs::create_symlink(folder.File("victim.txt"), folder.File("out.txt"));
  const KeepResult result = KeepCapturingReport(files);
  EXPECT_FALSE(result.kept);
  EXPECT_TRUE(Contains(result.report, "something other than a regular file was put at that name")) << result.report;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.File("out.txt"))));
  EXPECT_EQ(ReadWholeFile(folder.File("victim.txt")), "the user's file elsewhere\n");
  EXPECT_EQ(PermissionBitsOf(folder.File("victim.txt")), 0600u);
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"out.txt", "victim.txt"}));
}

// A regular file of another account at the final name, there before the
// run or put there while it lasted, may narrow the bits of the run's file
// but never widen them beyond a new file's, nor, when it took the place of
// the user's own earlier file, beyond that file's: the run's results are
// never left writable or readable by more accounts on another account's
// word.
TEST(RunFilesKeep, AnotherAccountsFileNeverWidensTheRunsPermissionBits) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a file of another account needs the rights to give it one";
  }
  struct Case {
    bool beforeTheRun;
    mode_t planted;
    mode_t kept;
  };
  const Case cases[] = {{true, 0666, 0644}, {false, 0666, 0600}, {true, 0600, 0600}, {false, 0640, 0600},
                        {false, 0400, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.beforeTheRun ? "before the run, " : "while it lasted, ") + std::to_string(c.planted));
    testing::TempDirectory folder;
    const mode_t umask_ = umask(022);
    WriteText(folder.File("out.txt"), "earlier\n");
    chmod(folder.File("out.txt").c_str(), 0600);
    const auto plant = [&] {
      WriteText(folder.File("planted"), "another account's\n");
      chmod(folder.File("planted").c_str(), c.planted);
      ASSERT_EQ(chown(folder.File("planted").c_str(), 65534, 65534), 0);
      fs::rename(folder.File("planted"), folder.File("out.txt"));
    };
    if (c.beforeTheRun) {
      plant();
    }
    RunFiles files("test");
    const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
    WriteText(created.text[0], "the run's output\n");
    if (!c.beforeTheRun) {
      plant();
    }
    ASSERT_TRUE(files.Keep());
    umask(umask_);
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "the run's output\n");
    EXPECT_EQ(PermissionBitsOf(folder.File("out.txt")), c.kept);
  }
}

// A log that did not take every line (a file-size limit, a full disk) keeps
// the run's files out, whether the run replaces it or appends to it.
TEST(RunFilesKeep, ALogThatLostLinesKeepsEveryFileOut) {
  for (const bool appended : {false, true}) {
    SCOPED_TRACE(appended ? "appended" : "replaced");
    testing::TempDirectory folder;
    WriteText(folder.File("out.txt"), "earlier\n");
    WriteText(folder.File("run.log"), "earlier log\n");
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      RunFiles files("test");
      if (appended) {
        files.OpenAppendedLog({"-l", folder.File("run.log")});
      }
      const RunFiles::Created created = files.Create(
          {}, appended ? std::vector<WrittenPath>{{"-o", folder.File("out.txt")}}
                       : std::vector<WrittenPath>{{"-o", folder.File("out.txt")}, {"-l", folder.File("run.log")}},
          false);
      WriteText(created.text[0], "the run's output\n");
      files.LogTo(folder.File("run.log"), "info");
      const rlimit limit{200, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      for (int line = 0; line < 20; ++line) {
        QUMO_LOG_ERROR << "a line of the run's log " << line;
      }
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
      return files.Keep() ? 1 : 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
    if (!appended) {
      EXPECT_EQ(ReadWholeFile(folder.File("run.log")), "earlier log\n");
    }
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"out.txt", "run.log"}));
  }
}

// Memory that ran out during the run keeps every file out, also when the
// failure was caught and dropped on the way (here, by the run's own work).
TEST(RunFilesKeep, MemoryThatRanOutKeepsEveryFileOut) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "an incomplete output\n");
  {
    const testing::FailingAllocation failing(1);
    try {
      std::vector<double> bout(1000);
      bout[0] = 1.0;
    } catch (const std::bad_alloc&) {
    }
    EXPECT_TRUE(failing.Failed());
  }
  const KeepResult result = KeepCapturingReport(files);
  EXPECT_FALSE(result.kept);
  EXPECT_TRUE(Contains(result.report, "The run ran out of memory")) << result.report;
  EXPECT_TRUE(Contains(result.report, "Nothing was replaced")) << result.report;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
}

// Whatever fails inside the keeping, Keep says so and returns: the process
// is free for the next run, and nothing was replaced.
TEST(RunFilesKeep, NothingEscapesKeepAndTheNextRunMayStart) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  {
    RunFiles files("test");
    const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
    WriteText(created.text[0], "new\n");
    testing::CallHooks hooks;
    hooks.beforeFsync = [](int) -> int { throw std::runtime_error("a failure inside the keeping"); };
    const testing::ScopedCallHooks installed(hooks);
    const KeepResult result = KeepCapturingReport(files);
    EXPECT_FALSE(result.kept);
    EXPECT_TRUE(Contains(result.report, "Nothing was replaced")) << result.report;
  }
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
  RunFiles next("next");
  const RunFiles::Created created = next.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "next\n");
  EXPECT_TRUE(next.Keep());
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "next\n");
}

// The run's folder renamed ready whose flush to the disk fails: nothing was
// moved, so the folder goes whole (a ready/ left behind would tell a
// recovery to finish the moves), and the report says what is true.
TEST(RunFilesKeep, AReadyMarkThatCannotBeFlushedLeavesNothingOfTheRun) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "new\n");
  const std::vector<std::string> runFolders = testing::RunFoldersUnder(folder.path());
  ASSERT_EQ(runFolders.size(), 1u);
  const FileIdentity runFolder = IdentityAt(runFolders[0]);
  KeepResult result;
  {
    bool renamed = false;
    bool failed = false;
    testing::CallHooks hooks;
    hooks.afterFolderCall = [&](const testing::FolderCall& call, int done) {
      renamed = renamed || (done == 0 && call.from == "new" && call.to == "ready");
    };
    hooks.beforeFsync = [&](int descriptor) {
      if (!renamed || failed || !testing::IsFolder(descriptor, runFolder)) {
        return 0;
      }
      failed = true;
      return EIO;
    };
    const testing::ScopedCallHooks installed(hooks);
    result = KeepCapturingReport(files);
  }
  EXPECT_FALSE(result.kept);
  EXPECT_TRUE(Contains(result.report, "Could not mark the run's folder '" + runFolders[0] +
                                          "' ready: Input/output error.")) << result.report;
  EXPECT_TRUE(Contains(result.report, "Nothing was replaced: the earlier files are as they were.")) << result.report;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
}

}  // namespace
}  // namespace qumo
