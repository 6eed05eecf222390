#include "support/address_space_limit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace qumo::testing {

bool LeaveOnlyMemory(std::uint64_t margin) {
  // The heap then grows by what is asked instead of keeping a reserve.
  mallopt(M_TOP_PAD, 0);
  malloc_trim(0);
  // The list of the blocks taken below is made before the limit: with a
  // margin of 0 there is no room for it afterwards, unless earlier work of
  // the process happened to leave free blocks behind.
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  std::vector<void*> large;
  large.reserve(65536);
  std::uint64_t pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) {
      return false;
    }
  }
  const std::uint64_t limit = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + margin;
  const rlimit addressSpace{limit, limit};
  if (setrlimit(RLIMIT_AS, &addressSpace) != 0) {
    return false;
  }
  // Taken from largest to smallest blocks, free ones inside the heap
  // included; the blocks of a megabyte come back until the margin is free.
  // The rest stays taken until the process ends.
  for (void* block; large.size() < large.capacity() && (block = std::malloc(kLarge)) != nullptr;) {
    large.push_back(block);
  }
  for (const std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{256}}) {
    while (std::malloc(size) != nullptr) {
    }
  }
  for (std::uint64_t freed = 0; freed < margin && !large.empty(); freed += kLarge) {
    std::free(large.back());
    large.pop_back();
  }
  return true;
}

}  // namespace qumo::testing
