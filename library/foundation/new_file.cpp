#include "foundation/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>

namespace qumo {
namespace {

std::mutex& WatcherLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const std::string&, int)>& Watcher() {
  static std::function<void(const std::string&, int)> watcher;
  return watcher;
}

// Random bytes from the kernel; a process-local generator seeded from the
// clock and the process only when the kernel gives none (a name is still
// drawn again while it is taken, so this only weakens unpredictability).
void RandomBytes(unsigned char* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < count) {
    std::seed_seq seed{static_cast<unsigned>(getpid()), static_cast<unsigned>(time(nullptr))};
    std::mt19937 generator(seed);
    for (; filled < count; ++filled) {
      bytes[filled] = static_cast<unsigned char>(generator());
    }
  }
}

}  // namespace

int CreateNewFile(const std::string& path, mode_t mode) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor < 0) {
    return -1;
  }
  const std::lock_guard<std::mutex> held(WatcherLock());
  if (Watcher()) {
    const int error = errno;
    Watcher()(path, descriptor);
    errno = error;
  }
  return descriptor;
}

std::string UnpredictableName(const std::string& path, const std::string& tag) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 12;
  unsigned char bytes[kLength];
  RandomBytes(bytes, kLength);
  std::string name = path + "." + tag + "-";
  for (const unsigned char byte : bytes) {
    name += kLetters[byte % (sizeof(kLetters) - 1)];
  }
  return name;
}

int CreateUnpredictableFile(const std::string& path, const std::string& tag, mode_t mode, std::string& created) {
  // A taken name is drawn again; a few collisions in a row mean something
  // else is wrong, and the last error says what.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = UnpredictableName(path, tag);
    const int descriptor = CreateNewFile(name, mode);
    if (descriptor >= 0) {
      created = name;
      return descriptor;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

FileIdentity IdentityOf(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    return {};
  }
  return {status.st_dev, status.st_ino};
}

bool RegularFileAt(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  identity = {status.st_dev, status.st_ino};
  return true;
}

void WatchNewFiles(std::function<void(const std::string& path, int descriptor)> watcher) {
  const std::lock_guard<std::mutex> held(WatcherLock());
  Watcher() = std::move(watcher);
}

}  // namespace qumo
