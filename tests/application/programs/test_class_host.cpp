// A host that runs a test class again and again in one process, as a server
// or a virtual machine that loads the library does, and that must find its
// process as it left it after every run. Built against the build and, by the
// install test, against an install, from the public headers only.
//
//   test_class_host <sway recording> <folder> <runs> <file-size limit>
//
// The host starts as the README's example does (StartProgram: XFSZ and PIPE
// ignored), has an alternate signal stack and its own TERM handler on it,
// and a new-handler of its own. Runs of the sway test follow one another,
// in turn:
// - a run that keeps its files (0);
// - a run refused because its files may not grow beyond `file-size limit`
//   bytes (48);
// - a run that TERM stops: the run's handler must run on the alternate
//   stack, and passes the signal on to the host's handler (48);
// - a run during which the host installs handlers of its own (TERM's, and
//   USR1's, which the run had taken over), which it must keep.
// After each run the host compares its process with what it expects: its
// open descriptors, no removed file held open, every signal's handling
// (handler, flags, mask), its thread's signal mask, its new-handler. It
// prints each difference and ends with 1, or with 0 after the last run by
// returning from main: the clean-up at exit, the HDF5 library's included,
// must not crash either.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "application/analyze_sway.h"
#include "application/program_process.h"

namespace {

// The host's alternate signal stack.
alignas(16) char alternateStack[1 << 16];

bool OnAlternateStack(const void* address) {
  const auto* at = static_cast<const char*>(address);
  return at >= alternateStack && at < alternateStack + sizeof alternateStack;
}

std::atomic<int> hostStops{0};
std::atomic<int> hostStopsOffTheStack{0};

extern "C" void HostStop(int, siginfo_t*, void*) {
  const int local = 0;
  ++hostStops;
  if (!OnAlternateStack(&local)) {
    ++hostStopsOffTheStack;
  }
}

extern "C" void HostStopInstalledDuringTheRun(int, siginfo_t*, void*) { ++hostStops; }
extern "C" void HostUser1(int) {}

void HostNewHandler() { throw std::bad_alloc(); }

// One signal's handling as the process has it.
struct Handling {
  void* handler = nullptr;
  int flags = 0;
  std::set<int> mask;
  bool operator==(const Handling& other) const {
    return handler == other.handler && flags == other.flags && mask == other.mask;
  }
  bool operator!=(const Handling& other) const { return !(*this == other); }
};

std::set<int> Members(const sigset_t& set) {
  std::set<int> members;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) == 1) {
      members.insert(signal);
    }
  }
  return members;
}

Handling HandlingOf(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  Handling handling;
  handling.handler = (now.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(now.sa_sigaction)
                                                      : reinterpret_cast<void*>(now.sa_handler);
  handling.flags = now.sa_flags;
  handling.mask = Members(now.sa_mask);
  return handling;
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction handling {};
  handling.sa_sigaction = handler;
  handling.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&handling.sa_mask);
  sigaddset(&handling.sa_mask, SIGUSR2);
  sigaction(signal, &handling, nullptr);
}

// What the host checks of its process between runs.
struct ProcessState {
  std::map<int, std::string> descriptors;  // number: what it holds open
  std::map<int, Handling> handlings;       // signal: its handling
  std::set<int> threadMask;
  std::new_handler newHandler = nullptr;
};

ProcessState StateNow() {
  ProcessState state;
  if (DIR* folder = opendir("/proc/self/fd")) {
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
      const int descriptor = std::atoi(entry->d_name);
      if (entry->d_name[0] == '.' || descriptor == own) {
        continue;
      }
      char target[4096] = {};
      const ssize_t length =
          readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target - 1);
      state.descriptors[descriptor] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
    }
    closedir(folder);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      state.handlings[signal] = HandlingOf(signal);
    }
  }
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  state.threadMask = Members(mask);
  state.newHandler = std::get_new_handler();
  return state;
}

// Prints what differs between `now` and `expected`; the number of
// differences.
int Differences(const std::string& run, const ProcessState& now, const ProcessState& expected) {
  int differences = 0;
  const auto differ = [&](const std::string& what) {
    std::cout << run << ": " << what << "\n";
    ++differences;
  };
  for (const auto& [descriptor, target] : now.descriptors) {
    if (target.find(" (deleted)") != std::string::npos) {
      differ("descriptor " + std::to_string(descriptor) + " holds the removed file " + target);
    }
    if (expected.descriptors.count(descriptor) == 0) {
      differ("descriptor " + std::to_string(descriptor) + " (" + target + ") was left open");
    }
  }
  for (const auto& [descriptor, target] : expected.descriptors) {
    if (now.descriptors.count(descriptor) == 0) {
      differ("descriptor " + std::to_string(descriptor) + " (" + target + ") was closed");
    }
  }
  for (const auto& [signal, handling] : expected.handlings) {
    const Handling& found = now.handlings.at(signal);
    if (found != handling) {
      differ("signal " + std::to_string(signal) + " (" + strsignal(signal) + ") is handled otherwise: flags " +
             std::to_string(found.flags) + " instead of " + std::to_string(handling.flags) +
             (found.handler != handling.handler ? ", another handler" : "") +
             (found.mask != handling.mask ? ", another mask" : ""));
    }
  }
  if (now.threadMask != expected.threadMask) {
    differ("the thread's signal mask changed");
  }
  if (now.newHandler != expected.newHandler) {
    differ("the new-handler changed");
  }
  return differences;
}

