#include "foundation/logging.h"

#include <easylogging++.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"

INITIALIZE_EASYLOGGINGPP

namespace qumo {
namespace {

// Done by the first configuration, the host's or the default one.
std::once_flag configured;

void Configure(int level, const std::string& fileName);

// A host that never sets logging up (a Java program that does not call
// InitializeLogging) gets the default threshold "warn" on the standard
// output; without "trivial" registered, the logging library would print a
// complaint of its own for every line.
void ConfigureByDefault() {
  std::call_once(configured, [] { Configure(Logging::kWarning, std::string()); });
}

// Why a line did not reach a log file, by the file's name, the first failure
// of each: a run must not keep its results beside a log that lacks lines,
// also when logging has moved on to another file since (one log per
// recording), and the person running it needs the system's reason.
std::mutex logFileFailureLock;
std::map<std::string, std::string> logFileFailures;
// The file logging was last pointed at; empty: the standard output.
std::string currentLogFile;

// After a line went to the logger: notes the first failure of the log file's
// stream, while errno still holds the reason of the write that failed.
void NoteLogFileFailure(el::Level level) {
  const int error = errno;
  el::Logger* logger = el::Loggers::getLogger("trivial", false);
  std::string file;
  {
    const std::lock_guard<std::mutex> held(logFileFailureLock);
    file = currentLogFile;
  }
  if (logger == nullptr || file.empty()) {
    return;
  }
  // The logging library logs to no file when it could not open the one it
  // was given.
  const el::base::type::fstream_t* stream =
      logger->typedConfigurations()->toFile(level) ? logger->typedConfigurations()->fileStream(level) : nullptr;
  const bool opened = stream != nullptr && stream->is_open();
  if (opened && !stream->fail()) {
    return;
  }
  const std::lock_guard<std::mutex> held(logFileFailureLock);
  logFileFailures.emplace(file, error != 0 ? std::strerror(error)
                                : opened   ? "the log file could not be written"
                                           : "the log file could not be opened");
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

}  // namespace

Line::Line(Level level, const char* file, int line, const char* function)
    : level_(level), file_(file), line_(line), function_(function) {}

Line::~Line() {
  // A destructor cannot throw: a line the memory for which cannot be had is
  // lost, and the loss noted, so that the run is refused whole, log included.
  try {
    ConfigureByDefault();
    errno = 0;
    el::base::Writer(ToLibraryLevel(level_), file_, line_, function_).construct(1, "trivial") << text_.str();
    NoteLogFileFailure(ToLibraryLevel(level_));
  } catch (const std::bad_alloc&) {
    NoteMemoryExhaustion();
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

void Configure(int level, const std::string& fileName) {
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
  if (!fileName.empty()) {
    SetForAllLevels(configuration, el::ConfigurationType::ToFile, "true");
    SetForAllLevels(configuration, el::ConfigurationType::Filename, fileName);
    SetForAllLevels(configuration, el::ConfigurationType::ToStandardOutput, "false");
  } else {
    SetForAllLevels(configuration, el::ConfigurationType::ToFile, "false");
  }

  {
    const std::lock_guard<std::mutex> held(logFileFailureLock);
    currentLogFile = fileName;
  }
  el::Loggers::reconfigureAllLoggers(configuration);
  el::Loggers::reconfigureLogger(el::Loggers::getLogger("default"), configuration);
  el::Loggers::getLogger("trivial");
  el::Loggers::setDefaultConfigurations(configuration, false);
  el::Loggers::reconfigureAllLoggers(configuration);

  log::enabledLevels.store(mask, std::memory_order_relaxed);
}

}  // namespace

void Logging::Init(int level, const std::string& fileName) {
  // A default configuration that another thread is making finishes first,
  // and none is made after this one.
  std::call_once(configured, [] {});
  Configure(level, fileName);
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

std::string TakeLogFileWriteFailure(const std::string& fileName) {
  if (el::Logger* logger = el::Loggers::getLogger("trivial", false)) {
    errno = 0;
    logger->flush();
    NoteLogFileFailure(el::Level::Error);
  }
  const std::lock_guard<std::mutex> held(logFileFailureLock);
  const auto found = logFileFailures.find(fileName);
  if (found == logFileFailures.end()) {
    return "";
  }
  const std::string failure = found->second;
  logFileFailures.erase(found);
  return failure;
}

void FlushLog() {
  if (el::Logger* logger = el::Loggers::getLogger("trivial", false)) {
    logger->flush();
  }
}

int InitializeLogging(const std::string& logFilePath, const std::string& logLevel) {
  if (!logFilePath.empty()) {
    std::FILE* probe = std::fopen(logFilePath.c_str(), "ab+");
    if (probe == nullptr) {
      QUMO_LOG_ERROR << "Could not create log file at: " << logFilePath;
      return 1;
    }
    std::fclose(probe);
  }

  using Initializer = void (*)(const std::string&);
  using StdoutInitializer = void (*)();
  const struct {
    const char* word;
    Initializer toFile;
    StdoutInitializer toStandardOutput;
  } levels[] = {{"debug", &Logging::InitDebug, &Logging::InitDebug},
                {"info", &Logging::InitInfo, &Logging::InitInfo},
                {"warn", &Logging::InitWarning, &Logging::InitWarning},
                {"error", &Logging::InitError, &Logging::InitError}};
  for (const auto& level : levels) {
    if (logLevel == level.word) {
      if (logFilePath.empty()) {
        level.toStandardOutput();
      } else {
        level.toFile(logFilePath);
      }
      return 0;
    }
  }

  Raise("qumo::InitializeLogging(const std::string &logFilePath, const std::string &logLevel)",
        UNDEVELOPED_FUNCTIONALITY,
        "Incorrect log level specified. Should be \"debug\", \"info\", \"warn\", or \"error\"");
}

}  // namespace qumo
