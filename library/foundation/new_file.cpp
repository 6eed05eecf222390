#include "foundation/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>

#include "foundation/deferred_signals.h"

namespace qumo {
namespace {

std::mutex& WatcherLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const std::string&, int, int)>& Watcher() {
  static std::function<void(const std::string&, int, int)> watcher;
  return watcher;
}

// Random bytes from the kernel; a process-local generator seeded from the
// clock and the process only when the kernel gives none (a name made with
// them is still created only where nothing is, so this only weakens
// unpredictability).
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
    std::seed_seq seed{static_cast<unsigned>(getpid()), static_cast<unsigned>(::time(nullptr))};
    std::mt19937 generator(seed);
    for (; filled < count; ++filled) {
      bytes[filled] = static_cast<unsigned char>(generator());
    }
  }
}

}  // namespace

int CreateNewFile(const std::string& path, mode_t mode) {
  // The watcher learns of the file before a signal can act: a run removes
  // on a stop signal only what it knows of.
  const SignalsDeferred untilWatched;
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  const int error = errno;
  const std::lock_guard<std::mutex> held(WatcherLock());
  if (Watcher()) {
    Watcher()(path, descriptor, descriptor < 0 ? error : 0);
  }
  errno = error;
  return descriptor;
}

std::string UnpredictablePart() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 12;
  unsigned char bytes[kLength];
  RandomBytes(bytes, kLength);
  std::string part;
  for (const unsigned char byte : bytes) {
    part += kLetters[byte % (sizeof(kLetters) - 1)];
  }
  return part;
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

void WatchNewFiles(std::function<void(const std::string& path, int descriptor, int error)> watcher) {
  const std::lock_guard<std::mutex> held(WatcherLock());
  Watcher() = std::move(watcher);
}

}  // namespace qumo
