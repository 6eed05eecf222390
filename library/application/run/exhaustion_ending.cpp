#include "application/run/exhaustion_ending.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "application/run/held_standard_error.h"
#include "application/run/program_checks.h"
#include "application/run/stop_signals.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/write_all.h"

namespace qumo {
namespace {

// The report, made at the claim for a handler to write; a length of 0 says
// that no ending is in place.
char report[1024];
std::atomic<std::size_t> reportLength{0};

// The ending of an allocation that failed inside the HDF5 library.
void EndRunOutOfMemory() noexcept {
  if (RemoveRunFilesNow()) {
    EndProcessOutOfMemory();
  }
}

// The process ends through exit while the run writes its files.
void EndRunAtExit() {
  if (errno == ENOMEM && RemoveRunFilesNow()) {
    EndProcessOutOfMemory();
  }
}

}  // namespace

void PutExhaustionEndingInPlace() noexcept {
  static constexpr char kWhy[] =
      "The run ran out of memory in a library that cannot go on safely after it: the run was ended at once and its "
      "files removed.\nNothing was replaced: the earlier files are as they were.";
  std::size_t length = 0;
  try {
    Message message(STD_EXCEPTION_CAUGHT);
    message.specificMessage = kWhy;
    const std::string text = StandardErrorReport(message.name, message);
    length = text.size() < sizeof report ? text.size() : sizeof report;
    std::memcpy(report, text.data(), length);
  } catch (const std::bad_alloc&) {
    // The message's texts could not be had (the table of them is read at
    // the first message of the process): the report says what matters. The
    // run itself lost nothing.
    static constexpr char kShortReport[] = "STD_EXCEPTION_CAUGHT\n";
    std::memcpy(report, kShortReport, sizeof kShortReport - 1);
    std::memcpy(report + sizeof kShortReport - 1, kWhy, sizeof kWhy - 1);
    length = sizeof kShortReport - 1 + sizeof kWhy - 1;
    report[length++] = '\n';
  }
  reportLength = length;
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(EndRunAtExit); });
  // What errno says from now on is of the run's own calls.
  errno = 0;
  SetExhaustionEnding(EndRunOutOfMemory);
}

void TakeAwayExhaustionEnding() noexcept {
  SetExhaustionEnding(nullptr);
  reportLength = 0;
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

void EndProcessOutOfMemory() noexcept {
  const std::size_t length = reportLength;
  if (length == 0) {
    return;
  }
  // As after a stop signal, the report and the held text wait for a reader
  // of the standard error a bounded time.
  LimitStandardErrorWaits();
  WriteAllBefore(STDERR_FILENO, std::string_view(report, length),
                 MonotonicNanoseconds() + kStandardErrorWaitAfterStopNanoseconds);
  WriteOutHeldStandardError();
  _exit(GetMessageInteger(STD_EXCEPTION_CAUGHT));
}

}  // namespace qumo
