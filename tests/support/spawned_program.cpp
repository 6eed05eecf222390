/*
 * Launches a program through posix_spawn, with its output redirected and its signal state reset in
 * the child alone, and turns a wait status into readable text. The caller owns the returned
 * process id and must reap it.
 */
#include "support/spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qumo::testing {

pid_t SpawnProgram(const std::vector<std::string>& words, const std::string& standardOutput,
                   const std::string& standardError) {
  // argv needs writable, null-terminated strings, so the words are copied; the pointers hold
  // because the copy is not changed afterwards.
  std::vector<std::string> line = words;
  std::vector<char*> argv;
  for (std::string& word : line) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // As from a terminal: what the test process ignores or blocks (a
  // background job ignores INT and QUIT) is not the program's.
  posix_spawnattr_t signals;
  posix_spawnattr_init(&signals);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&signals, &all);
  posix_spawnattr_setsigmask(&signals, &none);
  // Without these flags the signal set and mask given above would be ignored.
  posix_spawnattr_setflags(&signals, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  // The first word is used as a path, with no search through PATH. The error number is the return
  // value, not errno.
  const int failure = posix_spawn(&child, argv[0], &streams, &signals, argv.data(), environ);
  posix_spawnattr_destroy(&signals);
  posix_spawn_file_actions_destroy(&streams);
  if (failure != 0) {
    throw std::runtime_error("cannot start '" + words.front() + "': " + std::strerror(failure));
  }
  return child;
}

// On Linux the exit code sits in the second byte: 12288 is 48 x 256 and reads "exited with 48".
std::string DescribeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return "exited with " + std::to_string(WEXITSTATUS(waitStatus));
  }
  if (WIFSIGNALED(waitStatus)) {
    return "ended by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
  }
  return "wait status " + std::to_string(waitStatus);
}

}  // namespace qumo::testing
