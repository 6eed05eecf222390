// Loaded into a program under test with LD_PRELOAD: one allocation of its run
// or of its start-up fails, wherever it is made. Every allocator is counted
// in one sequence across the threads: malloc, calloc, realloc and the
// aligned forms (the loader's and the C library's own callers, the HDF5
// library, Armadillo's storage) and operator new in all its forms (replaced
// here too, since the sanitizers' runtime serves operator new without
// passing malloc). What is counted is one of:
// - the run: from the start of qumo::Application::RunApplication() to its
//   return, so that what is judged is the run, not the process's start-up
//   or the command line's parsing;
// - the start-up (QUMO_ALLOCATIONS_FROM_START=1): from the process's first
//   allocation (the loader's, the libraries' initialisers', main's) to the
//   moment the run's own handling of memory exhaustion is in place: the
//   return of the first qumo::RunFiles constructor (every program and test
//   class makes one first when its run begins), or the start of
//   RunApplication when that comes first.
//
//   QUMO_FAILING_ALLOCATION=<n>  the n-th allocation counted finds no
//                                memory (once; 0 or unset: none)
//   QUMO_ALLOCATIONS_FILE=<path> the count of allocations is written there
//                                when what is counted ends; for the
//                                start-up, followed by how many of them
//                                came before the program's own part of it
//                                (its initialisers, then main) began, and
//                                before the run's claim (qumo::RunFiles)
//                                began
//   QUMO_FAILING_ALLOCATION_TRACE=<path>
//                                the call stack of the failing allocation
//                                is written there, to tell a test's reader
//                                which call failed
//
// The variables are read from /proc/self/environ at the first allocation,
// which may come before the C library has set its environment up.
//
// A failed allocation answers as an exhausted allocator does: nullptr and
// ENOMEM from the C forms (realloc keeps the block), the new-handler and
// then std::bad_alloc from operator new. Every other call goes on to the
// allocator the program would have used without this library (the C
// library's, or the sanitizers' runtime's).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/replaced_operator_new.h"

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using Memalign = void* (*)(std::size_t, std::size_t);
using Run = int (*)(void*);

struct Next {
  Malloc malloc = nullptr;
  Calloc calloc = nullptr;
  Realloc realloc = nullptr;
  Free free = nullptr;
  PosixMemalign posixMemalign = nullptr;
  Memalign memalign = nullptr;
  Memalign alignedAlloc = nullptr;
};

Next next;
std::atomic<bool> resolving{false};

// dlsym may allocate while the allocators are looked up: those few blocks
// come from here and are never released.
alignas(std::max_align_t) char bootstrap[16384];
std::size_t bootstrapUsed = 0;

