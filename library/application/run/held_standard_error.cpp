#include "application/run/held_standard_error.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/write_all.h"

namespace qumo {
namespace {

// The held text is heldText[heldStart, heldEnd): what lies before heldStart
// the writer has written. Once a handler has taken it, the end says so
// instead: the text is being written out, then it has been.
constexpr std::size_t kHeldBeingWrittenOut = ~std::size_t{0} - 1;
constexpr std::size_t kHeldWrittenOut = ~std::size_t{0};

char heldText[kHeldStandardErrorBytes];
std::atomic<std::size_t> heldEnd{0};
std::atomic<std::size_t> heldStart{0};

// The texts the writer writes before and after the held text, and how much
// of each it has written. Changed only while `writerWriting`, so that a
// handler finds them as the writer left them.
struct BesideHeld {
  std::atomic<const char*> text{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<std::size_t> done{0};

  void Set(std::string_view beside) {
    text.store(beside.data());
    size.store(beside.size());
    done.store(0);
  }
  std::string_view Rest() const {
    const char* start = text.load();
    return start == nullptr ? std::string_view() : std::string_view(start + done.load(), size.load() - done.load());
  }
};
BesideHeld beforeHeld;
BesideHeld afterHeld;

// The writer is in one of its writes, every signal blocked in its thread: a
// handler in another thread waits, so that no byte goes out twice.
std::atomic<bool> writerWriting{false};
// When the held text stops waiting for a reader; 0 while no stop came.
std::atomic<std::int64_t> stopDeadline{0};
// Whether what a handler wrote out ended in the middle of a line.
std::atomic<bool> endedInALine{false};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free,
              "a signal handler takes the held text");

// How long the writer waits for room at a time: it looks again whether a
// stop, handled in another thread, has set a deadline.
constexpr int kRoomWaitMilliseconds = 100;

bool IsWrittenOut(std::size_t end) { return end >= kHeldBeingWrittenOut; }

// How long past the stop's deadline a handler in another thread may take to
// finish writing what it took, its last write included.
constexpr std::int64_t kWrittenOutMarginNanoseconds = 100'000'000;

// What a handler in another thread has taken is on the standard error
// before anything the writer writes itself: waited for until the handler is
// done, which its own writes' deadline bounds (a handler writes only once a
// stop came), or a little past that deadline.
void AwaitWrittenOut() {
  while (heldEnd.load() != kHeldWrittenOut) {
    const std::int64_t deadline = stopDeadline.load();
    if (deadline != 0 && MonotonicNanoseconds() > deadline + kWrittenOutMarginNanoseconds) {
      return;
    }
  }
}

// One write of the writer's: every signal blocked in its thread, and a
// handler in another thread waits.
class WriterSection {
 public:
  WriterSection() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &earlier_);
    writerWriting.store(true);
  }
  ~WriterSection() {
    writerWriting.store(false);
    pthread_sigmask(SIG_SETMASK, &earlier_, nullptr);
  }
  WriterSection(const WriterSection&) = delete;
  WriterSection& operator=(const WriterSection&) = delete;

  // Whether a handler has taken the text: the writer leaves the rest to it.
  static bool TakenByHandler() { return IsWrittenOut(heldEnd.load()); }

 private:
  sigset_t earlier_;
};

// Whether the writer must stop waiting for room: a stop came long enough ago.
bool PastStopDeadline() {
  const std::int64_t deadline = stopDeadline.load();
  return deadline != 0 && MonotonicNanoseconds() >= deadline;
}

// The writer's next piece: the rest of the text before, of the held text up
// to `end`, or of the text after; empty when all is written. `done` is
// where its count of written bytes is.
std::string_view NextPiece(std::size_t end, std::atomic<std::size_t>*& done) {
  if (!beforeHeld.Rest().empty()) {
    done = &beforeHeld.done;
    return beforeHeld.Rest();
  }
  if (heldStart.load() < end) {
    done = &heldStart;
    return std::string_view(heldText + heldStart.load(), end - heldStart.load());
  }
  done = &afterHeld.done;
  return afterHeld.Rest();
}

// Ends the writer's text, written or dropped: the held text is empty again,
// unless a handler has taken it, which then writes what is left.
void EndWriterText(std::size_t end) {
  const WriterSection section;
  if (heldEnd.compare_exchange_strong(end, 0)) {
    heldStart.store(0);
    beforeHeld.Set({});
    afterHeld.Set({});
  }
}

}  // namespace

void StartHeldStandardError() {
  heldStart.store(0);
  heldEnd.store(0);
  stopDeadline.store(0);
  endedInALine.store(false);
}

