// A run whose files go to several folders decides what to do with them at
// one point, for all of its folders at once. Whatever a KILL leaves at any
// step of its end: a later run of the names of any one of its folders is
// refused exactly while a folder of the run, which had decided, holds one of
// those names, and never loses its files to the recovery afterwards; the
// recovery given only some of the run's folders, in any order, changes
// nothing and names the others (or, given folders that name no others,
// changes no final name); given all of them, in any order and one of them
// twice, it leaves the files of one run at every name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/run_files.h"
#include "foundation/message.h"
#include "run_files_fixture.h"
#include "run_recovery_fixture.h"
#include "support/call_hooks.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::FilesUnder;
using testing::Layout;
using testing::RunFoldersUnder;

const Layout kSpreadLayouts[] = {
    {"two folders", {"a/out.h5", "b/det.h5", "a/run.log"}, {"a/out.h5", "b/det.h5", "a/run.log"}},
    {"three folders", {"a/out.h5", "b/det.h5", "c/run.log"}, {"a/out.h5", "b/det.h5"}},
};

// The folders the layout's files go to, relative to the scratch folder, in
// the order of their first file.
std::vector<std::string> DestinationsOf(const Layout& layout) {
  std::vector<std::string> folders;
  for (const std::string& file : layout.files) {
    const std::string folder = fs::path(file).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  return folders;
}

std::vector<std::string> FilesIn(const Layout& layout, const std::string& folder) {
  std::vector<std::string> files;
  std::copy_if(layout.files.begin(), layout.files.end(), std::back_inserter(files),
               [&folder](const std::string& file) { return fs::path(file).parent_path() == folder; });
  return files;
}

// Whether the run had decided what to do with its files: the folder of its
// first file is marked to keep them (ready/) or to put the earlier files
// back (undo/).
bool RunHadDecided(const std::vector<std::string>& left, const std::string& root, const Layout& layout) {
  const fs::path first = fs::path(root) / fs::path(layout.files.front()).parent_path();
  for (const std::string& folder : left) {
    if (fs::path(folder).parent_path() == first) {
      return fs::exists(folder + "/ready") || fs::exists(folder + "/undo");
    }
  }
  return false;
}

// Whether the run folder `runFolder` holds a file of one of `files`' names
// in any of its parts.
bool HoldsAny(const std::string& runFolder, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (fs::path(file).parent_path() != fs::path(runFolder).parent_path().filename()) {
      continue;
    }
    for (const char* part : {"new", "ready", "undo", "earlier", "placed"}) {
      if (fs::exists(fs::symlink_status(fs::path(runFolder) / part / fs::path(file).filename()))) {
        return true;
      }
    }
  }
  return false;
}

// The files at the final names (outside the run's folders).
std::map<std::string, std::string> FinalFilesUnder(const std::string& root) {
  std::map<std::string, std::string> files = FilesUnder(root);
  for (auto file = files.begin(); file != files.end();) {
    file = Contains(file->first, ".partial-") ? files.erase(file) : std::next(file);
  }
  return files;
}

// Every ordering of every part of `folders` that leaves at least one out.
std::vector<std::vector<std::string>> PartsInEachOrder(std::vector<std::string> folders) {
  std::vector<std::vector<std::string>> parts;
  const unsigned all = (1u << folders.size()) - 1;
  for (unsigned chosen = 1; chosen < all; ++chosen) {
    std::vector<std::string> part;
    for (std::size_t k = 0; k < folders.size(); ++k) {
      if ((chosen & (1u << k)) != 0) {
        part.push_back(folders[k]);
      }
    }
    std::sort(part.begin(), part.end());
    do {
      parts.push_back(part);
    } while (std::next_permutation(part.begin(), part.end()));
  }
  return parts;
}

// A later run of `files` in this process: "" when it kept them, otherwise
// the refusal of its creation.
std::string LaterRunOf(const std::string& root, const std::vector<std::string>& files) {
  try {
    RunFiles later("later");
    const RunFiles::Created created = later.Create({}, testing::Written(root, files), false);
    for (std::size_t k = 0; k < files.size(); ++k) {
      testing::WriteText(created.text[k], testing::ContentOf("later", files[k]));
    }
    ::testing::internal::CaptureStderr();
    const bool kept = later.Keep();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(kept) << report;
    return "";
  } catch (const Message& refused) {
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    return refused.specificMessage;
  }
}

