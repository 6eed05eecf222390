// Writing a whole text to a descriptor with write(2), which may take only a
// part of it at a time and may be interrupted by a signal: the one way the
// library writes its log files, the copies of earlier files and what a run
// holds back from the standard error. Async-signal-safe, so that a signal
// handler writes the same way.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qumo {

// A reading of the monotonic clock in nanoseconds (clock_gettime, which a
// signal handler may call).
std::int64_t MonotonicNanoseconds();

// What one write takes from a pipe that has room without blocking, and
// either whole or not at all: a write of this size that a signal
// interrupts has written nothing.
inline constexpr std::size_t kWholeWriteBytes = PIPE_BUF;

// Writes all of `text` to `descriptor`, going on after a part was taken and
// after a signal interrupted a call. Returns how many bytes were written:
// fewer than all when a write failed (errno says why) or took nothing (errno
// is then 0).
std::size_t WriteAll(int descriptor, std::string_view text);

// As WriteAll, for a descriptor whose reader may stop reading (a pipe, a
// terminal): waits for room at most until `deadline` (MonotonicNanoseconds),
// and writes at most kWholeWriteBytes at a time, so that no write blocks
// beyond it. Once the deadline has passed the rest stays unwritten, with
// errno ETIMEDOUT.
std::size_t WriteAllBefore(int descriptor, std::string_view text, std::int64_t deadline);

// Waits until `descriptor` has room for a write, at most `milliseconds`
// (poll(2)); false when it has none by then or a signal interrupted the
// wait. A descriptor poll cannot watch counts as having room: the write
// then decides.
bool AwaitRoom(int descriptor, int milliseconds);

}  // namespace qumo
