#include "application/input_structure_check.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "application/stop_signals.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_write_failures.h"
#include "recording/monitor.h"
#include "recording/recording_metadata.h"

namespace qumo {
namespace {

// The child's own status when it has read everything it could; a sanitizer
// that reports an error ends the process with 1 by default, never with this.
constexpr int kChildFinished = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The stop signals blocked in the calling thread while the child starts:
// the child must not run the parent's handling of them (the run's, or the
// caller's own, which may return and let the child read on as if it had not
// been stopped) before it has set its own.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) {
      sigaddset(&stops, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &earlier_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &earlier_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
  const sigset_t& Earlier() const { return earlier_; }

 private:
  sigset_t earlier_;
};

[[noreturn]] void ReadStructureAndExit(const std::string& inputPath, const sigset_t& earlierMask) {
  // A stop signal ends the child as it ends a process by default; the parent
  // tells that from a crash.
  for (int signal : kStopSignals) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &earlierMask, nullptr);
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }
  try {
    hdf::WatchWriteFailures();
    // The HDF5 reads of the recording model's metadata load: the properties
    // the model reads, and every group, data set and attribute of the units
    // through the loader of the file's version. No sensor data are read.
    const std::shared_ptr<H5::H5File> file = hdf::H5OpenFile(inputPath, H5F_ACC_RDONLY);
    for (const char* property : {"condition", "locationCodes"}) {
      if (hdf::H5AttributeExists(file, "/Properties", property)) {
        hdf::ReadH5AttributeString(file, std::string("/Properties/") + property);
      }
    }
    std::map<monitors::Location, monitors::Monitor> units;
    hdf::ReadRecordingMetadata(file, units);
  } catch (...) {
    // A refusal is found again, and reported, by the run itself; so is
    // memory exhaustion: the parent has this process's memory and limits.
  }
  // No exit handlers: nothing of the parent's state is flushed or torn down
  // twice, and the files the parent has open are left alone.
  _exit(kChildFinished);
}

}  // namespace

void CheckInputStructureInChild(const std::string& inputPath, const std::string& functionName) {
  // Whatever the parent has buffered would otherwise be written twice.
  std::cout.flush();
  std::cerr.flush();
  pid_t child = -1;
  {
    const StopSignalsBlocked blocked;
    child = fork();
    if (child == 0) {
      ReadStructureAndExit(inputPath, blocked.Earlier());
    }
  }
  if (child < 0) {
    QUMO_LOG_WARNING << "Could not start the process that reads the structure of '" << inputPath
                     << "' first: " << std::strerror(errno) << ". The file is read without that check.";
    return;
  }
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    QUMO_LOG_WARNING << "Could not learn how the process that read the structure of '" << inputPath
                     << "' ended: " << std::strerror(errno) << ". The file is read without that check.";
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildFinished) {
    return;
  }
  // A stop signal (kill, Ctrl-C, a closed terminal) that reached the reading
  // process stops the run, which has touched nothing yet: the file is not
  // to blame. The caller decides how it ends (a program ends as the signal
  // ends a process, program_process.h); a library call never kills it.
  if (WIFSIGNALED(status) && IsStopSignal(WTERMSIG(status))) {
    NoteStopSignal(WTERMSIG(status));
    Raise(functionName, UNKNOWN_ERROR,
          "The run was stopped: the process that read the structure of '" + inputPath + "' ended by signal " +
              std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ").");
  }
  const std::string how = WIFSIGNALED(status)
                              ? "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                              : "status " + std::to_string(WEXITSTATUS(status));
  Raise(functionName, INVALID_FILE,
        "The input file '" + inputPath +
            "' is damaged: the HDF5 library failed while reading its structure (the reading process ended with " + how +
            "). Copy the recording again from its source.");
}

}  // namespace qumo
