/*
 * Records what happens to the entries of one folder through a Linux inotify descriptor that the
 * object owns. The wanted kinds become one watch mask; from then on the kernel queues matching
 * events, and Take empties that queue without blocking. Wait sleeps until the descriptor is
 * readable and then leaves the work to Take, so a dropped event surfaces the same way from both.
 */
#include "support/folder_events.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qumo::testing {

namespace {

// Tests single bits rather than equality, because the kernel can add flags such as IN_ISDIR to an
// event's own bit.
FolderEvent::Kind KindOf(std::uint32_t mask) {
  if ((mask & IN_CREATE) != 0) {
    return FolderEvent::Kind::Created;
  }
  if ((mask & IN_MODIFY) != 0) {
    return FolderEvent::Kind::Written;
  }
  if ((mask & IN_MOVED_TO) != 0) {
    return FolderEvent::Kind::MovedIn;
  }
  if ((mask & IN_MOVED_FROM) != 0) {
    return FolderEvent::Kind::MovedOut;
  }
  if ((mask & IN_DELETE) != 0) {
    return FolderEvent::Kind::Removed;
  }
  return FolderEvent::Kind::Opened;
}

std::uint32_t MaskOf(FolderEvent::Kind kind) {
  switch (kind) {
    case FolderEvent::Kind::Created:
      return IN_CREATE;
    case FolderEvent::Kind::Opened:
      return IN_OPEN;
    case FolderEvent::Kind::Written:
      return IN_MODIFY;
    case FolderEvent::Kind::MovedIn:
      return IN_MOVED_TO;
    case FolderEvent::Kind::MovedOut:
      return IN_MOVED_FROM;
    case FolderEvent::Kind::Removed:
      return IN_DELETE;
  }
  return 0;
}

using Kind = FolderEvent::Kind;

std::vector<Kind> KindsOf(bool writesAndMoves) {
  if (writesAndMoves) {
    return {Kind::Created, Kind::Opened, Kind::Written, Kind::MovedIn, Kind::MovedOut, Kind::Removed};
  }
  return {Kind::Created, Kind::Opened};
}

}  // namespace

FolderEvents::FolderEvents(const std::string& folder, bool writesAndMoves)
    : FolderEvents(folder, KindsOf(writesAndMoves)) {}

FolderEvents::FolderEvents(const std::string& folder, const std::vector<FolderEvent::Kind>& kinds)
    : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) {
    throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  }
  std::uint32_t mask = 0;
  for (const Kind kind : kinds) {
    mask |= MaskOf(kind);
  }
  if (inotify_add_watch(descriptor_, folder.c_str(), mask) < 0) {
    // The destructor does not run when this constructor throws, so the descriptor is closed here;
    // close may change errno, hence the copy first.
    const int error = errno;
    close(descriptor_);
    throw std::runtime_error("inotify_add_watch on '" + folder + "': " + std::strerror(error));
  }
}

FolderEvents::~FolderEvents() { close(descriptor_); }

std::vector<FolderEvent> FolderEvents::Take() {
  std::vector<FolderEvent> events;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = read(descriptor_, buffer, sizeof buffer);
    if (length < 0 && errno == EAGAIN) {
      return events;
    }
    if (length <= 0) {
      throw std::runtime_error(std::string("reading inotify events: ") + std::strerror(errno));
    }
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // `len` counts the NUL padding after the name: a 16-byte header with `len` 16 advances 32
      // bytes, even for a one-letter name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The overflow event has no name either, so this test must precede the skip below, or the
      // loss would go unnoticed.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        throw FolderEventsDropped();
      }
      // Events of the folder itself carry no name.
      if (event->len == 0) {
        continue;
      }
      events.push_back({KindOf(event->mask), std::string(event->name)});
    }
  }
}

std::vector<FolderEvent> FolderEvents::Wait(std::chrono::milliseconds timeout) {
  pollfd ready{descriptor_, POLLIN, 0};
  // An interrupting signal is no error: Take then returns what is queued, possibly nothing.
  if (poll(&ready, 1, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
    throw std::runtime_error(std::string("waiting for inotify events: ") + std::strerror(errno));
  }
  return Take();
}

}  // namespace qumo::testing
