// Loaded into a program under test with LD_PRELOAD: one allocation of its run
// fails, wherever it is made. Every allocator a run reaches is counted in
// one sequence across its threads: malloc, calloc, realloc and the aligned
// forms (the C library's own callers, the HDF5 library, Armadillo's storage)
// and operator new in all its forms (replaced here too, since the
// sanitizers' runtime serves operator new without passing malloc). The
// count starts when the program enters qumo::Application::RunApplication()
// and ends when it returns, so that what is judged is the run, not the
// process's start-up or the command line's parsing.
//
//   QUMO_FAILING_ALLOCATION=<n>  the n-th allocation of the run finds no
//                                memory (once; 0 or unset: none)
//   QUMO_ALLOCATIONS_FILE=<path> the run's count of allocations is written
//                                there when RunApplication returns
//   QUMO_FAILING_ALLOCATION_TRACE=<path>
//                                the call stack of the failing allocation
//                                is written there, to tell a test's reader
//                                which call failed
//
// A failed allocation answers as an exhausted allocator does: nullptr and
// ENOMEM from the C forms (realloc keeps the block), the new-handler and
// then std::bad_alloc from operator new. Every other call goes on to the
// allocator the program would have used without this library (the C
// library's, or the sanitizers' runtime's).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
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

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> counted{0};
std::uint64_t failing = 0;

// Where the failing allocation is made (also a debugger's breakpoint).
extern "C" __attribute__((noinline)) void qumo_allocation_fails() {
  if (const char* path = std::getenv("QUMO_FAILING_ALLOCATION_TRACE"); path != nullptr && path[0] != '\0') {
    void* frames[64];
    const int depth = backtrace(frames, 64);
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
      backtrace_symbols_fd(frames, depth, file);
      close(file);
    }
  }
  errno = ENOMEM;
}

// Counts one allocation of the run; true when it is the one that fails.
bool Fails() {
  if (!armed.load(std::memory_order_relaxed)) {
    return false;
  }
  if (++counted != failing) {
    return false;
  }
  qumo_allocation_fails();
  return true;
}

std::uint64_t NumberFrom(const char* text) {
  std::uint64_t number = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) {
    number = number * 10 + static_cast<std::uint64_t>(*text - '0');
  }
  return number;
}

void WriteCount(const char* path, std::uint64_t count) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(count));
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

// qumo::Application::RunApplication(), the run of every program: the count
// lasts while it does.
int RunOfTheProgram(void* application) __asm__("_ZN4qumo11Application14RunApplicationEv");
int RunOfTheProgram(void* application) {
  static const Run run = Resolve<Run>("_ZN4qumo11Application14RunApplicationEv");
  failing = NumberFrom(std::getenv("QUMO_FAILING_ALLOCATION"));
  // The first call loads the unwinder, which allocates: not while failing.
  void* frame = nullptr;
  backtrace(&frame, 1);
  counted = 0;
  armed = true;
  const int status = run(application);
  armed = false;
  if (const char* path = std::getenv("QUMO_ALLOCATIONS_FILE"); path != nullptr && path[0] != '\0') {
    WriteCount(path, counted);
  }
  return status;
}

}  // extern "C"

// operator new's blocks (support/replaced_operator_new.h), counted with the
// C library's.
void* qumo::testing::TakeBlockForNew(std::size_t bytes, std::size_t alignment) noexcept {
  return alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? std::malloc(bytes) : CountedAligned(bytes, alignment);
}