HeldAppend AppendHeldText(std::string_view text) {
  std::size_t end = heldEnd.load();
  if (!IsWrittenOut(end)) {
    if (text.size() > kHeldStandardErrorBytes - end) {
      return HeldAppend::kFull;
    }
    // Beyond the end no handler reads; the text counts once the end is
    // moved past it, so a handler that comes before takes what was held
    // without it.
    std::memcpy(heldText + end, text.data(), text.size());
    if (heldEnd.compare_exchange_strong(end, end + text.size())) {
      return HeldAppend::kHeld;
    }
  }
  AwaitWrittenOut();
  return HeldAppend::kWrittenOut;
}

std::size_t HeldTextEnd() {
  const std::size_t end = heldEnd.load();
  return IsWrittenOut(end) ? 0 : end;
}

std::string_view HeldTextFrom(std::size_t from) {
  const std::size_t end = heldEnd.load();
  return IsWrittenOut(end) || from >= end ? std::string_view() : std::string_view(heldText + from, end - from);
}

bool DropHeldTextFrom(std::size_t from) {
  std::size_t end = heldEnd.load();
  while (!IsWrittenOut(end)) {
    if (heldEnd.compare_exchange_weak(end, from < end ? from : end)) {
      return true;
    }
  }
  AwaitWrittenOut();
  return false;
}

bool WriteHeldTextBetween(std::string_view before, std::string_view after, std::size_t& heldLength) {
  // Only this writer adds to the held text: its end stays until a handler
  // takes it.
  const std::size_t end = heldEnd.load();
  bool published = false;
  {
    const WriterSection section;
    if (!WriterSection::TakenByHandler()) {
      beforeHeld.Set(before);
      afterHeld.Set(after);
      published = true;
    }
  }
  if (!published) {
    heldLength = 0;
    AwaitWrittenOut();
    return false;
  }
  heldLength = end;
  for (;;) {
    std::atomic<std::size_t>* done = nullptr;
    if (NextPiece(end, done).empty()) {
      break;
    }
    // The wait for room lets every signal act, in this thread too.
    if (PastStopDeadline()) {
      break;
    }
    if (!AwaitRoom(STDERR_FILENO, kRoomWaitMilliseconds)) {
      continue;
    }
    const WriterSection section;
    if (WriterSection::TakenByHandler()) {
      break;
    }
    const std::string_view piece = NextPiece(end, done);
    // Whole or not at all: a signal that interrupts it leaves nothing to
    // count twice.
    const ssize_t written = write(STDERR_FILENO, piece.data(), std::min(piece.size(), kWholeWriteBytes));
    if (written > 0) {
      done->fetch_add(static_cast<std::size_t>(written));
    } else if (written == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  if (WriterSection::TakenByHandler()) {
    AwaitWrittenOut();
  } else {
    EndWriterText(end);
  }
  return true;
}

void LimitStandardErrorWaits() {
  std::int64_t none = 0;
  stopDeadline.compare_exchange_strong(none, MonotonicNanoseconds() + kStandardErrorWaitAfterStopNanoseconds);
}

void WriteLineAfterHeldText(std::string_view line) {
  LimitStandardErrorWaits();
  if (endedInALine.exchange(false)) {
    WriteAllBefore(STDERR_FILENO, "\n", stopDeadline.load());
  }
  WriteAllBefore(STDERR_FILENO, line, stopDeadline.load());
}

void ForgetHeldTextInForkedChild() {
  heldStart.store(0);
  heldEnd.store(0);
  writerWriting.store(false);
  stopDeadline.store(0);
  endedInALine.store(false);
  beforeHeld.Set({});
  afterHeld.Set({});
}

void WriteOutHeldStandardError() {
  const int callersErrno = errno;
  LimitStandardErrorWaits();
  const std::int64_t deadline = stopDeadline.load();
  std::size_t end = heldEnd.load();
  while (!IsWrittenOut(end) && !heldEnd.compare_exchange_weak(end, kHeldBeingWrittenOut)) {
  }
  if (IsWrittenOut(end)) {
    // A handler in another thread writes it: the process must not end
    // before it is done.
    AwaitWrittenOut();
  } else {
    // The writer's thread blocks every signal during each of its writes, so
    // this is another thread: the writer's write goes first, and what it
    // wrote counts.
    while (writerWriting.load() && MonotonicNanoseconds() < deadline) {
    }
    const std::size_t start = std::min(heldStart.load(), end);
    for (const std::string_view rest :
         {beforeHeld.Rest(), std::string_view(heldText + start, end - start), afterHeld.Rest()}) {
      WriteAllBefore(STDERR_FILENO, rest, deadline);
    }
    const std::string_view after = afterHeld.Rest();
    endedInALine.store(!after.empty() ? after.back() != '\n' : end > 0 && heldText[end - 1] != '\n');
    heldEnd.store(kHeldWrittenOut);
  }
  errno = callersErrno;
}

}  // namespace qumo
