// Logging set-up: one logger, "trivial", with a level threshold and output to
// either the standard output or one log file, never both.
//
// A log file is opened once, as foundation/appended_log.h opens a log (only
// a regular file of this account's own, never through a symbolic link,
// never waiting for a named pipe's reader), and every line is written
// through that descriptor: a name another account swaps while the log lasts
// is never written through, and a file logging has left is closed.
#pragma once

#include <memory>
#include <string>

#include "foundation/new_file.h"

namespace qumo {

class Logging {
 public:
  // Level numbers as the logging library numbers them.
  static constexpr int kDebug = 1;
  static constexpr int kInfo = 2;
  static constexpr int kWarning = 4;
  static constexpr int kError = 8;

  // Enables `level` and every level above it; an empty file name logs to the
  // standard output, any other to that file only (created when missing; a
  // file that cannot be opened gets no lines). The file logging writes to
  // already, named alike, is not opened again.
  static void Init(int level, const std::string& fileName);
  static void Init(int level);

  static void InitDebug();
  static void InitInfo();
  static void InitWarning();
  static void InitError();
  static void InitDebug(const std::string& fileName);
  static void InitInfo(const std::string& fileName);
  static void InitWarning(const std::string& fileName);
  static void InitError(const std::string& fileName);
};

// Configures logging from a run's settings: the log file path (empty for the
// standard output) and the level word "debug", "info", "warn" or "error".
// Returns 1 when the log file cannot be created or is refused (not a regular
// file, another account's), 0 otherwise; throws
// UNDEVELOPED_FUNCTIONALITY for any other level word.
int InitializeLogging(const std::string& logFilePath, const std::string& logLevel);

// Logs to the file open at `descriptor` (logging keeps a duplicate of it
// until it moves elsewhere) at the level word `logLevel`, as InitializeLogging
// would log to a file of that name: a later InitializeLogging or Init with
// `name` keeps logging where it is. For a file the caller opened itself and
// must not be opened again by its name. Throws as InitializeLogging for an
// unknown level word.
void LogToOpenFile(int descriptor, const std::string& name, const std::string& logLevel);

// Where the log goes and from which level on; opaque to its holder. A run
// puts back the caller's logging when it ends; RestoreLogTarget throws
// nothing: when memory runs out there, it is noted and logging stays off
// until it is set up again. The functions above that set logging up throw
// std::bad_alloc, noted, leaving logging off until then.
struct LogTarget {
  std::shared_ptr<void> file;  // empty: the standard output
  int level = 0;
};
LogTarget CurrentLogTarget();
void RestoreLogTarget(const LogTarget& target);

// Whether every line logged to the file `file` reached it: "" when they all
// did, otherwise the system's reason for the first that did not, such as
// "No space left on device", which is then forgotten. Known also after
// logging moved on to another file.
std::string TakeLogWriteFailure(const FileIdentity& file);

// Writes out what the logger still holds.
void FlushLog();

}  // namespace qumo
