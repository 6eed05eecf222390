/*
 * Watches a folder while a child process runs, signals the child at the first reported move into
 * it, and counts the moves that follow. The watch and the processor pinning come before the child
 * starts, the raised priority after. Events are gathered in order until the child has ended, and
 * the marker file's own creation event divides them into before and after the signal.
 */
#include "support/signal_at_rename.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/spawned_program.h"

namespace qumo::testing {
namespace {

// The calling thread on one processor with a real-time priority, as long as
// the object lasts; what the system refuses is left as it was.
class WatcherFirst {
 public:
  WatcherFirst() {
    pinned_ = pthread_getaffinity_np(pthread_self(), sizeof earlierProcessors_, &earlierProcessors_) == 0;
    const int processor = sched_getcpu();
    if (pinned_ && processor >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      // Stays true only if the change succeeded, so the destructor has a saved mask to put back.
      pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
  }
  ~WatcherFirst() {
    Lower();
    if (pinned_) {
      pthread_setaffinity_np(pthread_self(), sizeof earlierProcessors_, &earlierProcessors_);
    }
  }
  WatcherFirst(const WatcherFirst&) = delete;
  WatcherFirst& operator=(const WatcherFirst&) = delete;

  // After the program has started: it inherits the processor, not the
  // priority.
  void Raise() {
    if (pthread_getschedparam(pthread_self(), &earlierPolicy_, &earlierPriority_) != 0) {
      return;
    }
    const sched_param realTime{1};
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) == 0;
  }
  void Lower() {
    if (raised_) {
      pthread_setschedparam(pthread_self(), earlierPolicy_, &earlierPriority_);
      raised_ = false;
    }
  }

 private:
  cpu_set_t earlierProcessors_{};
  bool pinned_ = false;
  int earlierPolicy_ = SCHED_OTHER;
  sched_param earlierPriority_{};
  bool raised_ = false;
};

// WNOWAIT leaves an ended child unreaped, so its process id cannot be reused before the later
// waitpid, which still gets the status. With WNOHANG a running child leaves si_pid at 0, hence the
// comparison.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

}  // namespace

SignalledRun SignalAtFirstRename(const std::vector<std::string>& words, const std::string& folder,
                                 const std::string& standardOutput, const std::string& standardError, int signal) {
  return SignalAtFirstRename([&] { return SpawnProgram(words, standardOutput, standardError); }, folder, {signal});
}

SignalledRun SignalAtFirstRename(const std::function<pid_t()>& start, const std::string& folder,
                                 const std::vector<int>& signals) {
  using Kind = FolderEvent::Kind;
  FolderEvents watch(folder, {Kind::Created, Kind::MovedIn, Kind::MovedOut, Kind::Removed});
  const std::string marker = folder + "/" + kSignalMarker;
  SignalledRun run;
  {
    WatcherFirst first;
    const pid_t child = start();
    first.Raise();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!HasEnded(child)) {
      // The short timeout lets the loop notice the child's end or the deadline even when the
      // folder stays quiet.
      const std::vector<FolderEvent> taken = watch.Wait(std::chrono::milliseconds(20));
      run.events.insert(run.events.end(), taken.begin(), taken.end());
      if (!run.signalled) {
        for (const FolderEvent& event : taken) {
          // One batch may hold several moves; the signals still go once, and those moves count as
          // earlier than the marker.
          run.signalled = run.signalled || event.kind == Kind::MovedIn;
        }
        if (run.signalled) {
          for (const int signal : signals) {
            kill(child, signal);
          }
          close(open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        // Priority drops before the blocking wait; the killed child is reaped before the throw.
        first.Lower();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        throw std::runtime_error("the process did not end within five minutes");
      }
    }
    first.Lower();
    waitpid(child, &run.waitStatus, 0);
  }
  // Picks up what arrived between the last wait and the child's end. The marker is unlinked only
  // afterwards, so its removal is not among the events.
  const std::vector<FolderEvent> rest = watch.Take();
  run.events.insert(run.events.end(), rest.begin(), rest.end());
  unlink(marker.c_str());
  bool sent = false;
  for (const FolderEvent& event : run.events) {
    sent = sent || (event.kind == Kind::Created && event.name == kSignalMarker);
    // For moved in, marker created, moved in, moved in, the count is 2.
    run.renamesAfterSignal += sent && event.kind == Kind::MovedIn ? 1 : 0;
  }
  return run;
}

}  // namespace qumo::testing
