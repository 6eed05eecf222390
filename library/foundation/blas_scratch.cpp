#include "foundation/blas_scratch.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <armadillo>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>

#include "foundation/log.h"

namespace qumo {
namespace {

// OpenBLAS's buffer on x86-64 (128 MiB and a page), with room for the
// allocator's bookkeeping.
constexpr std::size_t kScratchBytes = std::size_t{129} << 20;

// A matrix-vector product this tall needs more work space than OpenBLAS
// keeps on the stack, so it takes the buffer.
constexpr arma::uword kWarmUpRows = 1024;

void TakeScratch() {
  // The kernel is asked first, for the same mapping the allocator would ask
  // for inside OpenBLAS, which cannot report a refusal.
  void* probe = mmap(nullptr, kScratchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    QUMO_LOG_ERROR << "The linear algebra library needs " << (kScratchBytes >> 20)
                   << " MiB of scratch memory that this process may not map (address-space limit: "
                   << (limit.rlim_cur == RLIM_INFINITY ? std::string("none")
                                                       : std::to_string(limit.rlim_cur >> 20) + " MiB")
                   << ").";
    throw std::bad_alloc();
  }
  munmap(probe, kScratchBytes);
  const arma::mat tall(kWarmUpRows, 2, arma::fill::ones);
  const arma::vec product = tall * arma::vec(2, arma::fill::ones);
}

}  // namespace

void ReserveBlasScratch() {
  static std::once_flag reserved;
  std::call_once(reserved, TakeScratch);
}

}  // namespace qumo
