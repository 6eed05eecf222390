// The text a run holds back from the standard error (standard_error_filter.h)
// kept where a signal handler can write it out: when the run ends by a
// signal or a crash (stop_signals.h), what it had printed is not lost.
//
// One buffer of fixed size for the process (a process runs one run at a
// time), filled by one writer at a time, the run's filter under its lock.
// A handler in any thread, also one that interrupts the writer, may take
// the whole text at any moment, without a lock and without allocating, and
// write it with write(2). Each byte is written once, by the writer or by a
// handler, and in the order it was added. A text that a signal interrupts
// while it is being added is not part of what the handler writes; one the
// writer has taken out to write itself is written whole before any handler
// writes on.
#pragma once

#include <cstddef>
#include <functional>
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

// The held text from `from` to its end; valid until the next call that
// changes the held text.
std::string_view HeldTextFrom(std::size_t from);

// Drops the held text from `from` on; false when a handler has written it
// out.
bool DropHeldTextFrom(std::size_t from);

// Takes the whole held text out and gives it to `write`, with every signal
// blocked in this thread, while a handler in another thread waits: a signal
// never finds it neither held nor written. False, without calling `write`,
// when a handler has written the text out.
bool TakeAndWriteHeldText(const std::function<void(std::string_view)>& write);

// Writes the held text to the standard error (descriptor 2) with write(2)
// and takes it out, once: from then on nothing is held. Async-signal-safe;
// errno is left as it was.
void WriteOutHeldStandardError();

}  // namespace qumo
