#include "foundation/array_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/memory_exhaustion.h"

namespace qumo {

namespace {

// The alignments Armadillo itself asks for: vectorised loops assume them.
constexpr std::size_t kSmallBlockAlignment = 16;
constexpr std::size_t kVectorBlockAlignment = 32;
constexpr std::size_t kVectorBlockBytes = 1024;

// Under AddressSanitizer its allocator maps every large block afresh and never
// reuses the pages, so huge pages there would only make each new block cost
// the zeroing of whole 2 MiB pages.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kUseHugePages = false;
#else
constexpr bool kUseHugePages = true;
#endif

bool OnHugePages(std::size_t bytes) { return kUseHugePages && bytes >= kHugePageBytes; }

std::size_t AlignmentFor(std::size_t bytes) {
  if (OnHugePages(bytes)) return kHugePageBytes;
  return bytes >= kVectorBlockBytes ? kVectorBlockAlignment : kSmallBlockAlignment;
}

}  // namespace

void* AcquireArrayMemory(std::size_t bytes) noexcept {
  void* memory = nullptr;
  if (const int refused = posix_memalign(&memory, AlignmentFor(bytes), bytes); refused != 0) {
    // Armadillo throws its std::bad_alloc past any new-handler: noted here, as
    // a failed operator new is noted during a run.
    if (refused == ENOMEM) NoteMemoryExhaustion();
    return nullptr;
  }
  // Only advice: where the kernel has no huge pages to give, the block is
  // simply backed by ordinary pages.
  if (OnHugePages(bytes)) madvise(memory, bytes, MADV_HUGEPAGE);
  return memory;
}

void ReleaseArrayMemory(void* memory) noexcept { std::free(memory); }

}  // namespace qumo
