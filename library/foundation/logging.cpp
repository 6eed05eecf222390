#include "foundation/logging.h"

#include <easylogging++.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/appended_log.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/write_all.h"

// The logging library's storage is made by MakeStorage below, not by the
// logging library's own initialiser, which would throw while the library
// loads when memory runs out (an exception there ends the host's process).
INITIALIZE_NULL_EASYLOGGINGPP

namespace qumo {
namespace {

// Whether the logging library's storage exists: every use of that library
// waits for it.
std::atomic<bool> storageMade{false};

void MakeStorage() {
  static std::once_flag made;
  std::call_once(made, [] {
    el::Helpers::setStorage(
        std::make_shared<el::base::Storage>(el::LogBuilderPtr(std::make_shared<el::base::DefaultLogBuilder>())));
    storageMade = true;
  });
}

// Made while the library loads, as a host has known it (the storage's
// default logger holds /dev/null open from then on), where memory allows;
// where it does not, the first configuration makes it.
[[maybe_unused]] const bool storageMadeWhileLoading = []() noexcept {
  try {
    MakeStorage();
    return true;
  } catch (...) {
    return false;
  }
}();

// The log file logging writes to, open from the moment logging was pointed
// at it until logging has moved elsewhere and no saved target holds it.
struct OpenLog {
  int descriptor = -1;  // -1: the file could not be opened; its lines are dropped
  std::string name;
  FileIdentity identity;

  OpenLog(int openDescriptor, std::string fileName)
      : descriptor(openDescriptor), name(std::move(fileName)), identity(IdentityOf(openDescriptor)) {}
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
};

// Guards the target and the failures; taken by every line written to a file.
std::mutex targetLock;
std::shared_ptr<OpenLog> target;  // empty: the standard output
int targetLevel = Logging::kWarning;

// Why a line did not reach a log file, the first failure of each file: a run
// must not keep its results beside a log that lacks lines, also when logging
// has moved on to another file since (one log per recording), and the person
// running it needs the system's reason.
std::map<std::pair<dev_t, ino_t>, std::string> writeFailures;

// Writes one whole line to the current log file; a refused write is noted.
void WriteToLogFile(const std::string& line) {
  const std::lock_guard<std::mutex> held(targetLock);
  if (!target || target->descriptor < 0) {
    return;
  }
  if (WriteAll(target->descriptor, line) != line.size()) {
    writeFailures.emplace(std::make_pair(target->identity.device, target->identity.inode),
                          errno != 0 ? std::strerror(errno) : "the log file took no more bytes");
  }
}

// Hands every line that the logging library lets through to the open log
// file; the library's own output is then only the standard output's.
class OpenFileDispatch : public el::LogDispatchCallback {
 protected:
  void handle(const el::LogDispatchData* data) override {
    if (data->dispatchAction() != el::base::DispatchAction::NormalLog) {
      return;
    }
    const el::LogMessage* message = data->logMessage();
    WriteToLogFile(message->logger()->logBuilder()->build(message, true));
  }
};

// Done by the first configuration, the host's or the default one.
std::once_flag configured;

void Configure(int level, bool toFile);

// A host that never sets logging up (a Java program that does not call
// InitializeLogging) gets the default threshold "warn" on the standard
// output; without "trivial" registered, the logging library would print a
// complaint of its own for every line.
void ConfigureByDefault() {
  std::call_once(configured, [] { Configure(Logging::kWarning, false); });
}

}  // namespace

namespace log {

// The default threshold "warn" until logging is set up.
std::atomic<int> enabledLevels{static_cast<int>(Level::Warning) | static_cast<int>(Level::Error)};

namespace {

el::Level ToLibraryLevel(Level level) {
  switch (level) {
    case Level::Debug:
      return el::Level::Debug;
    case Level::Info:
      return el::Level::Info;
    case Level::Warning:
      return el::Level::Warning;
    case Level::Error:
      break;
  }
  return el::Level::Error;
}

// The logger's message stream is private to the logging library, which
// hands it, as any stream, to a manipulator: the two below reach it so.
std::ostream& ThrowIfIncomplete(std::ostream& stream) {
  ThrowIfStreamWentBad(stream);
  return stream;
}

std::ostream& EmptyAndClear(std::ostream& stream) {
  stream.clear();
  static_cast<el::base::type::stringstream_t&>(stream).str(std::string());
  return stream;
}

// Holds the logger's lock while a line is handed over, and leaves its
// message stream empty and good for the next line, also when the handing
// over failed.
class HeldLogger {
 public:
  explicit HeldLogger(el::Logger& logger) : logger_(logger) { logger_.acquireLock(); }
  ~HeldLogger() {
    el::base::MessageBuilder stream;
    stream.initialize(&logger_);
    stream << EmptyAndClear;
    logger_.releaseLock();
  }
  HeldLogger(const HeldLogger&) = delete;
  HeldLogger& operator=(const HeldLogger&) = delete;

