// For a child process forked to run out of memory at a chosen point: its
// address space is limited to what it uses now plus a margin, and the C
// library's allocator is kept from holding memory in reserve beyond it, so
// that an allocation larger than the margin finds none while small ones
// still succeed.
#pragma once

#include <cstdint>

namespace qumo::testing {

// Limits the calling process (RLIMIT_AS, both values) to its current address
// space plus `margin` bytes; false when the limit could not be set. Not to be
// undone: call it in a child process only.
bool LimitAddressSpaceToCurrentPlus(std::uint64_t margin);

}  // namespace qumo::testing
