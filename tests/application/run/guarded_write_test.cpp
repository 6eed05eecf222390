// The writes of a failure's traces: each stands alone.
#include "application/run/guarded_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>

#include "foundation/memory_exhaustion.h"

namespace qumo {
namespace {

// A write that fails keeps neither the next from being made nor the status
// being reported; one that ran out of memory is noted for the run's refusal
// (foundation/memory_exhaustion.h), other failures are only logged.
TEST(WriteGuardedTest, AFailedWriteIsPassedOverAndMemoryExhaustionNoted) {
  struct WriteCase {
    const char* name;
    std::function<void()> write;
    std::uint64_t noted;
  };
  const WriteCase cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 1},
      {"refused", [] { throw std::runtime_error("disk full"); }, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = MemoryExhaustionCount();
    bool next = false;
    EXPECT_NO_THROW(WriteGuarded(c.write));
    WriteGuarded([&] { next = true; });
    EXPECT_TRUE(next);
    EXPECT_EQ(MemoryExhaustionCount() - before, c.noted);
  }
}

}  // namespace
}  // namespace qumo
