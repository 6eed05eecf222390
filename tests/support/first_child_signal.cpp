#include "support/first_child_signal.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>

namespace qumo::testing {

pid_t SignalFirstChildOf(pid_t parent, int signal) {
  // The kernel lists the children of each thread; a helper process is
  // started by the main thread, whose number is the process's.
  const std::string children = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t child = 0;
    if (std::ifstream(children) >> child && child > 0) {
      kill(child, signal);
      return child;
    }
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(parent), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == parent) {
      return 0;
    }
  }
  return 0;
}

}  // namespace qumo::testing
