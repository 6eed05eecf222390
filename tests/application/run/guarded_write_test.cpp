// The writes of a failure's traces: each stands alone.
#include "application/run/guarded_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"

namespace qumo {
namespace {

// A write that fails keeps neither the next from being made nor the status
// being reported; one that ran out of memory is noted for the run's refusal
// (foundation/memory_exhaustion.h), any other failure as a write of the run
// that failed, which keeps the run's files out: they would lack the record
// of why the run failed.
TEST(WriteGuardedTest, AFailedWriteIsPassedOverAndKeepsTheRunsFilesOut) {
  struct WriteCase {
    const char* name;
    std::function<void()> write;
    std::uint64_t exhaustions;
    std::size_t failedWrites;
  };
  const WriteCase cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 1, 0},
      {"refused", [] { throw std::runtime_error("disk full"); }, 0, 1},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    hdf::TakeWriteFailures();
    const std::uint64_t before = MemoryExhaustionCount();
    bool next = false;
    EXPECT_NO_THROW(WriteGuarded(c.write));
    WriteGuarded([&] { next = true; });
    EXPECT_TRUE(next);
    EXPECT_EQ(MemoryExhaustionCount() - before, c.exhaustions);
    const std::vector<hdf::WriteFailure> failed = hdf::TakeWriteFailures();
    ASSERT_EQ(failed.size(), c.failedWrites);
    for (const hdf::WriteFailure& failure : failed) {
      EXPECT_EQ(failure.thread, std::this_thread::get_id()) << "the run of this thread keeps its files out";
      EXPECT_EQ(failure.reason, "the failure could not be recorded completely in the output and details files");
    }
  }
}

}  // namespace
}  // namespace qumo