 private:
  el::Logger& logger_;
};

// Hands one line to the logger as the logging library's own writer does,
// except on a failure on the way (memory that runs out while the message or
// the line is built, in the library or in a dispatch of ours): that writer
// swallows it and keeps the logger locked, so that every other thread, and
// a child the process forks, would wait for ever for its next line. Here the
// failure leaves, and the logger is left as it was.
void Dispatch(el::Level level, const char* file, int line, const char* function, const std::string& text) {
  el::Logger* logger = storageMade ? el::Loggers::getLogger("trivial", false) : nullptr;
  if (logger == nullptr) {
    return;
  }
  const HeldLogger held(*logger);
  if (!logger->enabled(level)) {
    return;
  }
  el::base::MessageBuilder message;
  message.initialize(logger);
  message << text << ThrowIfIncomplete;
  el::LogMessage built(level, file, static_cast<el::base::type::LineNumber>(line), function, 0, logger);
  el::base::LogDispatcher(true, &built, el::base::DispatchAction::NormalLog).dispatch();
}

}  // namespace

Line::Line(Level level, const char* file, int line, const char* function)
    : level_(level), file_(file), line_(line), function_(function) {}

Line::~Line() {
  // A destructor cannot throw: a line the memory for which cannot be had is
  // lost, and the loss noted, so that the run is refused whole, log included.
  // A text that went bad lost part of itself (its stream swallowed the
  // failure; a run's watch has noted an allocation's) and is not written.
  if (text_.bad()) {
    return;
  }
  try {
    ConfigureByDefault();
    Dispatch(ToLibraryLevel(level_), file_, line_, function_, text_.str());
  } catch (...) {
    NoteIfMemoryExhaustion();
  }
}

}  // namespace log

namespace {

const el::Level kSingleLevels[] = {el::Level::Trace,   el::Level::Debug,   el::Level::Fatal, el::Level::Error,
                                   el::Level::Warning, el::Level::Verbose, el::Level::Info,  el::Level::Unknown};

// Sets one item for the all-levels entry and then for each single level.
void SetForAllLevels(el::Configurations& configuration, el::ConfigurationType item, const std::string& value) {
  configuration.set(el::Level::Global, item, value);
  for (el::Level level : kSingleLevels) {
    configuration.set(level, item, value);
  }
}

// Levels below the threshold are switched off; other numbers disable nothing.
int EnabledMask(int level) {
  const int all = Logging::kDebug | Logging::kInfo | Logging::kWarning | Logging::kError;
  switch (level) {
    case Logging::kError:
      return Logging::kError;
    case Logging::kWarning:
      return Logging::kWarning | Logging::kError;
    case Logging::kInfo:
      return Logging::kInfo | Logging::kWarning | Logging::kError;
    default:
      return all;
  }
}

// The logging library never writes a file itself: lines for a file go
// through OpenFileDispatch, so that the file is the one opened, not whatever
// its name holds later.
void Configure(int level, bool toFile) {
  MakeStorage();
  static const bool dispatchInstalled = el::Helpers::installLogDispatchCallback<OpenFileDispatch>("qumo-open-file");
  (void)dispatchInstalled;
  el::Configurations configuration;
  configuration.setToDefault();

  const int mask = EnabledMask(level);
  const std::pair<int, el::Level> thresholdLevels[] = {
      {Logging::kDebug, el::Level::Debug}, {Logging::kInfo, el::Level::Info}, {Logging::kWarning, el::Level::Warning}};
  for (const auto& [number, libraryLevel] : thresholdLevels) {
    if ((mask & number) == 0) {
      configuration.set(libraryLevel, el::ConfigurationType::Enabled, "false");
    }
  }

  // "%msg" is the installed logging library's word for the line's text.
  SetForAllLevels(configuration, el::ConfigurationType::Format, "%datetime %level : %msg");
  SetForAllLevels(configuration, el::ConfigurationType::ToFile, "false");
  SetForAllLevels(configuration, el::ConfigurationType::ToStandardOutput, toFile ? "false" : "true");

  el::Loggers::reconfigureAllLoggers(configuration);
  el::Loggers::reconfigureLogger(el::Loggers::getLogger("default"), configuration);
  el::Loggers::getLogger("trivial");
  el::Loggers::setDefaultConfigurations(configuration, false);
  el::Loggers::reconfigureAllLoggers(configuration);

  log::enabledLevels.store(mask, std::memory_order_relaxed);
}

// Whether the logging library was left half configured: a configuration that
// ran out of memory leaves loggers without their settings, on which a line or
// a flush crashes. No line reaches it then until a configuration succeeds.
std::atomic<bool> halfConfigured{false};

// Points logging at `file` (empty: the standard output) at `level`.
void SetTarget(std::shared_ptr<OpenLog> file, int level) {
  // A default configuration that another thread is making finishes first,
  // and none is made after this one.
  std::call_once(configured, [] {});
  std::shared_ptr<OpenLog> left;
  {
    const std::lock_guard<std::mutex> held(targetLock);
    left = std::move(target);
    target = std::move(file);
    targetLevel = level;
  }
  try {
    Configure(level, target != nullptr);
    halfConfigured = false;
  } catch (const std::bad_alloc&) {
    halfConfigured = true;
    log::enabledLevels.store(0, std::memory_order_relaxed);
    NoteMemoryExhaustion();
    throw;
  }
  // `left` closes here unless a saved target still holds it.
}

// The file logging writes to now when it is named `fileName`, else null.
std::shared_ptr<OpenLog> CurrentFileNamed(const std::string& fileName) {
  const std::lock_guard<std::mutex> held(targetLock);
  return target && target->name == fileName ? target : nullptr;
}

// Opens `fileName` for appending, creating it when missing
// (foundation/appended_log.h); -1 when it cannot be.
int OpenForAppending(const std::string& fileName) {
  std::string reason;
  bool missing = false;
  return OpenLogForAppending(fileName, true, reason, missing);
}

// The level number of a level word; throws UNDEVELOPED_FUNCTIONALITY for any
// other word.
int LevelOfWord(const std::string& logLevel) {
  const std::pair<const char*, int> words[] = {
      {"debug", Logging::kDebug}, {"info", Logging::kInfo}, {"warn", Logging::kWarning}, {"error", Logging::kError}};
  for (const auto& [word, level] : words) {
    if (logLevel == word) {
      return level;
    }
  }
  Raise("qumo::InitializeLogging(const std::string &logFilePath, const std::string &logLevel)",
        UNDEVELOPED_FUNCTIONALITY,
        "Incorrect log level specified. Should be \"debug\", \"info\", \"warn\", or \"error\"");
}

}  // namespace

void Logging::Init(int level, const std::string& fileName) {
  if (fileName.empty()) {
    SetTarget(nullptr, level);
    return;
  }
  std::shared_ptr<OpenLog> file = CurrentFileNamed(fileName);
  if (!file) {
    file = std::make_shared<OpenLog>(OpenForAppending(fileName), fileName);
  }
  SetTarget(std::move(file), level);
}

void Logging::Init(int level) { Init(level, std::string()); }

void Logging::InitDebug() { Init(kDebug); }
void Logging::InitInfo() { Init(kInfo); }
void Logging::InitWarning() { Init(kWarning); }
void Logging::InitError() { Init(kError); }
void Logging::InitDebug(const std::string& fileName) { Init(kDebug, fileName); }
void Logging::InitInfo(const std::string& fileName) { Init(kInfo, fileName); }
void Logging::InitWarning(const std::string& fileName) { Init(kWarning, fileName); }
void Logging::InitError(const std::string& fileName) { Init(kError, fileName); }

int InitializeLogging(const std::string& logFilePath, const std::string& logLevel) {
  if (logFilePath.empty()) {
    SetTarget(nullptr, LevelOfWord(logLevel));
    return 0;
  }
  std::shared_ptr<OpenLog> file = CurrentFileNamed(logFilePath);
  if (!file) {
    const int descriptor = OpenForAppending(logFilePath);
    if (descriptor < 0) {
      QUMO_LOG_ERROR << "Could not create log file at: " << logFilePath;
      return 1;
    }
    file = std::make_shared<OpenLog>(descriptor, logFilePath);
  }
  // An unknown word is refused once the file exists, as the probe left it.
  const int level = LevelOfWord(logLevel);
  SetTarget(std::move(file), level);
  return 0;
}

void LogToOpenFile(int descriptor, const std::string& name, const std::string& logLevel) {
  const int level = LevelOfWord(logLevel);
  std::shared_ptr<OpenLog> file = CurrentFileNamed(name);
  if (!file || file->identity != IdentityOf(descriptor)) {
    file = std::make_shared<OpenLog>(fcntl(descriptor, F_DUPFD_CLOEXEC, 0), name);
  }
  SetTarget(std::move(file), level);
}

LogTarget CurrentLogTarget() {
  const std::lock_guard<std::mutex> held(targetLock);
  return {target, targetLevel};
}

void RestoreLogTarget(const LogTarget& saved) {
  try {
    SetTarget(std::static_pointer_cast<OpenLog>(saved.file), saved.level);
  } catch (const std::bad_alloc&) {
    // Noted; logging stays off until it is set up again.
  }
}

std::string TakeLogWriteFailure(const FileIdentity& file) {
  const std::lock_guard<std::mutex> held(targetLock);
  const auto found = writeFailures.find({file.device, file.inode});
  if (found == writeFailures.end()) {
    return "";
  }
  const std::string failure = found->second;
  writeFailures.erase(found);
  return failure;
}

void FlushLog() {
  if (halfConfigured || !storageMade) {
    return;
  }
  if (el::Logger* logger = el::Loggers::getLogger("trivial", false)) {
    logger->flush();
  }
}

}  // namespace qumo
