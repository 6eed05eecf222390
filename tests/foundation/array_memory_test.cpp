// Armadillo's element storage comes from the library's allocator: large blocks
// start on a huge-page boundary and are marked for huge pages, small blocks keep
// the alignment Armadillo's own allocator would give them.
#include "foundation/array_memory.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "foundation/memory_exhaustion.h"
#include "support/build_variant.h"

namespace qumo {
namespace {

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// The "VmFlags" line of the mapping that holds `pointer`, from /proc/self/smaps.
std::string MappingFlags(const void* pointer) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inMapping = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inMapping = start <= Address(pointer) && Address(pointer) < end;
    } else if (inMapping && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

TEST(ArrayMemory, BlocksAreAlignedAsTheirSizeNeeds) {
  struct Case {
    arma::uword elements;
    std::size_t alignment;
  };
  const std::size_t hugePageElements = kHugePageBytes / sizeof(double);
  // The sanitized library leaves huge pages to the sanitizer's allocator.
  const std::size_t largeAlignment = testing::SanitizedBuild() ? 32 : kHugePageBytes;
  for (const Case& c : {Case{3, 16}, Case{200, 32}, Case{hugePageElements - 1, 32},
                        Case{hugePageElements, largeAlignment}, Case{5 * hugePageElements + 7, largeAlignment}}) {
    const arma::vec values(c.elements, arma::fill::ones);
    EXPECT_EQ(Address(values.memptr()) % c.alignment, 0u) << c.elements << " elements";
    EXPECT_EQ(arma::accu(values), static_cast<double>(c.elements));
  }
}

TEST(ArrayMemory, LargeBlocksAreMarkedForHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitized library asks for no huge pages: its allocator maps every large block afresh";
  }
  const arma::mat large(kHugePageBytes / sizeof(double), 3, arma::fill::zeros);
  EXPECT_NE(MappingFlags(large.memptr()).find(" hg"), std::string::npos) << MappingFlags(large.memptr());
}

// Armadillo throws its std::bad_alloc past any new-handler: the storage
// notes the failure itself, in the failing thread.
TEST(ArrayMemory, ExhaustionIsReportedAsNoMemoryAndNoted) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the address sanitizer stops the process on a failed allocation by design";
  }
  const std::uint64_t before = MemoryExhaustionCount();
  EXPECT_EQ(AcquireArrayMemory(std::numeric_limits<std::size_t>::max() / 2), nullptr);
  EXPECT_EQ(MemoryExhaustionCount(), before + 1);
  EXPECT_THROW(arma::vec(std::numeric_limits<arma::uword>::max() / 16), std::bad_alloc);
  EXPECT_EQ(MemoryExhaustionCount(), before + 2);
}

}  // namespace
}  // namespace qumo