bool FromBootstrap(const void* memory) {
  return memory >= static_cast<const void*>(bootstrap) &&
         memory < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void* BootstrapBlock(std::size_t bytes) {
  const std::size_t rounded =
      (bytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (bootstrapUsed + rounded > sizeof bootstrap) {
    return nullptr;
  }
  void* block = bootstrap + bootstrapUsed;
  bootstrapUsed += rounded;
  return block;
}

template <typename Function>
Function Resolve(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// False while the lookup runs (the caller then serves from the bootstrap).
bool Resolved() {
  if (next.free != nullptr) {
    return true;
  }
  if (resolving.exchange(true)) {
    return false;
  }
  next.malloc = Resolve<Malloc>("malloc");
  next.calloc = Resolve<Calloc>("calloc");
  next.realloc = Resolve<Realloc>("realloc");
  next.posixMemalign = Resolve<PosixMemalign>("posix_memalign");
  next.memalign = Resolve<Memalign>("memalign");
  next.alignedAlloc = Resolve<Memalign>("aligned_alloc");
  next.free = Resolve<Free>("free");
  resolving = false;
  return true;
}

// The variables above, as read once from the process's environment.
struct Settings {
  bool fromStart = false;
  std::uint64_t failing = 0;
  char countFile[4096] = {};
  char traceFile[4096] = {};
};
Settings settings;
std::atomic<int> settingsState{0};  // 0 unread, 1 being read, 2 read

std::uint64_t NumberFrom(const char* text) {
  std::uint64_t number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) {
    number = number * 10 + static_cast<std::uint64_t>(*text - '0');
  }
  return number;
}

// The length of `text`, by hand: see ReadSettings.
std::size_t LengthOf(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

// Copies the value of `name` in the NUL-separated `environment` into `value`.
void CopyValue(const char* environment, std::size_t size, const char* name, char* value, std::size_t room) {
  const std::size_t length = LengthOf(name);
  for (std::size_t at = 0; at < size; at += LengthOf(environment + at) + 1) {
    const char* entry = environment + at;
    std::size_t same = 0;
    while (same < length && entry[same] == name[same]) {
      ++same;
    }
    if (same == length && entry[length] == '=') {
      const char* given = entry + length + 1;
      for (std::size_t k = 0; k + 1 < room && given[k] != '\0'; ++k) {
        value[k] = given[k];
      }
      return;
    }
  }
}

// Reads the settings without allocating: the first allocation may be the
// loader's, before the C library keeps an environment, or the sanitizers'
// runtime's while it sets itself up, when its wrappers of the C library's
// file and string functions refuse to run: so the system is called
// directly and strings are handled by hand.
void ReadSettings() {
  static char environment[1 << 16];
  std::size_t size = 0;
  const long file = syscall(SYS_openat, AT_FDCWD, "/proc/self/environ", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    for (long got; size + 1 < sizeof environment &&
                   (got = syscall(SYS_read, file, environment + size, sizeof environment - 1 - size)) > 0;) {
      size += static_cast<std::size_t>(got);
    }
    syscall(SYS_close, file);
  }
  environment[size] = '\0';
  char number[32] = {};
  CopyValue(environment, size, "QUMO_FAILING_ALLOCATION", number, sizeof number);
  settings.failing = NumberFrom(number);
  char fromStart[8] = {};
  CopyValue(environment, size, "QUMO_ALLOCATIONS_FROM_START", fromStart, sizeof fromStart);
  settings.fromStart = fromStart[0] == '1';
  CopyValue(environment, size, "QUMO_ALLOCATIONS_FILE", settings.countFile, sizeof settings.countFile);
  CopyValue(environment, size, "QUMO_FAILING_ALLOCATION_TRACE", settings.traceFile, sizeof settings.traceFile);
}

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> counted{0};
// The start-up's allocations made while the loader and the libraries'
// initialisers ran, before the program's own part began, and those made
// before the run's claim began.
std::uint64_t countedBeforeMain = 0;
std::uint64_t countedBeforeClaim = 0;

// The settings, read at the first call (from any allocator); counting starts
// there in the start-up mode.
void SettingsRead() {
  if (settingsState.load(std::memory_order_acquire) == 2) {
    return;
  }
  int unread = 0;
  if (settingsState.compare_exchange_strong(unread, 1)) {
    ReadSettings();
    armed = settings.fromStart;
    settingsState.store(2, std::memory_order_release);
    return;
  }
  while (settingsState.load(std::memory_order_acquire) != 2) {
  }
}

// Where the failing allocation is made (also a debugger's breakpoint).
extern "C" __attribute__((noinline)) void qumo_allocation_fails() {
  if (settings.traceFile[0] != '\0') {
    void* frames[64];
    const int depth = backtrace(frames, 64);
    const int file = open(settings.traceFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
      backtrace_symbols_fd(frames, depth, file);
      close(file);
    }
  }
  errno = ENOMEM;
}

// Counts one allocation; true when it is the one that fails.
bool Fails() {
  SettingsRead();
  if (!armed.load(std::memory_order_relaxed)) {
    return false;
  }
  if (++counted != settings.failing) {
    return false;
  }
  qumo_allocation_fails();
  return true;
}

// Writes the count, and for the start-up the counts before its parts.
void WriteCount(const char* path, std::uint64_t count, bool startUp = false) {
  char text[96];
  const int length = startUp
                         ? std::snprintf(text, sizeof text, "%llu %llu %llu\n", static_cast<unsigned long long>(count),
                                         static_cast<unsigned long long>(countedBeforeMain),
                                         static_cast<unsigned long long>(countedBeforeClaim))
                         : std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(count));
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file >= 0) {
    if (write(file, text, static_cast<std::size_t>(length)) != length) {
      // The test then reads no count and says so.
    }
    close(file);
  }
}

void* CountedAligned(std::size_t bytes, std::size_t alignment) {
  if (!Resolved() || Fails()) {
    return nullptr;
  }
  void* memory = nullptr;
  return next.posixMemalign(&memory, alignment, bytes) == 0 ? memory : nullptr;
}

}  // namespace