TEST(RunFilesFolders, AKillAtAnyStepStopsALaterRunOfOneFoldersNamesOnlyWhileADecidedRunsFolderHoldsThem) {
  for (const Layout& layout : kSpreadLayouts) {
    SCOPED_TRACE(layout.name);
    bool runEnded = false;
    for (int n = 1; !runEnded; ++n) {
      SCOPED_TRACE("killed before call " + std::to_string(n));
      for (const std::string& destination : DestinationsOf(layout)) {
        SCOPED_TRACE("a later run of the names in " + destination);
        const testing::TempDirectory folder(testing::ScratchOn::kMemory);
        const std::string root = folder.path();
        testing::WriteEarlierFiles(folder, layout);
        if (!testing::KillRunAtCall(root, layout, n, testing::Lacks::kNothing, false)) {
          runEnded = true;
          break;
        }
        const std::vector<std::string> left = RunFoldersUnder(root);
        const bool decided = RunHadDecided(left, root, layout);
        const testing::Sets sets = testing::SetsOf(layout);
        // What the killed run's files must come to: its own once it had
        // decided to keep them (or was done), otherwise the earlier ones.
        const bool runKeeps = decided || FinalFilesUnder(root) == sets.kept;
        const std::vector<std::string> names = FilesIn(layout, destination);
        // A folder of a run that had decided holds one of the later run's
        // names.
        const bool holdsNames = decided && std::any_of(left.begin(), left.end(), [&](const std::string& runFolder) {
                                  return HoldsAny(runFolder, names);
                                });
        const std::map<std::string, std::string> before = FilesUnder(root);
        const std::string refusal = LaterRunOf(root, names);
        EXPECT_EQ(!refusal.empty(), holdsNames) << refusal << "\n" << testing::Tree(root);
        std::map<std::string, std::string> expected = runKeeps ? sets.kept : sets.earlier;
        if (!refusal.empty()) {
          EXPECT_EQ(FilesUnder(root), before);
          EXPECT_TRUE(Contains(refusal, "Nothing was replaced.")) << refusal;
          for (const std::string& runFolder : left) {
            EXPECT_TRUE(Contains(refusal, "'" + runFolder + "'")) << refusal;
          }
        } else {
          for (const std::string& file : names) {
            expected[file] = testing::ContentOf("later", file);
          }
        }
        const testing::Recovered recovered = testing::RecoverInProcess(left);
        EXPECT_EQ(recovered.status, left.empty() ? kRecoveryRefused : kRecovered) << recovered.error;
        EXPECT_EQ(FilesUnder(root), expected) << "not the files of one run, or the later run's were lost\n"
                                              << recovered.output << recovered.error;
        if (::testing::Test::HasFailure()) {
          return;
        }
      }
    }
  }
}

