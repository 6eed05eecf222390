#include "application/run/helper_start.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

// The new process runs on the caller's memory with the caller's thread's
// state: only system calls, none of the sanitizers' or the C library's
// bookkeeping, which would be the caller's.
#define QUMO_IN_NEW_PROCESS __attribute__((no_sanitize("address", "thread", "undefined")))

namespace qumo {
namespace {

constexpr int kMostGiven = 2;
constexpr int kFirstGiven = 3;
// close_range's flag (linux/close_range.h) that drops the caller's share of
// the table, copying only the descriptors below the first one closed.
constexpr unsigned kCloseRangeUnshare = 1U << 1;
// The system calls' form of a signal set.
constexpr std::size_t kSignalSetBytes = (NSIG - 1) / 8;
constexpr std::size_t kNewProcessStackBytes = 64 * 1024;
// A signal set as the system call takes it, with room for every system's
// size: empty, or full. An empty signal handling is the default one.
constexpr std::uint64_t kNothing[8] = {};
constexpr std::uint64_t kEverySignal[8] = {~std::uint64_t{0}, ~std::uint64_t{0}};

// One file the new process gets, as the caller has it.
struct GivenFile {
  int descriptor = -1;
  int access = O_RDONLY;
  dev_t device = 0;
  ino_t inode = 0;
  char path[64] = {};  // the caller thread's descriptor under /proc
};

// Where the new process stopped when it could not run the program.
enum class Step { kNone, kTable, kGiven, kStreams, kProgram };

// Everything the new process needs, made before it exists: it allocates
// nothing. It writes `failedAt` and `error` before it ends without running
// the program.
struct Start {
  const char* program = nullptr;
  char* const* arguments = nullptr;
  char* const* environment = nullptr;
  GivenFile given[kMostGiven];
  int givenCount = 0;
  bool handledByDefault[NSIG] = {};
  bool dropsTable = false;
  Step failedAt = Step::kNone;
  int error = 0;
};

QUMO_IN_NEW_PROCESS long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return syscall(number, a, b, c, d);
}

[[noreturn]] QUMO_IN_NEW_PROCESS void Fail(Start& start, Step step) {
  start.failedAt = step;
  start.error = errno;
  Call(SYS_exit, 127);
  __builtin_unreachable();
}

// Puts `descriptor` at `target`, without O_CLOEXEC, and closes it.
QUMO_IN_NEW_PROCESS bool MoveTo(int descriptor, int target) {
  if (descriptor == target) {
    return Call(SYS_fcntl, descriptor, F_SETFD, 0) == 0;
  }
  const bool moved = Call(SYS_dup3, descriptor, target, 0) == target;
  Call(SYS_close, descriptor);
  return moved;
}

QUMO_IN_NEW_PROCESS bool OpenAt(int target, const char* path, int flags) {
  const long opened = Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags | O_CLOEXEC);
  return opened >= 0 && MoveTo(static_cast<int>(opened), target);
}

QUMO_IN_NEW_PROCESS bool OpenStandardStreams() {
  return OpenAt(STDIN_FILENO, "/dev/null", O_RDONLY) && OpenAt(STDOUT_FILENO, "/dev/null", O_WRONLY) &&
         Call(SYS_dup3, STDOUT_FILENO, STDERR_FILENO, 0) == STDERR_FILENO;
}

QUMO_IN_NEW_PROCESS bool IsFile(int descriptor, const GivenFile& file) {
  struct stat status;
  if (Call(SYS_fstat, descriptor, reinterpret_cast<long>(&status)) != 0) {
    return false;
  }
  if (status.st_dev != file.device || status.st_ino != file.inode) {
    errno = ESTALE;
    return false;
  }
  return true;
}

// Closes every descriptor from `first` on that /proc lists.
QUMO_IN_NEW_PROCESS bool CloseListed(int first) {
  const long listing = Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/fd"),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return false;
  }
  // Closing while the listing is read may hide entries: listed again until
  // a pass closes nothing.
  for (bool closed = true; closed;) {
    closed = false;
    Call(SYS_lseek, listing, 0, SEEK_SET);
    alignas(8) char entries[1024];
    for (long length; (length = Call(SYS_getdents64, listing, reinterpret_cast<long>(entries), sizeof entries)) > 0;) {
      for (long at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const char*>(entries + at);
        const unsigned short recordLength = *reinterpret_cast<const unsigned short*>(entry + 16);
        const char* name = entry + 19;
        long number = name[0] == '\0' ? -1 : 0;
        for (const char* digit = name; *digit != '\0' && number >= 0; ++digit) {
          number = (*digit >= '0' && *digit <= '9') ? number * 10 + (*digit - '0') : -1;
        }
        if (number >= first && number != listing) {
          Call(SYS_close, number);
          closed = true;
        }
        at += recordLength;
      }
    }
  }
  Call(SYS_close, listing);
  return true;
}

QUMO_IN_NEW_PROCESS void CloseFrom(int first) {
  if (Call(SYS_close_range, first, ~0U, 0) == 0 || CloseListed(first)) {
    return;
  }
  rlimit limit{};
  if (Call(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) != 0) {
    return;
  }
  for (rlim_t descriptor = static_cast<rlim_t>(first); descriptor < limit.rlim_cur; ++descriptor) {
    Call(SYS_close, static_cast<long>(descriptor));
  }
}

