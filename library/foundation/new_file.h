// Files this process creates itself, never through an existing entry: a run
// writes its results beside earlier ones in folders other accounts may share,
// where a name planted in advance (a symbolic link to another file, a file of
// another run) must neither be written through nor be taken for the run's
// own. Every new file of the library is created here: the temporary files of
// a run and the HDF5 files the library creates by name.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qumo {

// Which file a name or a descriptor stands for on disk.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Creates the regular file `path` for reading and writing, only when nothing
// (no file, folder or link, dangling or not) is there: O_CREAT | O_EXCL |
// O_NOFOLLOW, with `mode` under the umask. Returns its descriptor (closed on
// exec), or -1 with errno set (EEXIST when something is there). The watcher
// (WatchNewFiles) learns of it, or of the failure, before this returns.
int CreateNewFile(const std::string& path, mode_t mode = 0666);

// 12 random letters and digits that another process cannot predict.
std::string UnpredictablePart();

// The file a descriptor holds open; a zero identity when it cannot be read.
FileIdentity IdentityOf(int descriptor);
// The regular file `path` names itself (a link is not followed); false when
// nothing, or no regular file, is there.
bool RegularFileAt(const std::string& path, FileIdentity& identity);

// While set, `watcher` is called with the path and descriptor of every file
// CreateNewFile creates (the descriptor stays the creator's: a watcher that
// keeps the file open duplicates it), or with -1 and the errno of one it
// could not create. An empty function stops watching. Calls from several
// threads are serialised.
void WatchNewFiles(std::function<void(const std::string& path, int descriptor, int error)> watcher);

}  // namespace qumo
