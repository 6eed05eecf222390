#include "application/run/exhaustion_ending.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "application/run/held_standard_error.h"
#include "application/run/program_checks.h"
#include "application/run/stop_signals.h"
#include "foundation/deferred_signals.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/write_all.h"

namespace qumo {
namespace {

constexpr char kWhy[] =
    "The run ran out of memory in a library that cannot go on safely after it: the run was ended at once and its "
    "files removed.\nNothing was replaced: the earlier files are as they were.";

// The report, made at the claim for a handler to write; a length of 0 when
// none could be made.
char report[1024];
std::atomic<std::size_t> reportLength{0};

// Writes the report, the short one when none was made, waiting for room on
// the standard error until `deadline` at most.
void WriteReport(std::int64_t deadline) {
  if (const std::size_t length = reportLength.load(); length != 0) {
    WriteAllBefore(STDERR_FILENO, std::string_view(report, length), deadline);
    return;
  }
  for (const std::string_view piece :
       {std::string_view("STD_EXCEPTION_CAUGHT\n"), std::string_view(kWhy), std::string_view("\n")}) {
    WriteAllBefore(STDERR_FILENO, piece, deadline);
  }
}

// The process's ending (foundation/memory_exhaustion.h): acts only while
// the run writes its files, which it removes first.
void EndRunOutOfMemory() noexcept {
  if (!RemoveRunFilesNow()) {
    return;
  }
  // The report and the held text wait for a reader of the standard error a
  // bounded time, as after a stop signal; a stop signal that comes meanwhile
  // waits for them, and the process then ends with 48.
  const SignalsDeferred untilEnded;
  LimitStandardErrorWaits();
  WriteReport(MonotonicNanoseconds() + kStandardErrorWaitAfterStopNanoseconds);
  WriteOutHeldStandardError();
  _exit(GetMessageInteger(STD_EXCEPTION_CAUGHT));
}

}  // namespace

void EndRunsOnExhaustion() noexcept { EndProcessOnExhaustion(EndRunOutOfMemory); }

void PrepareExhaustionReport() noexcept {
  try {
    Message message(STD_EXCEPTION_CAUGHT);
    message.specificMessage = kWhy;
    const std::string text = StandardErrorReport(message.name, message);
    const std::size_t length = text.size() < sizeof report ? text.size() : sizeof report;
    std::memcpy(report, text.data(), length);
    reportLength.store(length);
  } catch (const std::bad_alloc&) {
    // The message's texts could not be had (the table of them is read at
    // the first message of the process): the short report says what
    // matters. The run itself lost nothing.
  }
}

void ReportExhaustionBeforeTheRun() noexcept {
  // While the process is still loading this library, the messages' tables
  // are not there yet: configuring a message would wait for ever on its own
  // lookup of them.
  if (!MessageTextsAvailable()) {
    ReportExhaustionWhileLoading();
    return;
  }
  try {
    Message message(STD_EXCEPTION_CAUGHT);
    message.specificMessage =
        "The run ran out of memory before it could begin.\nNothing was replaced: the earlier files are as they were.";
    WriteAll(STDERR_FILENO, StandardErrorReport(message.name, message));
  } catch (const std::bad_alloc&) {
    ReportExhaustionWhileLoading();
  }
}

void ReportExhaustionWhileLoading() noexcept {
  WriteAll(STDERR_FILENO, "STD_EXCEPTION_CAUGHT\nThe run ran out of memory before it could begin.\n");
}

}  // namespace qumo
