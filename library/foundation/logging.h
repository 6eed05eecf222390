// Logging set-up: one logger, "trivial", with a level threshold and output to
// either the standard output or one log file, never both.
#pragma once

#include <string>

namespace qumo {

class Logging {
 public:
  // Level numbers as the logging library numbers them.
  static constexpr int kDebug = 1;
  static constexpr int kInfo = 2;
  static constexpr int kWarning = 4;
  static constexpr int kError = 8;

  // Enables `level` and every level above it; an empty file name logs to the
  // standard output, any other to that file only.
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
// Returns 1 when the log file cannot be created, 0 otherwise; throws
// UNDEVELOPED_FUNCTIONALITY for any other level word.
int InitializeLogging(const std::string& logFilePath, const std::string& logLevel);

// Whether every line logged to the log file `fileName` (as logging was
// pointed at it) reached it, after writing out what the logger still holds:
// "" when they all did, otherwise the system's reason for the first that did
// not, such as "No space left on device", which is then forgotten.
std::string TakeLogFileWriteFailure(const std::string& fileName);

// Writes out what the logger still holds.
void FlushLog();

}  // namespace qumo
