// What the tests of a run's end cut short share: a run of a few small files
// in one folder or several, in a child process stopped or killed at a chosen
// step of its keeping, the recovery (qumo-recover-run) on what it left, as a
// person runs it or in this process, and the check that the final names hold
// the files of one run.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/run/run_files.h"
#include "recover_run/run_recovery.h"
#include "run_files_fixture.h"
#include "support/call_hooks.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo::testing {

struct Layout {
  const char* name;
  // The run's files, relative to the scratch folder (names starting with a
  // dot included); those with an earlier file get one first.
  std::vector<std::string> files;
  std::vector<std::string> withEarlier;
};

inline std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// What a run tagged `tag` ("new", "later", ...) writes into `file`.
inline std::string ContentOf(const std::string& tag, const std::string& file) { return tag + " " + file + "\n"; }

// The scratch folder's files before the run and as the run would leave them.
struct Sets {
  std::map<std::string, std::string> earlier;
  std::map<std::string, std::string> kept;
};
inline Sets SetsOf(const Layout& layout, const std::string& tag = "new") {
  Sets sets;
  for (const std::string& file : layout.files) {
    sets.kept[file] = ContentOf(tag, file);
  }
  for (const std::string& file : layout.withEarlier) {
    sets.earlier[file] = ContentOf("earlier", file);
  }
  return sets;
}

// The folders of the layout's files, and the earlier files.
inline void WriteEarlierFiles(const TempDirectory& folder, const Layout& layout) {
  for (const std::string& file : layout.files) {
    std::filesystem::create_directories(std::filesystem::path(folder.File(file)).parent_path());
  }
  for (const auto& [file, content] : SetsOf(layout).earlier) {
    WriteText(folder.File(file), content);
  }
}

inline std::vector<WrittenPath> Written(const std::string& root, const std::vector<std::string>& files) {
  std::vector<WrittenPath> written;
  for (const std::string& file : files) {
    written.push_back({"-o", root + "/" + file});
  }
  return written;
}

// A run in a child process: what it writes, and where its keeping stops.
struct RunPlan {
  std::string root;
  const Layout* layout = nullptr;
  std::string tag = "new";
  // The run raises `signal` before its `stopAt`-th call that changes a
  // folder or flushes one to the disk, from the start of Keep (0: never).
  int stopAt = 0;
  int signal = SIGKILL;
  Lacks lacks = Lacks::kNothing;
  // The first move of its last file fails, so that it goes back.
  bool failing = false;
  // The locks it waits for are given up at once (folder_locks.h).
  bool impatient = false;
  // Each call that changes a folder takes a millisecond longer, so that the
  // moves of runs that keep their files at once overlap.
  bool slow = false;
  // When not -1, the run reads a byte from it (a pipe's end) once its files
  // are written, and then keeps them: several runs given their bytes at
  // once keep theirs at once.
  int startKeeping = -1;
  std::string standardError;
};

// The run's exit status: kept or not.
inline constexpr int kRunKept = 0;
inline constexpr int kRunNotKept = 48;

// Starts the run of `plan` in a child process; it ends with kRunKept or
// kRunNotKept (or by the signal).
inline pid_t StartRun(const RunPlan& plan) {
  return StartChild(
      [&plan] {
        RunFiles files("test");
        const std::vector<std::string>& names = plan.layout->files;
        const RunFiles::Created created = files.Create({}, Written(plan.root, names), false);
        for (std::size_t k = 0; k < names.size(); ++k) {
          WriteText(created.text[k], ContentOf(plan.tag, names[k]));
        }
        if (plan.startKeeping >= 0) {
          char byte = 0;
          static_cast<void>(read(plan.startKeeping, &byte, 1));
        }
        const std::string last = NameOf(names.back());
        int calls = 0;
        bool failed = false;
        CallHooks hooks;
        hooks.beforeFolderCall = [&](const FolderCall& call) {
          if (++calls == plan.stopAt) {
            raise(plan.signal);
          }
          if (plan.slow) {
            usleep(1000);
          }
          if (const int lacking = Lacking(plan.lacks, call); lacking != 0) {
            return lacking;
          }
          if (plan.failing && !failed && !call.removal && call.to == last) {
            failed = true;
            return EIO;
          }
          return 0;
        };
        hooks.beforeFsync = [&](int) { return ++calls == plan.stopAt ? raise(plan.signal) : 0; };
        hooks.beforeSleep = [&plan] { return !plan.impatient; };
        const ScopedCallHooks installed(hooks);
        return files.Keep() ? kRunKept : kRunNotKept;
      },
      plan.standardError);
}