extern "C" {

void* malloc(std::size_t bytes) {
  if (!Resolved()) {
    return BootstrapBlock(bytes);
  }
  return Fails() ? nullptr : next.malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
  if (!Resolved()) {
    // The bootstrap block is zero: it was never handed out before.
    return count != 0 && bytes > SIZE_MAX / count ? nullptr : BootstrapBlock(count * bytes);
  }
  return Fails() ? nullptr : next.calloc(count, bytes);
}

void* realloc(void* memory, std::size_t bytes) {
  if (!Resolved() || FromBootstrap(memory)) {
    return nullptr;
  }
  return Fails() ? nullptr : next.realloc(memory, bytes);
}

void free(void* memory) {
  if (memory == nullptr || FromBootstrap(memory) || !Resolved()) {
    return;
  }
  next.free(memory);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t bytes) {
  if (!Resolved() || Fails()) {
    return ENOMEM;
  }
  return next.posixMemalign(memory, alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
  if (!Resolved() || Fails()) {
    return nullptr;
  }
  return next.memalign(alignment, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  if (!Resolved() || Fails()) {
    return nullptr;
  }
  return next.alignedAlloc(alignment, bytes);
}

// The end of the start-up, when it is what is counted: its count is written
// and nothing more is counted.
void EndOfStartUp() {
  SettingsRead();
  if (settings.fromStart && armed.exchange(false) && settings.countFile[0] != '\0') {
    WriteCount(settings.countFile, counted, true);
  }
}

// The C library's start of the program, called once the loader has run
// every library's initialisers: the program's own part of its start-up (its
// initialisers, then main) begins here.
using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*);
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*loaderFini)(), void* stackEnd) {
  static const StartMain start = Resolve<StartMain>("__libc_start_main");
  countedBeforeMain = counted;
  return start(main, argc, argv, init, fini, loaderFini, stackEnd);
}

// qumo::Application::RunApplication(), the run of every test class: the
// count of the run lasts while it does.
int RunOfTheProgram(void* application) __asm__("_ZN4qumo11Application14RunApplicationEv");
int RunOfTheProgram(void* application) {
  static const Run run = Resolve<Run>("_ZN4qumo11Application14RunApplicationEv");
  SettingsRead();
  if (settings.fromStart) {
    countedBeforeClaim = counted;
    EndOfStartUp();
    return run(application);
  }
  // The first call loads the unwinder, which allocates: not while failing.
  void* frame = nullptr;
  backtrace(&frame, 1);
  counted = 0;
  armed = true;
  const int status = run(application);
  armed = false;
  if (settings.countFile[0] != '\0') {
    WriteCount(settings.countFile, counted);
  }
  return status;
}

// qumo::RunFiles::RunFiles(std::string), the claim every run makes first:
// once it has returned, the run's own handling of memory exhaustion is in
// place. (The string comes by value, which the ABI passes as the address of
// the caller's copy.)
using MakeRunFiles = void (*)(void*, void*);
void MakeTheRunsFiles(void* files, void* functionName) __asm__(
    "_ZN4qumo8RunFilesC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
void MakeTheRunsFiles(void* files, void* functionName) {
  static const MakeRunFiles make =
      Resolve<MakeRunFiles>("_ZN4qumo8RunFilesC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  if (armed) {
    countedBeforeClaim = counted;
  }
  make(files, functionName);
  EndOfStartUp();
}

}  // extern "C"

// operator new's blocks (support/replaced_operator_new.h), counted with the
// C library's.
void* qumo::testing::TakeBlockForNew(std::size_t bytes, std::size_t alignment) noexcept {
  return alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? std::malloc(bytes) : CountedAligned(bytes, alignment);
}
