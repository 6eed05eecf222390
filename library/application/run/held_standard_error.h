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
// writer is writing out is finished by a handler that comes meanwhile,
// from where the writer got to, before anything else.
//
// The writer waits for room on the standard error with every signal free to
// act: a reader that never comes (a full pipe nobody reads) must not keep a
// stop signal off. Once a stop signal has come, no write of the held text,
// the writer's or a handler's, waits more than kStandardErrorWaitAfterStop
// in all: what is left then is dropped, and the stop acts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qumo {

// What a run may hold: every report and explanation a run prints fits, and
// a run that prints more cannot grow the process's memory with it.
inline constexpr std::size_t kHeldStandardErrorBytes = 64 * 1024;

// How long, from a stop signal on, the held text may wait for a reader.
inline constexpr std::int64_t kStandardErrorWaitAfterStopNanoseconds = 2'000'000'000;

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

// Writes `before`, the whole held text and `after` to the standard error
// (descriptor 2), in that order, and empties the held text; `heldLength`
// gets the length of the held text it took. False, writing nothing, when a
// handler had written the held text out already. A write that fails (a
// closed standard error) drops the rest.
bool WriteHeldTextBetween(std::string_view before, std::string_view after, std::size_t& heldLength);

// Writes what is left of the held text, and of what WriteHeldTextBetween is
// writing, to the standard error and takes it out, once: from then on
// nothing is held. Async-signal-safe; errno is left as it was.
void WriteOutHeldStandardError();

// Writes `line` to the standard error on a line of its own (after a part
// line the held text ended in, from the start of the next), waiting for room
// on it as the held text does after a stop signal: at most until the stop's
// deadline, which this sets when no stop had set it. Async-signal-safe.
void WriteLineAfterHeldText(std::string_view line);

// For a child forked while a run lasted (its fork handler): nothing is held,
// so that nothing of the parent's run is ever written out by the child.
// Async-signal-safe.
void ForgetHeldTextInForkedChild();

// Notes that a stop signal has come: from now on until the next run, the
// held text waits for room on the standard error at most
// kStandardErrorWaitAfterStopNanoseconds from the first such note.
// Async-signal-safe.
void LimitStandardErrorWaits();

}  // namespace qumo
