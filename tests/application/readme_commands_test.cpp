// The README's commands, run as written: every inline command and shell block
// line that starts with "build/apps/" or "build/tools/" and has arguments,
// from a folder whose
// "build" holds the built programs and a copy of the example recording.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/build_variant.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

// Commands in backticks or in ``` blocks; lines ending in "\" continue.
std::vector<std::string> ReadmeCommands(const std::string& readme) {
  std::vector<std::string> commands;
  const auto collect = [&](std::string text) {
    std::string joined;
    for (char c : text) {
      joined += (c == '\n') ? ' ' : c;
    }
    std::string cleaned;
    for (std::size_t i = 0; i < joined.size(); ++i) {
      if (joined[i] == '\\' && i + 1 < joined.size() && joined[i + 1] == ' ') {
        continue;
      }
      cleaned += joined[i];
    }
    // A program's bare name in the text is no command.
    const bool withArguments = cleaned.find(' ') != std::string::npos;
    if (withArguments && (cleaned.rfind("build/apps/", 0) == 0 || cleaned.rfind("build/tools/", 0) == 0)) {
      commands.push_back(cleaned);
    }
  };
  for (std::size_t at = 0; at < readme.size();) {
    if (readme.compare(at, 3, "```") == 0) {
      const std::size_t lineEnd = readme.find('\n', at);
      const std::size_t end = readme.find("```", lineEnd);
      std::string block = readme.substr(lineEnd + 1, end - lineEnd - 1);
      // One command per line, continued over "\" line ends.
      std::string command;
      for (std::size_t start = 0; start < block.size();) {
        const std::size_t stop = std::min(block.find('\n', start), block.size());
        std::string line = block.substr(start, stop - start);
        start = stop + 1;
        const bool continued = !line.empty() && line.back() == '\\';
        command += continued ? line.substr(0, line.size() - 1) : line;
        if (!continued) {
          collect(command);
          command.clear();
        }
      }
      at = end + 3;
    } else if (readme[at] == '`') {
      const std::size_t end = readme.find('`', at + 1);
      collect(readme.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      ++at;
    }
  }
  return commands;
}

TEST(ReadmeCommands, RunAsWritten) {
  const std::vector<std::string> commands = ReadmeCommands(testing::ReadWholeFile(QUMO_README));
  ASSERT_GE(commands.size(), 3u);
  testing::TempDirectory folder;
  const fs::path build = fs::path(folder.File("build"));
  fs::create_directories(build / "examples");
  fs::create_directory_symlink(fs::path(testing::AnkleWalkReportProgram()).parent_path(), build / "apps");
  fs::create_directory_symlink(fs::path(QUMO_SIMULATE_RECORDING).parent_path(), build / "tools");
  fs::copy_file(QUMO_ANKLE_WALK_EXAMPLE, build / "examples" / "ankle_walk.h5");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string shell = "cd '" + folder.File("") + "' && " + command + " > /dev/null 2>&1";
    const int status = std::system(shell.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_TRUE(fs::exists(build / "examples" / "ankle_walk_output.h5"));
}

}  // namespace
}  // namespace qumo
