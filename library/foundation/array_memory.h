// Where Armadillo takes the element storage of every vector and matrix from.
// The build includes this header ahead of everything else in each translation
// unit (the hook must be in place before <armadillo> is read), so the library,
// its programs and its tests all allocate through the same two functions.
//
// Why: a day of samples is hundreds of megabytes per signal, and faulting such
// an array in 4 KiB page by page costs more than many analyses themselves on
// kernels that grant transparent huge pages only on request. Large blocks are
// therefore aligned to a huge page and marked for huge pages; small blocks keep
// the alignment Armadillo would use itself. Release is plain free(), so memory
// from either path may be released by the other.
#pragma once

#ifdef ARMA_INCLUDES
#error "foundation/array_memory.h must be included before <armadillo>"
#endif

#include <cstddef>

namespace qumo {

// Blocks of at least this size are huge-page aligned and advised for huge pages.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Returns nullptr when the memory cannot be had (Armadillo then throws its
// own std::bad_alloc), noting the failure (foundation/memory_exhaustion.h).
void* AcquireArrayMemory(std::size_t bytes) noexcept;

void ReleaseArrayMemory(void* memory) noexcept;

}  // namespace qumo

#define ARMA_ALIEN_MEM_ALLOC_FUNCTION ::qumo::AcquireArrayMemory
#define ARMA_ALIEN_MEM_FREE_FUNCTION ::qumo::ReleaseArrayMemory