// Also of a run whose last move failed, so that it went back.
TEST(RunFilesFolders, AKillAtAnyStepLeavesFoldersThatAreRecoveredOnlyAllTogether) {
  for (const auto& [layout, failing] : {std::pair{&kSpreadLayouts[0], false}, std::pair{&kSpreadLayouts[1], false},
                                        std::pair{&kSpreadLayouts[1], true}}) {
    SCOPED_TRACE(std::string(layout->name) + (failing ? ", going back" : ""));
    for (int n = 1;; ++n) {
      SCOPED_TRACE("killed before call " + std::to_string(n));
      const testing::TempDirectory folder(testing::ScratchOn::kMemory);
      const std::string root = folder.path();
      testing::WriteEarlierFiles(folder, *layout);
      if (!testing::KillRunAtCall(root, *layout, n, testing::Lacks::kNothing, failing)) {
        break;
      }
      const std::vector<std::string> killed = RunFoldersUnder(root);
      const bool wentBack = std::any_of(killed.begin(), killed.end(),
                                        [](const std::string& runFolder) { return fs::exists(runFolder + "/undo"); });
      for (const std::vector<std::string>& part : PartsInEachOrder(RunFoldersUnder(root))) {
        std::string given;
        for (const std::string& runFolder : part) {
          given += " " + runFolder;
        }
        SCOPED_TRACE("given" + given);
        const std::vector<std::string> left = RunFoldersUnder(root);
        const std::string tree = testing::Tree(root);
        const std::map<std::string, std::string> before = FilesUnder(root);
        const std::map<std::string, std::string> finalBefore = FinalFilesUnder(root);
        const testing::Recovered recovered = testing::RecoverInProcess(part);
        if (recovered.status == kRecoveryRefused) {
          EXPECT_EQ(testing::Tree(root), tree);
          EXPECT_EQ(FilesUnder(root), before);
          const auto given = [&part](const std::string& runFolder) {
            return std::find(part.begin(), part.end(), runFolder) != part.end();
          };
          // Each folder left out is named, unless none given is there.
          for (const std::string& runFolder : left) {
            const bool named = given(runFolder) || Contains(recovered.error, "'" + runFolder + "'") ||
                               std::none_of(left.begin(), left.end(), given);
            EXPECT_TRUE(named) << runFolder << "\n" << recovered.error;
          }
        } else {
          // Folders that name none of the others (those of a run that had
          // not decided, or with only their removal left) may go one part at
          // a time: no final name changes.
          EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
          EXPECT_EQ(FinalFilesUnder(root), finalBefore) << recovered.output;
        }
        if (::testing::Test::HasFailure()) {
          return;
        }
      }
      // Every folder that is left, in an order of its own for each step, one
      // of them given a second time by another spelling.
      std::vector<std::string> all = RunFoldersUnder(root);
      for (int turn = 0; turn < n; ++turn) {
        std::next_permutation(all.begin(), all.end());
      }
      if (!all.empty()) {
        all.push_back(all.front() + "/");
      }
      const testing::Recovered recovered = testing::RecoverInProcess(all);
      EXPECT_EQ(recovered.status, all.empty() ? kRecoveryRefused : kRecovered) << recovered.error;
      testing::ExpectOneRunsFiles(root, *layout, recovered.output + recovered.error);
      if (wentBack) {
        EXPECT_EQ(FilesUnder(root), testing::SetsOf(*layout).earlier) << "a run that went back was finished";
      }
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

// A run killed while it still wrote its files leaves folders that do not
// stop a later run of the same files; the later run names each of them, on
// the standard error and in its log, with the recovery that removes it.
TEST(RunFilesFolders, ALaterRunNamesTheFoldersOfARunStoppedBeforeItDecided) {
  const Layout& layout = kSpreadLayouts[0];
  const testing::TempDirectory folder;
  const std::string root = folder.path();
  testing::WriteEarlierFiles(folder, layout);
  ASSERT_TRUE(testing::KillRunAtCall(root, layout, 1, testing::Lacks::kNothing, false));
  const std::vector<std::string> left = RunFoldersUnder(root);
  ASSERT_EQ(left.size(), 2u);
  const std::string log = root + "/a/run.log";
  bool kept = false;
  std::string said;
  {
    RunFiles later("later");
    const RunFiles::Created created =
        later.Create({}, {{"-o", root + "/a/out.h5"}, {"-o", root + "/b/det.h5"}, {"-l", log}}, false);
    testing::WriteText(created.text[0], "later output\n");
    testing::WriteText(created.text[1], "later details\n");
    ::testing::internal::CaptureStderr();
    later.LogTo(log, "warn");
    kept = later.Keep();
    said = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_TRUE(kept) << said;
  const std::string logged = testing::ReadWholeFile(log);
  for (const std::string& runFolder : left) {
    const std::string note = "The folder '" + runFolder + "' is left from a run that was stopped before it " +
                             "decided to keep its files; it does not stop this run, and qumo-recover-run '" +
                             runFolder + "' removes what that run left.";
    EXPECT_TRUE(Contains(said, "Warning: " + note + "\n")) << said;
    EXPECT_EQ(said.find(note), said.rfind(note)) << "said more than once\n" << said;
    EXPECT_TRUE(Contains(logged, note)) << logged;
  }
  EXPECT_EQ(testing::ReadWholeFile(root + "/a/out.h5"), "later output\n");
  const testing::Recovered recovered = testing::RecoverWithProgram(left);
  EXPECT_EQ(recovered.status, kRecovered) << recovered.error;
  EXPECT_TRUE(Contains(recovered.output, "dropped: the run had not decided to keep its files")) << recovered.output;
  EXPECT_EQ(testing::ReadWholeFile(root + "/a/out.h5"), "later output\n");
  EXPECT_EQ(testing::ReadWholeFile(root + "/b/det.h5"), "later details\n");
  EXPECT_EQ(RunFoldersUnder(root), std::vector<std::string>{});
}

// A stop signal at any step of the keeping of a run over several folders
// before it holds such signals, the making of each folder's list of the
// run's folders included, removes every folder of the run: the list is
// noted for removal before it is made.
TEST(RunFilesFolders, AStopSignalBeforeTheRunDecidedLeavesNoFolderOfTheRun) {
  const Layout& layout = kSpreadLayouts[1];
  const testing::Sets sets = testing::SetsOf(layout);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("stopped at step " + std::to_string(n));
    const testing::TempDirectory folder(testing::ScratchOn::kMemory);
    const std::string root = folder.path();
    testing::WriteEarlierFiles(folder, layout);
    const int status = testing::InChild([&] {
      testing::HandleByDefault({SIGTERM});
      RunFiles files("test");
      const RunFiles::Created created = files.Create({}, testing::Written(root, layout.files), false);
      for (std::size_t k = 0; k < layout.files.size(); ++k) {
        testing::WriteText(created.text[k], testing::ContentOf("new", layout.files[k]));
      }
      int steps = 0;
      const auto step = [&] {
        if (++steps == n) {
          raise(SIGTERM);
        }
      };
      testing::CallHooks hooks;
      hooks.beforeFolderCall = [&](const testing::FolderCall&) { return step(), 0; };
      hooks.beforeFsync = [&](int) { return step(), 0; };
      hooks.afterCreation = [&](int, const std::string&) { step(); };
      const testing::ScopedCallHooks installed(hooks);
      return files.Keep() ? testing::kRunKept : testing::kRunNotKept;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << testing::DescribeWaitStatus(status);
    EXPECT_EQ(RunFoldersUnder(root), std::vector<std::string>{}) << testing::Tree(root);
    const std::map<std::string, std::string> left = FilesUnder(root);
    EXPECT_TRUE(left == sets.earlier || left == sets.kept) << testing::Tree(root);
    // Once the run holds the signal, it keeps its files first.
    if (::testing::Test::HasFailure() || left == sets.kept) {
      break;
    }
  }
}

}  // namespace
}  // namespace qumo
