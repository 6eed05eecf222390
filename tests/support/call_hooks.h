// Calls of the C library that a test watches or makes fail in its own
// process. The test executables define renameat, renameat2, linkat, unlinkat
// and fsync themselves, so that every such call of the process, the
// library's included, passes here before it goes on to the C library;
// without hooks installed it goes straight on. mkdirat and openat are
// defined too, to tell a test when a folder or file was just made, pread
// and pwrite, to cut a transfer short or fail it as the system may, and
// nanosleep, to spare a test a wait it proves nothing by sitting through.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qumo::testing {

// One call that changes a folder's entries: a rename (renameat, renameat2,
// with its flags), a second name (linkat, `link`) or a removal (unlinkat,
// `to` empty). The names are the caller's, valid during the call: seeing a
// call allocates nothing, so that a test may fail an allocation of the work
// it watches without the hooks' own allocations counting.
struct FolderCall {
  int fromFolder = -1;
  std::string_view from;
  int toFolder = -1;
  std::string_view to;
  bool removal = false;
  bool link = false;
  unsigned int flags = 0;
};

struct CallHooks {
  // Before each folder call: 0 lets it happen, an errno value fails it with
  // that error instead.
  std::function<int(const FolderCall&)> beforeFolderCall;
  // After each folder call that was made, with its result (0 or -1).
  std::function<void(const FolderCall&, int result)> afterFolderCall;
  // Before each fsync, with the descriptor: 0 lets it happen, an errno
  // value fails it.
  std::function<int(int descriptor)> beforeFsync;
  // After each mkdirat, and each openat with O_CREAT, that succeeded.
  std::function<void(int folder, const std::string& name)> afterCreation;
  // Before each pread (beforeRead) and pwrite (beforeWrite), with the
  // descriptor and the count asked for: the count to move instead (fewer
  // bytes: a transfer cut short, as the system may cut one), or minus an
  // errno value, which fails the call with that error and moves nothing.
  std::function<long(int descriptor, std::size_t count)> beforeRead;
  std::function<long(int descriptor, std::size_t count)> beforeWrite;
  // Before each nanosleep: true lets it sleep, false returns at once, as if
  // the time had passed.
  std::function<bool()> beforeSleep;
};

// Installs `hooks` while it lasts (one set at a time; calls from every
// thread reach them).
class ScopedCallHooks {
 public:
  explicit ScopedCallHooks(CallHooks hooks);
  ~ScopedCallHooks();
  ScopedCallHooks(const ScopedCallHooks&) = delete;
  ScopedCallHooks& operator=(const ScopedCallHooks&) = delete;
};

}  // namespace qumo::testing
