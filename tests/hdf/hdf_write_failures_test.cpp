#include "hdf/hdf_write_failures.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory_exhaustion.h"

namespace qumo::hdf {
namespace {

// The error stack of a failed HDF5 call, pushed innermost (the cause) first,
// handed to the handler a watch puts in place: a call whose cause is an
// allocation of the library's own is noted as memory exhaustion, once; an
// allocation entry above another cause (the library also says "file
// allocation failed" of file space) is not.
TEST(WriteFailureWatchTest, ACallThatFailedToAllocateIsNotedAsMemoryExhaustion) {
  using Entry = std::pair<hid_t, hid_t>;  // major, minor
  struct StackCase {
    const char* name;
    std::vector<Entry> innermostFirst;
    std::uint64_t noted;
  };
  const StackCase cases[] = {
      {"allocation", {{H5E_RESOURCE, H5E_CANTALLOC}}, 1},
      {"no space, reported up through the pipeline and the data set",
       {{H5E_RESOURCE, H5E_NOSPACE}, {H5E_PLINE, H5E_READERROR}, {H5E_DATASET, H5E_READERROR}},
       1},
      {"a refused write below a file allocation", {{H5E_IO, H5E_WRITEERROR}, {H5E_RESOURCE, H5E_CANTALLOC}}, 0},
      {"another cause", {{H5E_DATASET, H5E_CANTINIT}}, 0},
  };
  const WriteFailureWatch watch;
  H5E_auto2_t handler = nullptr;
  void* data = nullptr;
  ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &handler, &data), 0);
  ASSERT_NE(handler, nullptr);
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const hid_t stack = H5Ecreate_stack();
    for (const Entry& entry : c.innermostFirst) {
      H5Epush2(stack, __FILE__, "test", __LINE__, H5E_ERR_CLS, entry.first, entry.second, "failed");
    }
    const std::uint64_t before = MemoryExhaustionCount();
    handler(stack, data);
    EXPECT_EQ(MemoryExhaustionCount() - before, c.noted);
    H5Eclose_stack(stack);
  }
  TakeWriteFailures();
}

}  // namespace
}  // namespace qumo::hdf
