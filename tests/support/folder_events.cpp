#include "support/folder_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qumo::testing {

namespace {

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
  return FolderEvent::Kind::Opened;
}

}  // namespace

FolderEvents::FolderEvents(const std::string& folder, bool writesAndMoves)
    : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) {
    throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  }
  const std::uint32_t mask = IN_CREATE | IN_OPEN | (writesAndMoves ? IN_MODIFY | IN_MOVED_TO : 0);
  if (inotify_add_watch(descriptor_, folder.c_str(), mask) < 0) {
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
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        throw std::runtime_error("inotify dropped events");
      }
      // Events of the folder itself carry no name.
      if (event->len == 0) {
        continue;
      }
      events.push_back({KindOf(event->mask), std::string(event->name)});
    }
  }
}

}  // namespace qumo::testing
