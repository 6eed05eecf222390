#include "support/address_space_limit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace qumo::testing {

bool LimitAddressSpaceToCurrentPlus(std::uint64_t margin) {
  // The heap then grows by what is asked, and hands free pages back, instead
  // of keeping a reserve the limit would have to allow for.
  mallopt(M_TOP_PAD, 0);
  malloc_trim(0);
  std::uint64_t pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) {
      return false;
    }
  }
  const std::uint64_t limit = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + margin;
  const rlimit addressSpace{limit, limit};
  return setrlimit(RLIMIT_AS, &addressSpace) == 0;
}

}  // namespace qumo::testing
