// The capture of a motion program's run, in the test's own process.
#include "application/motion_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// Memory exhaustion fails the whole run: it is noted, and the run keeps
// nothing (48).
TEST(MotionProgramCapture, MemoryExhaustionEndsTheRunWithNothingKept) {
  MotionProgram program("TestMotionProgram");
  const std::uint64_t before = MemoryExhaustionCount();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(program.Run([] { throw std::bad_alloc(); }), GetMessageInteger(STD_EXCEPTION_CAUGHT));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("The run ran out of memory"), std::string::npos);
  EXPECT_EQ(MemoryExhaustionCount(), before + 1);
}

}  // namespace
}  // namespace qumo
