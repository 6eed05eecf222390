#include "application/run/held_standard_error.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qumo {
namespace {

// The held text is heldText[0, heldEnd). Once a handler has taken it, the
// end says so instead: the text is being written out, then it has been.
constexpr std::size_t kHeldBeingWrittenOut = ~std::size_t{0} - 1;
constexpr std::size_t kHeldWrittenOut = ~std::size_t{0};

char heldText[kHeldStandardErrorBytes];
std::atomic<std::size_t> heldEnd{0};
// The writer is writing text it took out: a handler's text comes after it.
std::atomic<bool> writerWriting{false};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler takes the held text");

bool IsWrittenOut(std::size_t end) { return end >= kHeldBeingWrittenOut; }

// What a handler in another thread has taken is on the standard error
// before anything the writer writes itself.
void AwaitWrittenOut() {
  while (heldEnd.load() != kHeldWrittenOut) {
  }
}

// While the writer writes text it took out: every signal blocked in its
// thread, and a handler in another thread waits.
class WriterWriting {
 public:
  WriterWriting() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &earlier_);
    writerWriting.store(true);
  }
  ~WriterWriting() {
    writerWriting.store(false);
    pthread_sigmask(SIG_SETMASK, &earlier_, nullptr);
  }
  WriterWriting(const WriterWriting&) = delete;
  WriterWriting& operator=(const WriterWriting&) = delete;

 private:
  sigset_t earlier_;
};

}  // namespace

void StartHeldStandardError() { heldEnd.store(0); }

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

bool TakeAndWriteHeldText(const std::function<void(std::string_view)>& write) {
  std::size_t end = heldEnd.load();
  {
    const WriterWriting writing;
    while (!IsWrittenOut(end)) {
      if (heldEnd.compare_exchange_weak(end, 0)) {
        // Until the next addition, which only this writer makes, the bytes
        // stay as they are.
        write(std::string_view(heldText, end));
        break;
      }
    }
  }
  if (IsWrittenOut(end)) {
    AwaitWrittenOut();
    return false;
  }
  return true;
}

void WriteOutHeldStandardError() {
  const int callersErrno = errno;
  std::size_t end = heldEnd.load();
  while (!IsWrittenOut(end) && !heldEnd.compare_exchange_weak(end, kHeldBeingWrittenOut)) {
  }
  if (IsWrittenOut(end)) {
    // A handler in another thread writes it: the process must not end
    // before it is done.
    AwaitWrittenOut();
  } else {
    // The writer's thread blocks every signal while it writes what it took
    // out, so this is another thread: that text comes first.
    while (writerWriting.load()) {
    }
    for (std::size_t done = 0; done < end;) {
      const ssize_t put = write(STDERR_FILENO, heldText + done, end - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put == 0 || errno != EINTR) {
        break;
      }
    }
    heldEnd.store(kHeldWrittenOut);
  }
  errno = callersErrno;
}

}  // namespace qumo
