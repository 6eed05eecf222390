#include "support/folder_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qumo::testing {

FolderEvents::FolderEvents(const std::string& folder) : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) {
    throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  }
  if (inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_OPEN) < 0) {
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
      events.push_back({(event->mask & IN_CREATE) != 0 ? FolderEvent::Kind::Created : FolderEvent::Kind::Opened,
                        std::string(event->name)});
    }
  }
}

}  // namespace qumo::testing
