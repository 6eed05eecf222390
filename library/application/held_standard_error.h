// The text a run holds back from the standard error (standard_error_filter.h)
// kept where a signal handler can write it out: when the run ends by a
// signal or a crash (stop_signals.h), what it had printed is not lost.
//
// One buffer of fixed size for the process (a process runs one run at a
// time), filled by one writer at a time, the run's filter under its lock.
// A handler in any thread, also one that interrupts the writer in the middle
// of an append, may take the whole text at any moment, without a lock and
// without allocating, and write it with write(2). Each byte is taken once,
// by the writer or by a handler: nothing is written twice. A text the writer
// is still appending when a handler takes the rest is not part of it; the
// writer then writes it itself (kWrittenOut), unless the process has ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qumo {

// What a run may hold: every report and explanation a run prints fits, and
// a run that prints more cannot grow the process's memory with it.
inline constexpr std::size_t kHeldStandardErrorBytes = 64 * 1024;

// Empties the held text; for the filter of a new run.
void StartHeldStandardError();

enum class HeldAppend {
  kHeld,
  // The text does not fit beside what is held: nothing was added.
  kFull,
  // A handler has written out what was held (the process is ending): nothing
  // was added, and nothing will be.
  kWrittenOut,
};

// Adds `text` after the held text, all of it or nothing.
HeldAppend AppendHeldText(std::string_view text);

// The length of the held text: an offset for the calls below.
std::size_t HeldTextEnd();

// A copy of the held text from `from` to its end.
std::string HeldTextFrom(std::size_t from);

// Takes the held text from `from` to its end out of the buffer and returns
// it; nothing when a handler has written it out.
std::optional<std::string> TakeHeldTextFrom(std::size_t from);

// Writes the held text to the standard error (descriptor 2) with write(2)
// and takes it out, once: from then on nothing is held. Async-signal-safe;
// errno is left as it was.
void WriteOutHeldStandardError();

}  // namespace qumo
