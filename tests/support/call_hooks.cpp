/*
 * Puts a test's hooks around calls of the C library by defining those functions here under the
 * same names. Each wrapper consults the installed set, where a hook may refuse or shorten some
 * calls, and otherwise passes the arguments to the next definition, found through Real. Folder
 * calls go through Verdict, the real call and Told in that order; mkdirat and openat tell a hook
 * only after success. All threads share the set through one atomic pointer, so a call reaches it
 * without taking allHooksLock.
 */
#include "support/call_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <deque>
#include <memory>
#include <mutex>

namespace qumo::testing {
namespace {

// Read by calls in any thread; set and cleared by the test's own thread.
std::atomic<const CallHooks*> installed{nullptr};

// RTLD_NEXT looks past the object holding this code, so the address found is the next definition
// and not the wrapper itself, which would call itself without end. Each wrapper keeps the address
// in a static, looked up once.
template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The errno a hook chose for `call` (0: go on).
int Verdict(const FolderCall& call) {
  // Loaded once, so the null test and the call use the same set even if the test's thread clears
  // the pointer in between.
  const CallHooks* hooks = installed.load();
  return hooks != nullptr && hooks->beforeFolderCall ? hooks->beforeFolderCall(call) : 0;
}

// Tells the hooks of `call` made with `result`; errno stays the call's.
int Told(const FolderCall& call, int result) {
  // The real call was made while evaluating this function's argument, so errno still holds its
  // error here; a hook may overwrite it.
  const int error = errno;
  const CallHooks* hooks = installed.load();
  if (hooks != nullptr && hooks->afterFolderCall) {
    hooks->afterFolderCall(call, result);
  }
  errno = error;
  return result;
}

void TellCreation(int folder, const char* name) {
  const CallHooks* hooks = installed.load();
  if (hooks != nullptr && hooks->afterCreation) {
    hooks->afterCreation(folder, name);
  }
}

// Fails as the C library does, with -1 and errno set, so callers take their usual error path.
int Refused(int error) {
  errno = error;
  return -1;
}

// The count a pread or pwrite of `count` bytes moves, or minus the errno
// value that fails it, as the hook `verdict` of the set installed says.
long TransferAllowed(std::function<long(int, std::size_t)> CallHooks::*verdict, int descriptor, std::size_t count) {
  const CallHooks* hooks = installed.load();
  // With 4096 bytes asked for, a hook answering 100 makes the real call move at most 100, and one
  // answering -EIO becomes -1 with errno EIO. An answer must not exceed the count, since that is
  // the length the caller vouches for.
  return hooks != nullptr && hooks->*verdict ? (hooks->*verdict)(descriptor, count) : static_cast<long>(count);
}

// Every set ever installed stays allocated: a call in another thread may
// still be reading one after it was taken away.
std::deque<std::unique_ptr<CallHooks>>& AllHooks() {
  static std::deque<std::unique_ptr<CallHooks>> all;
  return all;
}
std::mutex allHooksLock;

}  // namespace

ScopedCallHooks::ScopedCallHooks(CallHooks hooks) {
  const std::lock_guard<std::mutex> held(allHooksLock);
  AllHooks().push_back(std::make_unique<CallHooks>(std::move(hooks)));
  // Published last, when the set is complete. The list holds pointers, so later additions do not
  // move a set that a call is reading.
  installed.store(AllHooks().back().get());
}

// The set itself stays in AllHooks. An earlier set is not brought back, so scopes must not nest.
ScopedCallHooks::~ScopedCallHooks() { installed.store(nullptr); }

}  // namespace qumo::testing

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  qumo::testing::FolderCall call{fromFolder, from, toFolder, to, false, false, flags};
  if (const int error = qumo::testing::Verdict(call); error != 0) {
    return qumo::testing::Refused(error);
  }
  static const auto real = qumo::testing::Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return qumo::testing::Told(call, real(fromFolder, from, toFolder, to, flags));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  const qumo::testing::FolderCall call{fromFolder, from, toFolder, to, false};
  if (const int error = qumo::testing::Verdict(call); error != 0) {
    return qumo::testing::Refused(error);
  }
  static const auto real = qumo::testing::Real<int (*)(int, const char*, int, const char*)>("renameat");
  return qumo::testing::Told(call, real(fromFolder, from, toFolder, to));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const qumo::testing::FolderCall call{fromFolder, from, toFolder, to, false, true};
  if (const int error = qumo::testing::Verdict(call); error != 0) {
    return qumo::testing::Refused(error);
  }
  static const auto real = qumo::testing::Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  return qumo::testing::Told(call, real(fromFolder, from, toFolder, to, flags));
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
  // The flags reach the real call only, so a hook cannot tell a folder's removal (AT_REMOVEDIR)
  // from a file's.
  const qumo::testing::FolderCall call{folder, name, -1, "", true};
  if (const int error = qumo::testing::Verdict(call); error != 0) {
    return qumo::testing::Refused(error);
  }
  static const auto real = qumo::testing::Real<int (*)(int, const char*, int)>("unlinkat");
  return qumo::testing::Told(call, real(folder, name, flags));
}

extern "C" int fsync(int descriptor) {
  const qumo::testing::CallHooks* hooks = qumo::testing::installed.load();
  if (hooks != nullptr && hooks->beforeFsync) {
    if (const int error = hooks->beforeFsync(descriptor); error != 0) {
      return qumo::testing::Refused(error);
    }
  }
  static const auto real = qumo::testing::Real<int (*)(int)>("fsync");
  return real(descriptor);
}

extern "C" int mkdirat(int folder, const char* name, mode_t mode) {
  static const auto real = qumo::testing::Real<int (*)(int, const char*, mode_t)>("mkdirat");
  const int made = real(folder, name, mode);
  if (made == 0) {
    qumo::testing::TellCreation(folder, name);
  }
  return made;
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  static const auto real = qumo::testing::Real<int (*)(int, const char*, int, ...)>("openat");
  const int descriptor = real(folder, name, flags, mode);
  // O_CREAT without O_EXCL also succeeds on a file that exists already, so being told of an openat
  // does not prove the file is new.
  if (descriptor >= 0 && (flags & O_CREAT) != 0) {
    qumo::testing::TellCreation(folder, name);
  }
  return descriptor;
}

extern "C" ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  static const auto real = qumo::testing::Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  const long allowed = qumo::testing::TransferAllowed(&qumo::testing::CallHooks::beforeRead, descriptor, count);
  if (allowed < 0) {
    return qumo::testing::Refused(static_cast<int>(-allowed));
  }
  return real(descriptor, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" ssize_t pwrite(int descriptor, const void* buffer, size_t count, off_t offset) {
  static const auto real = qumo::testing::Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const long allowed = qumo::testing::TransferAllowed(&qumo::testing::CallHooks::beforeWrite, descriptor, count);
  if (allowed < 0) {
    return qumo::testing::Refused(static_cast<int>(-allowed));
  }
  return real(descriptor, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" int nanosleep(const struct timespec* duration, struct timespec* left) {
  const qumo::testing::CallHooks* hooks = qumo::testing::installed.load();
  // Returning 0 with `left` untouched matches a sleep that ran its full time; only an interrupted
  // one fills it.
  if (hooks != nullptr && hooks->beforeSleep && !hooks->beforeSleep()) {
    return 0;
  }
  static const auto real = qumo::testing::Real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  return real(duration, left);
}
