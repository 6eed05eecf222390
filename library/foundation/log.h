// Log statements. Each line goes to the logger "trivial"; a line below the
// configured threshold costs one flag test, and nothing after the macro is
// evaluated, so trace lines may sit in per-sample loops.
//
//   QUMO_LOG_INFO << "Entering " << kFunctionName;
#pragma once

#include <atomic>
#include <sstream>

namespace qumo::log {

enum class Level { Debug = 1, Info = 2, Warning = 4, Error = 8 };

// Bit mask of the enabled levels, kept by the logging set-up.
extern std::atomic<int> enabledLevels;

inline bool IsEnabled(Level level) {
  return (enabledLevels.load(std::memory_order_relaxed) & static_cast<int>(level)) != 0;
}

// Collects one line and hands it to the logger when destroyed.
class Line {
 public:
  Line(Level level, const char* file, int line, const char* function);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  std::ostream& stream() { return text_; }

 private:
  Level level_;
  const char* file_;
  int line_;
  const char* function_;
  std::ostringstream text_;
};

}  // namespace qumo::log

#define QUMO_LOG(LEVEL)                                     \
  if (!::qumo::log::IsEnabled(::qumo::log::Level::LEVEL)) { \
  } else                                                    \
    ::qumo::log::Line(::qumo::log::Level::LEVEL, __FILE__, __LINE__, __func__).stream()

#define QUMO_LOG_DEBUG QUMO_LOG(Debug)
#define QUMO_LOG_INFO QUMO_LOG(Info)
#define QUMO_LOG_WARNING QUMO_LOG(Warning)
#define QUMO_LOG_ERROR QUMO_LOG(Error)
