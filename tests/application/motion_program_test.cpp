// The capture of a motion program's run, in the test's own process.
#include "application/motion_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "foundation/memory_exhaustion.h"

namespace qumo {
namespace {

// Memory exhaustion fails the whole run: it ends with the status of an
// unexpected failure and is noted for the run's refusal
// (foundation/memory_exhaustion.h).
TEST(MotionProgramCapture, MemoryExhaustionEndsTheRunWithTheUnexpectedStatusAndIsNoted) {
  MotionProgram program("TestMotionProgram");
  const std::uint64_t before = MemoryExhaustionCount();
  EXPECT_EQ(program.Run([] { throw std::bad_alloc(); }), 84);
  EXPECT_EQ(MemoryExhaustionCount(), before + 1);
}

}  // namespace
}  // namespace qumo
