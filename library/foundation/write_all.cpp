/*
 * Pushes text through a descriptor by looping over write(2) and counting the bytes taken, so that
 * each retry resumes behind them. The variant with a deadline polls for room before each capped
 * write and reads the clock again on every pass.
 */
#include "foundation/write_all.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qumo {

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::size_t WriteAll(int descriptor, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0) {
      // A return of zero does not set errno, so an old value is cleared lest it pass for the
      // cause.
      errno = 0;
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  return done;
}

bool AwaitRoom(int descriptor, int milliseconds) {
  pollfd watched{descriptor, POLLOUT, 0};
  const int ready = poll(&watched, 1, milliseconds);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

std::size_t WriteAllBefore(int descriptor, std::string_view text, std::int64_t deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::int64_t left = deadline - MonotonicNanoseconds();
    if (left <= 0) {
      errno = ETIMEDOUT;
      break;
    }
    // Rounded up: a wait of less than a millisecond still waits.
    if (!AwaitRoom(descriptor, static_cast<int>(std::min<std::int64_t>(left / 1000000 + 1, 60000)))) {
      // Reached after a timeout or a signal. The loop then consults the clock again, since one
      // wait is capped at 60 s and may end before the deadline.
      continue;
    }
    const ssize_t written = write(descriptor, text.data() + done, std::min(text.size() - done, kWholeWriteBytes));
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0) {
      errno = 0;
      break;
    } else if (errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  return done;
}

}  // namespace qumo