// A run of `layout` killed before its n-th call that changes a folder or
// flushes one to the disk, from the start of Keep, on a file system that
// lacks `lacks`; with `failing`, the first move of its last file fails, so
// that it goes back. Returns whether it was killed (false: it ended before).
inline bool KillRunAtCall(const std::string& root, const Layout& layout, int n, Lacks lacks, bool failing) {
  RunPlan plan;
  plan.root = root;
  plan.layout = &layout;
  plan.stopAt = n;
  plan.lacks = lacks;
  plan.failing = failing;
  const pid_t child = StartRun(plan);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == (failing ? kRunNotKept : kRunKept)))
      << status;
  return WIFSIGNALED(status);
}

struct Recovered {
  int status = -1;
  std::string output;
  std::string error;
};

// qumo-recover-run with `words` (folders, or options), as a person runs it.
inline Recovered RecoverWithProgram(const std::vector<std::string>& words) {
  const TempDirectory streams;
  std::vector<std::string> command = {QUMO_RECOVER_RUN};
  command.insert(command.end(), words.begin(), words.end());
  const pid_t child = SpawnProgram(command, streams.File("out"), streams.File("err"));
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(streams.File("out")),
          ReadWholeFile(streams.File("err"))};
}

// RecoverRun in this process, for a recovery whose calls a test watches or
// fails.
inline Recovered RecoverInProcess(const std::vector<std::string>& folders) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RecoverRun(folders, out, err);
  return {status, out.str(), err.str()};
}

// The folders of the first qumo-recover-run command in `text` (each
// quoted as a shell quotes it), as a person would copy them from it.
inline std::vector<std::string> RecoveryCommandWords(const std::string& text) {
  constexpr char kCommand[] = "qumo-recover-run ";
  std::vector<std::string> words;
  std::size_t at = text.find(std::string(kCommand) + "'");
  if (at == std::string::npos) {
    return words;
  }
  for (at += sizeof kCommand - 1; at < text.size() && text[at] == '\'';) {
    std::string word;
    for (++at;;) {
      const std::size_t end = text.find('\'', at);
      if (end == std::string::npos) {
        return {};
      }
      word += text.substr(at, end - at);
      at = end + 1;
      if (text.compare(at, 3, "\\''") != 0) {
        break;
      }
      word += '\'';
      at += 3;
    }
    words.push_back(word);
    if (at >= text.size() || text[at] != ' ') {
      break;
    }
    ++at;
  }
  return words;
}

// Everything under `root`, one path a line, for the messages.
inline std::string Tree(const std::string& root) {
  std::string tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    tree += entry.path().lexically_relative(root).string() + "\n";
  }
  return tree;
}

// The final names hold one run's files, and nothing else is left.
inline void ExpectOneRunsFiles(const std::string& root, const Layout& layout, const std::string& context) {
  const Sets sets = SetsOf(layout);
  const std::map<std::string, std::string> left = FilesUnder(root);
  EXPECT_TRUE(left == sets.earlier || left == sets.kept) << "neither all earlier nor all new files\n" << context;
  EXPECT_EQ(RunFoldersUnder(root), std::vector<std::string>{}) << context;
}

}  // namespace qumo::testing
