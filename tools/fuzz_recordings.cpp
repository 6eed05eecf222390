// Runs a program on every damaged copy of a recording that the recording
// mutator makes and tallies how each run ended: the program passes when every
// run ends with 0 or a message code (2 to 64), never by a signal, a time-out
// or an uncoded status (82 to 85 and the rest). Not part of the tests: a few
// thousand runs take minutes.
//
//   fuzz_recordings --input build/examples/ankle_walk.h5 --program build/apps/AnkleWalkReport
//                   --folder /tmp/fuzz [--limit 500] [--timeout 120] [-- extra words...]
//
// The program is run as `program -i <damaged> -o <out> -d <details> extra...`
// with its console output discarded; every run that did not end coded is
// listed with its damage.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tclap/CmdLine.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_mutator.h"

extern char** environ;

namespace {

struct Outcome {
  bool coded = false;
  std::string how;  // "status N", "signal N" or "time-out"
};

Outcome RunOnce(const std::vector<std::string>& words, int timeoutSeconds) {
  std::vector<char*> argv;
  std::vector<std::string> copies = words;
  for (std::string& word : copies) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return {false, "not started"};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return {false, "time-out"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) {
    return {false, "signal " + std::to_string(WTERMSIG(status))};
  }
  const int code = WEXITSTATUS(status);
  return {code == 0 || (code >= 2 && code <= 64), "status " + std::to_string(code)};
}

}  // namespace

int main(int argc, char** argv) {
  TCLAP::CmdLine command("Runs a program on every damaged copy of a recording and tallies the endings.", ' ', "1");
  TCLAP::ValueArg<std::string> input("i", "input", "The clean recording", true, "", "file", command);
  TCLAP::ValueArg<std::string> program("p", "program", "The program to run", true, "", "file", command);
  TCLAP::ValueArg<std::string> folder("f", "folder", "An existing scratch folder", true, "", "folder", command);
  TCLAP::ValueArg<int> limit("n", "limit", "At most this many damages, spread over the list (0: all)", false, 0,
                             "count", command);
  TCLAP::ValueArg<int> timeout("t", "timeout", "Seconds after which a run is killed", false, 120, "seconds", command);
  TCLAP::UnlabeledMultiArg<std::string> extra("extra", "Further words for the program", false, "words", command);
  command.parse(argc, argv);

  const std::filesystem::path scratch(folder.getValue());
  const std::string damaged = (scratch / "damaged.h5").string();
  std::vector<qumo::testing::Damage> damages = qumo::testing::ListDamages(input.getValue());
  if (limit.getValue() > 0 && static_cast<std::size_t>(limit.getValue()) < damages.size()) {
    std::vector<qumo::testing::Damage> spread;
    const double step = static_cast<double>(damages.size()) / limit.getValue();
    for (int k = 0; k < limit.getValue(); ++k) {
      spread.push_back(damages[static_cast<std::size_t>(k * step)]);
    }
    damages = spread;
  }

  std::map<std::string, int> endings;
  std::vector<std::string> uncoded;
  const auto started = std::chrono::steady_clock::now();
  for (const qumo::testing::Damage& damage : damages) {
    std::filesystem::remove(damaged);
    qumo::testing::WriteDamagedCopy(input.getValue(), damage, damaged);
    std::vector<std::string> words = {program.getValue(), "-i", damaged, "-o", (scratch / "out.h5").string(),
                                      "-d", (scratch / "details.h5").string()};
    for (const std::string& word : extra.getValue()) {
      words.push_back(word);
    }
    const Outcome outcome = RunOnce(words, timeout.getValue());
    ++endings[outcome.how];
    if (!outcome.coded) {
      uncoded.push_back(outcome.how + ": " + damage.Describe());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::cout << damages.size() << " damaged runs of " << program.getValue() << " in " << seconds << " s\n";
  for (const auto& [how, count] : endings) {
    std::cout << "  " << how << ": " << count << "\n";
  }
  std::cout << uncoded.size() << " runs did not end with 0 or a message code\n";
  for (const std::string& line : uncoded) {
    std::cout << "  " << line << "\n";
  }
  return uncoded.empty() ? 0 : 1;
}
