#include "application/held_standard_error.h"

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
static_assert(std::atomic<std::size_t>::is_always_lock_free, "a signal handler takes the held text");

bool IsWrittenOut(std::size_t end) { return end >= kHeldBeingWrittenOut; }

// What a handler in another thread has taken is on the standard error
// before anything the caller writes itself.
void AwaitWrittenOut() {
  while (heldEnd.load() != kHeldWrittenOut) {
  }
}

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

std::string HeldTextFrom(std::size_t from) {
  const std::size_t end = heldEnd.load();
  return IsWrittenOut(end) || from >= end ? std::string() : std::string(heldText + from, end - from);
}

std::optional<std::string> TakeHeldTextFrom(std::size_t from) {
  std::size_t end = heldEnd.load();
  if (!IsWrittenOut(end)) {
    std::string taken = from < end ? std::string(heldText + from, end - from) : std::string();
    if (heldEnd.compare_exchange_strong(end, from < end ? from : end)) {
      return taken;
    }
  }
  AwaitWrittenOut();
  return std::nullopt;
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
