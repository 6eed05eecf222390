// What a KILL (or a power loss) leaves of a run at each step of its end, and
// the README's recipe for it: after the recipe, the folders hold the files of
// one run, all earlier or all new, and nothing else of the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "application/run/run_files.h"
#include "run_files_fixture.h"
#include "support/call_hooks.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::ReadWholeFile;
using testing::WriteText;

// The README's shell function that finishes or drops what a KILL left.
std::string ReadmeRecipe() {
  const std::string readme = ReadWholeFile(QUMO_README);
  const std::size_t start = readme.find("finish_or_drop_run() {");
  const std::size_t end = readme.find("\n}\n", start);
  EXPECT_NE(start, std::string::npos) << "the README has no recipe";
  EXPECT_NE(end, std::string::npos) << "the README's recipe has no end";
  return start == std::string::npos || end == std::string::npos ? "" : readme.substr(start, end + 3 - start);
}

// The folders' files (path relative to `root` and content), the run's own
// folders included.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadWholeFile(entry.path().string());
    }
  }
  return files;
}

// The run's folders a KILL left under `root`.
std::vector<std::string> RunFoldersUnder(const std::string& root) {
  static const std::regex kRunFolder(R"(.*\.partial-[a-z0-9]{12})");
  std::vector<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && std::regex_match(entry.path().filename().string(), kRunFolder)) {
      folders.push_back(entry.path().string());
    }
  }
  return folders;
}

struct Layout {
  const char* name;
  // The run's files, relative to the scratch folder; those with an earlier
  // file get one first.
  std::vector<std::string> files;
  std::vector<std::string> withEarlier;
};

// A run killed before its n-th call that changes a folder or flushes one to
// the disk, from the start of Keep. Returns whether it was killed (false:
// it ended before).
bool KillRunAtCall(const std::string& root, const Layout& layout, int n) {
  const int status = testing::InChild([&] {
    RunFiles files("test");
    std::vector<WrittenPath> written;
    for (const std::string& file : layout.files) {
      written.push_back({"-o", root + "/" + file});
    }
    const RunFiles::Created created = files.Create({}, written, false);
    for (std::size_t k = 0; k < layout.files.size(); ++k) {
      WriteText(created.text[k], "new " + layout.files[k] + "\n");
    }
    int calls = 0;
    testing::CallHooks hooks;
    hooks.beforeFolderCall = [&](const testing::FolderCall&) { return ++calls == n ? raise(SIGKILL) : 0; };
    hooks.beforeFsync = [&](int) { return ++calls == n ? raise(SIGKILL) : 0; };
    const testing::ScopedCallHooks installed(hooks);
    return files.Keep() ? 0 : 1;
  });
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  return WIFSIGNALED(status);
}

TEST(RunFilesRecovery, TheReadmeRecipeLeavesTheFilesOfOneRunAfterAKillAtAnyStep) {
  const std::string recipe = ReadmeRecipe();
  ASSERT_FALSE(recipe.empty());
  const Layout layouts[] = {
      {"one folder", {"out.h5", "det.h5", "run.log"}, {"out.h5", "det.h5"}},
      {"two folders", {"a/out.h5", "b/det.h5", "a/run.log"}, {"a/out.h5", "b/det.h5", "a/run.log"}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::map<std::string, std::string> earlier;
    std::map<std::string, std::string> kept;
    for (const std::string& file : layout.files) {
      kept[file] = "new " + file + "\n";
    }
    for (const std::string& file : layout.withEarlier) {
      earlier[file] = "earlier " + file + "\n";
    }
    int killed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("killed before call " + std::to_string(n));
      testing::TempDirectory folder;
      fs::create_directory(folder.File("a"));
      fs::create_directory(folder.File("b"));
      for (const auto& [file, content] : earlier) {
        WriteText(folder.File(file), content);
      }
      if (!KillRunAtCall(folder.path(), layout, n)) {
        break;
      }
      ++killed;
      std::string command = recipe + "finish_or_drop_run";
      for (const std::string& run : RunFoldersUnder(folder.path())) {
        command += " '" + run + "'";
      }
      ASSERT_EQ(std::system(("sh -c \"$(cat <<'RECIPE'\n" + command + "\nRECIPE\n)\"").c_str()), 0) << command;
      const std::map<std::string, std::string> left = FilesUnder(folder.path());
      EXPECT_TRUE(left == earlier || left == kept) << "neither all earlier nor all new files";
      EXPECT_TRUE(RunFoldersUnder(folder.path()).empty());
    }
    EXPECT_GT(killed, 5) << "the keeping took fewer steps than it has";
  }
}

}  // namespace
}  // namespace qumo
