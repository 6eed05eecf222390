/* Loaded into a program under test with LD_PRELOAD: closing the file named
 * by QUMO_FAILING_CLOSE closes it and then reports EIO, as network and FUSE
 * file systems report a write-back that failed at the last close. Every
 * other descriptor closes as usual.
 *
 * The HDF5 library opens a file and closes it again to look for its
 * signature before it opens it for good, and fails when that close fails.
 * With QUMO_FAILING_CLOSE_AFTER_READING set, only the close of a descriptor
 * the file was read through beyond its first bytes fails: the handle a
 * program read the recording through, not those probes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kTrackedDescriptors = 4096 };

/* Whether a descriptor was read beyond offset 0 since it was opened. */
static unsigned char readBeyondStart[kTrackedDescriptors];

static void NoteRead(int descriptor, off_t offset) {
  if (offset > 0 && descriptor >= 0 && descriptor < kTrackedDescriptors) {
    readBeyondStart[descriptor] = 1;
  }
}

static int IsFailingFile(int descriptor) {
  const char* failing = getenv("QUMO_FAILING_CLOSE");
  if (failing == NULL || failing[0] == '\0' || descriptor < 0) {
    return 0;
  }
  if (getenv("QUMO_FAILING_CLOSE_AFTER_READING") != NULL &&
      (descriptor >= kTrackedDescriptors || !readBeyondStart[descriptor])) {
    return 0;
  }
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) {
    return 0;
  }
  path[length] = '\0';
  return strcmp(path, failing) == 0;
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  static ssize_t (*next)(int, void*, size_t, off_t) = NULL;
  if (next == NULL) {
    next = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  }
  NoteRead(descriptor, offset);
  return next(descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off64_t offset) {
  static ssize_t (*next)(int, void*, size_t, off64_t) = NULL;
  if (next == NULL) {
    next = (ssize_t(*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
  }
  NoteRead(descriptor, (off_t)offset);
  return next(descriptor, buffer, count, offset);
}

int close(int descriptor) {
  static int (*next)(int) = NULL;
  if (next == NULL) {
    next = (int (*)(int))dlsym(RTLD_NEXT, "close");
  }
  const int failing = IsFailingFile(descriptor);
  if (descriptor >= 0 && descriptor < kTrackedDescriptors) {
    readBeyondStart[descriptor] = 0;
  }
  const int closed = next(descriptor);
  if (closed != 0 || !failing) {
    return closed;
  }
  errno = EIO;
  return -1;
}