enum class RunKind { kKept, kRefusedWrite, kStopped, kHandlersInstalledDuring };

// The sway test with what the host does while it runs.
class HostSway : public qumo::AnalyzeSway {
 public:
  explicit HostSway(RunKind kind) : kind_(kind) {}

  void Analyze() override {
    // The run's own handler of TERM, installed to run on the alternate stack
    // as every handler of the host does.
    const Handling during = HandlingOf(SIGTERM);
    runHandlerOnTheStack = during.handler != reinterpret_cast<void*>(HostStop) &&
                           during.handler != reinterpret_cast<void*>(HostStopInstalledDuringTheRun) &&
                           (during.flags & SA_ONSTACK) != 0;
    if (kind_ == RunKind::kStopped) {
      raise(SIGTERM);
    }
    if (kind_ == RunKind::kHandlersInstalledDuring) {
      Install(SIGTERM, HostStopInstalledDuringTheRun, SA_ONSTACK);
      struct sigaction user1 {};
      user1.sa_handler = HostUser1;
      user1.sa_flags = SA_NODEFER;
      sigemptyset(&user1.sa_mask);
      sigaction(SIGUSR1, &user1, nullptr);
    }
    qumo::AnalyzeSway::Analyze();
  }

  bool runHandlerOnTheStack = false;

 private:
  RunKind kind_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: test_class_host <sway recording> <folder> <runs> <file-size limit>\n";
    return 2;
  }
  const std::string recording = argv[1];
  const std::string folder = argv[2];
  const int runs = std::atoi(argv[3]);
  const auto limit = static_cast<rlim_t>(std::strtoull(argv[4], nullptr, 10));

  qumo::StartProgram();
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  Install(SIGTERM, HostStop, SA_ONSTACK | SA_RESTART);
  std::set_new_handler(HostNewHandler);

  ProcessState expected = StateNow();
  int differences = 0;
  // What a first run opens for good (nothing, so far) is the library's, not
  // a run's: it is named, and counted from then on.
  {
    HostSway first(RunKind::kKept);
    first.SetInputArguments({"host", "-i", recording, "-o", folder + "/out.h5", "-d", folder + "/det.h5", "-l",
                             folder + "/run.log"});
    if (first.RunApplication() != 0) {
      std::cout << "the first run failed\n";
      return 1;
    }
    const ProcessState afterFirst = StateNow();
    for (const auto& [descriptor, target] : afterFirst.descriptors) {
      if (expected.descriptors.count(descriptor) == 0) {
        std::cout << "the first run left descriptor " << descriptor << " (" << target << ") open\n";
      }
    }
    expected.descriptors = afterFirst.descriptors;
    differences += Differences("the first run", afterFirst, expected);
  }
  for (int run = 0; run < runs; ++run) {
    const auto kind = static_cast<RunKind>(run % 4);
    const std::string name = "run " + std::to_string(run);
    HostSway test(kind);
    test.SetInputArguments({"host", "-i", recording, "-o", folder + "/out.h5", "-d", folder + "/det.h5", "-l",
                            folder + "/run.log"});
    rlimit earlier{};
    getrlimit(RLIMIT_FSIZE, &earlier);
    if (kind == RunKind::kRefusedWrite) {
      const rlimit limited{limit, earlier.rlim_max};
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    const int stopsBefore = hostStops.load();
    const int status = test.RunApplication();
    setrlimit(RLIMIT_FSIZE, &earlier);
    const int expectedStatus = kind == RunKind::kKept || kind == RunKind::kHandlersInstalledDuring ? 0 : 48;
    if (status != expectedStatus) {
      std::cout << name << ": status " << status << " instead of " << expectedStatus << "\n";
      ++differences;
    }
    if (!test.runHandlerOnTheStack) {
      std::cout << name << ": the run's handler of TERM does not run on the alternate signal stack\n";
      ++differences;
    }
    if (kind == RunKind::kStopped && hostStops.load() != stopsBefore + 1) {
      std::cout << name << ": the host's handler took " << hostStops.load() - stopsBefore << " stops, not 1\n";
      ++differences;
    }
    if (kind == RunKind::kHandlersInstalledDuring) {
      expected.handlings[SIGTERM] = HandlingOf(SIGTERM);
      expected.handlings[SIGUSR1] = HandlingOf(SIGUSR1);
      if (expected.handlings[SIGUSR1].handler != reinterpret_cast<void*>(HostUser1) ||
          expected.handlings[SIGTERM].handler != reinterpret_cast<void*>(HostStopInstalledDuringTheRun)) {
        std::cout << name << ": a handler the host installed during the run was not kept\n";
        ++differences;
      }
    }
    differences += Differences(name, StateNow(), expected);
  }
  if (hostStopsOffTheStack.load() != 0) {
    std::cout << hostStopsOffTheStack.load() << " stops reached the host's handler off its alternate stack\n";
    ++differences;
  }
  std::cout << runs << " runs, " << differences << " differences\n";
  return differences == 0 ? 0 : 1;
}
