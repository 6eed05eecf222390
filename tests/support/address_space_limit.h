// For a child process forked to run out of memory at a chosen point: its
// address space is limited to what it uses now and a margin, the C library's
// allocator is made to hand out everything it can still give, and then the
// margin alone is given back. An allocation larger than the margin then
// finds no memory, whatever the process held free before (a test executable
// keeps the blocks earlier tests freed), while small ones still succeed.
#pragma once

#include <cstdint>

namespace qumo::testing {

// Leaves the calling process about `margin` bytes to allocate (RLIMIT_AS,
// both values, is lowered for good); false when the limit could not be set.
// For a child process only.
bool LeaveOnlyMemory(std::uint64_t margin);

}  // namespace qumo::testing
