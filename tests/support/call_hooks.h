// Calls of the C library that a test watches or makes fail in its own
// process. The test executables define renameat, renameat2, unlinkat and
// fsync themselves, so that every such call of the process, the library's
// included, passes here before it goes on to the C library; without hooks
// installed it goes straight on. mkdirat and openat are defined too, to
// tell a test when a folder or file was just made.
#pragma once

#include <functional>
#include <string>

namespace qumo::testing {

// One call that changes a folder's entries: a rename (renameat, renameat2)
// or a removal (unlinkat, `to` empty).
struct FolderCall {
  int fromFolder = -1;
  std::string from;
  int toFolder = -1;
  std::string to;
  bool removal = false;
};

struct CallHooks {
  // Before each folder call: 0 lets it happen, an errno value fails it with
  // that error instead.
  std::function<int(const FolderCall&)> beforeFolderCall;
  // Before each fsync, with the descriptor: 0 lets it happen, an errno
  // value fails it.
  std::function<int(int descriptor)> beforeFsync;
  // After each mkdirat, and each openat with O_CREAT, that succeeded.
  std::function<void(int folder, const std::string& name)> afterCreation;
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
