#include "foundation/appended_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qumo {

int OpenLogForAppending(const std::string& path, bool create, std::string& reason, bool& missing) {
  // Without waiting for a named pipe's reader: one without a reader refuses
  // the opening (ENXIO), one with a reader is no regular file.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  missing = false;
  int error = 0;
  // A name filled by another process as the log is made is looked at again:
  // what it put there is judged as if it had been there before.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int descriptor = open(path.c_str(), kFlags);
    error = errno;
    if (descriptor < 0 && error == ENOENT && create) {
      descriptor = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
      error = errno;
      if (descriptor < 0 && error == EEXIST) {
        continue;
      }
    }
    if (descriptor < 0) {
      break;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      reason = "it is not a regular file";
    } else if (status.st_uid != geteuid()) {
      reason = "it belongs to another account";
    } else if (status.st_nlink > 1) {
      reason = "it has another name (a hard link)";
    } else if (fcntl(descriptor, F_SETFL, O_APPEND) != 0) {
      reason = std::strerror(errno);
    } else {
      return descriptor;
    }
    close(descriptor);
    return -1;
  }
  missing = error == ENOENT;
  reason = error == ENXIO ? "it is not a regular file" : std::strerror(error);
  return -1;
}

}  // namespace qumo