// The descriptors of the new process when it dropped its share of the table.
QUMO_IN_NEW_PROCESS void OpenAgain(Start& start) {
  if (Call(SYS_close_range, 0, ~0U, kCloseRangeUnshare) != 0) {
    Fail(start, Step::kTable);
  }
  if (!OpenStandardStreams()) {
    Fail(start, Step::kStreams);
  }
  for (int i = 0; i < start.givenCount; ++i) {
    const GivenFile& file = start.given[i];
    const long opened = Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(file.path), file.access | O_CLOEXEC);
    if (opened < 0 || !IsFile(static_cast<int>(opened), file) || !MoveTo(static_cast<int>(opened), kFirstGiven + i)) {
      Fail(start, Step::kGiven);
    }
  }
}

// The descriptors of the new process when it has a copy of the table.
QUMO_IN_NEW_PROCESS void KeepOnlyGiven(Start& start) {
  const int firstClosed = kFirstGiven + start.givenCount;
  int moved[kMostGiven];
  for (int i = 0; i < start.givenCount; ++i) {
    // Above the numbers the streams and the given files take.
    moved[i] = static_cast<int>(Call(SYS_fcntl, start.given[i].descriptor, F_DUPFD, firstClosed));
    if (moved[i] < 0) {
      Fail(start, Step::kStreams);
    }
  }
  if (!OpenStandardStreams()) {
    Fail(start, Step::kStreams);
  }
  for (int i = 0; i < start.givenCount; ++i) {
    if (!MoveTo(moved[i], kFirstGiven + i)) {
      Fail(start, Step::kStreams);
    }
  }
  CloseFrom(firstClosed);
}

// The new process: its descriptors and signals, then the program. Signals
// stay blocked until the caller's handlers are gone.
QUMO_IN_NEW_PROCESS int RunInNewProcess(void* argument) {
  Start& start = *static_cast<Start*>(argument);
  if (start.dropsTable) {
    OpenAgain(start);
  } else {
    KeepOnlyGiven(start);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (start.handledByDefault[signal]) {
      Call(SYS_rt_sigaction, signal, reinterpret_cast<long>(kNothing), 0, kSignalSetBytes);
    }
  }
  Call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(kNothing), 0, kSignalSetBytes);
  Call(SYS_execve, reinterpret_cast<long>(start.program), reinterpret_cast<long>(start.arguments),
       reinterpret_cast<long>(start.environment));
  Fail(start, Step::kProgram);
}

// Starts the new process in one of the two ways; `start.failedAt` tells
// where it stopped when it could not run the program. Returns the process,
// or -1 with errno set when none could be made.
pid_t StartOnce(Start& start) {
  void* stack = mmap(nullptr, kNewProcessStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
  if (stack == MAP_FAILED) {
    return -1;
  }
  start.failedAt = Step::kNone;
  start.error = 0;
  // No handler of the caller may run in the new process, which shares the
  // caller's memory: every signal is blocked, also the C library's own,
  // until the new process has the default handlers.
  std::uint64_t callers[8] = {};
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, kEverySignal, callers, kSignalSetBytes);
  const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | (start.dropsTable ? CLONE_FILES : 0);
  const pid_t process = clone(RunInNewProcess, static_cast<char*>(stack) + kNewProcessStackBytes, flags, &start);
  const int error = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, callers, nullptr, kSignalSetBytes);
  munmap(stack, kNewProcessStackBytes);
  errno = error;
  return process;
}

// Waits for a new process that ended without running the program.
void Reap(pid_t process) {
  while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Valgrind ends the whole program at a new process that shares the
// caller's table of descriptors; the process it runs in has its tools
// preloaded.
bool UnderValgrind() {
  const char* preloaded = std::getenv("LD_PRELOAD");
  return preloaded != nullptr && std::strstr(preloaded, "/vgpreload_core-") != nullptr;
}

// How the caller has the file at `descriptor`; false when it has none there.
bool Describe(int descriptor, GivenFile& file) {
  struct stat status {};
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fstat(descriptor, &status) != 0) {
    return false;
  }
  file.descriptor = descriptor;
  file.access = flags & O_ACCMODE;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  std::snprintf(file.path, sizeof file.path, "/proc/%d/task/%d/fd/%d", static_cast<int>(getpid()),
                static_cast<int>(gettid()), descriptor);
  return true;
}

}  // namespace

int StartHelperProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<int>& given, const sigset_t& handledByDefault, pid_t& process) {
  if (given.size() > static_cast<std::size_t>(kMostGiven)) {
    return EINVAL;
  }
  std::vector<std::string> words = arguments;
  std::vector<char*> argumentList;
  for (std::string& word : words) {
    argumentList.push_back(word.data());
  }
  argumentList.push_back(nullptr);
  Start start;
  start.program = program.c_str();
  start.arguments = argumentList.data();
  start.environment = environ;
  for (const int descriptor : given) {
    if (!Describe(descriptor, start.given[start.givenCount++])) {
      return EBADF;
    }
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    start.handledByDefault[signal] = sigismember(&handledByDefault, signal) == 1;
  }
  // Without a share of the table first; where the system refuses a step of
  // that way, with a copy of it.
  for (const bool dropsTable : {true, false}) {
    if (dropsTable && UnderValgrind()) {
      continue;
    }
    start.dropsTable = dropsTable;
    process = StartOnce(start);
    if (process < 0 && !dropsTable) {
      return errno;
    }
    if (process < 0) {
      continue;
    }
    if (start.failedAt == Step::kNone) {
      return 0;
    }
    Reap(process);
    if (start.failedAt != Step::kTable && start.failedAt != Step::kGiven) {
      return start.error;
    }
  }
  return start.error;
}

}  // namespace qumo
