/*
 * Logs a scope's entry in the constructor and its end and duration in the destructor, which also
 * runs during unwinding.
 */
#include "foundation/scoped_log.h"

#include <exception>
#include <utility>

#include "foundation/log.h"

namespace qumo {

ScopedLog::ScopedLog(std::string name, Label label)
    : name_(std::move(name)),
      label_(label),
      exceptionsAtEntry_(std::uncaught_exceptions()),
      start_(std::chrono::steady_clock::now()) {
  QUMO_LOG_INFO << "Entering " << name_;
}

ScopedLog::~ScopedLog() {
  // Compared with the count at entry, because a log made while another exception is already
  // unwinding starts above zero without having failed.
  const bool failed = std::uncaught_exceptions() > exceptionsAtEntry_;
  QUMO_LOG_INFO << (label_ == kOneBlank ? "Leaving " : "Leaving  ") << name_ << (failed ? " (failed)" : "");
  QUMO_LOG_DEBUG << name_ << " took "
                 << std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() << " s";
}

}  // namespace qumo
