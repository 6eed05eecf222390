// Runs of the application in a scratch folder: a small input recording, a
// test class whose Analyze does what the test tells it, and one run with its
// standard output and error captured and every file closed afterwards.
#pragma once

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/application.h"
#include "foundation/message_code.h"
#include "support/motion_simulator_truth.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo::testing {

// A test class whose Analyze runs the given behaviour (nothing when empty).
class ScriptedTest : public Application {
 public:
  explicit ScriptedTest(std::function<void(Application&)> behaviour) : behaviour_(std::move(behaviour)) {}
  void Analyze() override {
    if (behaviour_) {
      behaviour_(*this);
    }
  }

 private:
  std::function<void(Application&)> behaviour_;
};

struct RunResult {
  // The exit status; -1 when the program did not exit (a signal ended it).
  int status = -1;
  // The signal that ended the program; 0 when it exited.
  int signal = 0;
  std::string standardOutput;
  std::string standardError;
};

class ApplicationRunTest : public ::testing::Test {
 protected:
  // Resets the process-wide logging and sensor labels a run changes.
  void TearDown() override;

  // The path of `name` in the scratch folder.
  std::string File(const std::string& name) const { return folder_.File(name); }
  // A recording with one still lumbar unit.
  std::string WriteInput(const std::string& name) const;
  // An HDF5 file holding one data set "/old".
  std::string WriteOldResults(const std::string& name) const;
  // A text file.
  std::string WriteText(const std::string& name, const std::string& text) const;
  // The names of the scratch folder's entries, sorted.
  std::vector<std::string> FolderEntries() const;
  // The paths of the files a run is writing for the scratch folder's file
  // `name`: `name` in a run's folder ("*.partial-<random part>/new/" or
  // ".../ready/").
  std::vector<std::string> TemporaryFilesOf(const std::string& name) const;
  // The scratch folder's entries a finished run must not leave: a run's
  // folder ("*.partial-*"), or a backup of an earlier file ("*.earlier-*")
  // as earlier builds made them.
  std::vector<std::string> LeftOvers() const;

  // Parses "TestProgram" + words, runs the test once and destroys it, which
  // closes its files.
  RunResult Run(std::unique_ptr<Application> test, const std::vector<std::string>& words) const;
  RunResult Run(std::function<void(Application&)> behaviour, const std::vector<std::string>& words) const;
  // Runs a built program as a child process in the scratch folder; "@name"
  // words are paths there. The status is -1 when it did not exit normally
  // (the signal says why), 125 when it could not be started. The program
  // starts with the default handling of every signal a failed write raises,
  // so that only its own handling of them counts.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& words) const;
  // What RunProgramInChild changes for the program.
  struct ChildConditions {
    // Bytes beyond which the program's files may not grow: a write past it
    // raises SIGXFSZ, and fails with "File too large" when the program
    // ignores the signal, as writes fail on a full disk.
    std::uint64_t fileSizeLimit = ~std::uint64_t{0};
    // The user and group the program runs as (only root may change them);
    // negative: the test's own.
    int user = -1;
    // The standard output or error as a pipe that nobody reads any more (as
    // after `| head` has ended): a write to it raises SIGPIPE, and fails
    // with EPIPE when the program ignores the signal. Nothing of the stream
    // is captured then.
    bool closedOutput = false;
    bool closedError = false;
    // Standard descriptors (0, 1, 2) the program starts without, as a
    // daemon or a job scheduler may start it; nothing of those streams is
    // captured then.
    std::vector<int> closedDescriptors;
    // A file whose close() fails in the program (and its descendants): the
    // descriptor is closed, then EIO is returned, as a network file system
    // reports a write-back that failed. The path as /proc/self/fd shows it
    // (absolute, links resolved); empty: none.
    std::string failingClose;
    // Only the close of a descriptor the file was read through beyond its
    // first bytes fails: the HDF5 library's short looks for the signature
    // close as usual (it refuses a file whose look fails).
    bool failingCloseAfterReading = false;
    // The `failingAllocation`-th allocation of the program's run (from the
    // start of RunApplication, over every allocator: malloc and its kin,
    // operator new, the HDF5 library's own) or of its start-up
    // (allocationsFromStart) finds no memory, once
    // (tests/support/preload/failing_allocation.cpp); 0: none. Not together
    // with `failingClose`.
    std::uint64_t failingAllocation = 0;
    // Where the run's count of allocations is written when it returns, and
    // the call stack of the failing allocation; empty: nowhere. The count
    // is made also without a failing allocation.
    std::string allocationCountFile;
    std::string allocationTraceFile;
    // Whether the allocations counted (failingAllocation, the count) are
    // those of the program's start-up instead: from the process's first
    // allocation (the loader's, before main) to the moment its run's own
    // handling of memory exhaustion is in place.
    bool allocationsFromStart = false;
    // The program's umask; negative: the test's own.
    int umask = -1;
    // Bytes of address space the program may map (RLIMIT_AS), as batch
    // systems and shared machines limit their jobs. The program then runs
    // without the tests' heap tuning (MALLOC_*), which keeps a quarter of a
    // GiB at the top of the heap and would decide the run on its own.
    std::uint64_t addressSpaceLimit = ~std::uint64_t{0};
    // How many descriptors the program may hold open (RLIMIT_NOFILE); 0: the
    // test's own limit.
    unsigned descriptorLimit = 0;
    // Seconds after which a program still running is killed and the test
    // fails; 0: it may run as long as it takes.
    int timeoutSeconds = 0;
    // The error (ENOSYS, EPERM) with which the program's system calls that
    // Linux gained since 5.0 for starting and watching processes fail, as
    // under an older kernel or a container's filter (support/
    // system_call_filter.h); 0: none fails.
    int refusedNewerProcessCalls = 0;
  };
  // As RunProgram, under `conditions`. Status 125: the program could not be
  // started under them (for example the user may not run it).
  RunResult RunProgramInChild(const std::string& program, const std::vector<std::string>& words,
                              const ChildConditions& conditions) const;
  // Starts a built program as a child process with the test's standard
  // streams, "@name" words being paths in the scratch folder; the caller waits
  // for it.
  pid_t StartProgram(const std::string& program, const std::vector<std::string>& words) const;

 private:
  TempDirectory folder_;
};

// One entry of a folder as a run might change it: type, link target,
// content, modification time and hard-link count.
struct EntryState {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::string linkTarget;
  std::string content;
  std::filesystem::file_time_type modified;
  std::uintmax_t hardLinks = 0;

  bool operator==(const EntryState& other) const {
    return type == other.type && linkTarget == other.linkTarget && content == other.content &&
           modified == other.modified && hardLinks == other.hardLinks;
  }
};

// Every entry below `folder`, by its path relative to it (links not followed).
std::map<std::string, EntryState> Snapshot(const std::string& folder);

// Whether the root attribute exists.
bool HasRootAttribute(const std::string& file, const std::string& name);
// The records of "/Log/Error" (empty when the table does not exist).
std::vector<std::string> ErrorNotes(const std::string& file);
// Names of the message groups under "/Messages" (empty when none).
std::vector<std::string> MessageNames(const std::string& file);
// The code with which the recording model refuses the file at `path` as
// input (NO_MESSAGE, with a test failure, when it accepts it).
MessageCode RecordingModelRefusal(const std::string& path);
// Whether every link of an absolute path exists.
bool PathExists(const H5::H5File& file, const std::string& path);
// Occurrences of a message recorded in a file (0 when it is not there).
double MessageCount(const std::string& file, const std::string& name);
// Whether `text` holds `part`, e.g. a line of a captured log.
bool Contains(const std::string& text, const std::string& part);
// The words of `text` with every run of blanks and line ends as one blank:
// a program's --help wraps its lines.
std::string Unwrapped(const std::string& text);
// Means of the simulated strides that lie outside the turns.
struct TruthMeans {
  double duration = 0.0;  // s
  double cadence = 0.0;   // steps per minute
  double length = 0.0;    // m
};
TruthMeans StraightStrideMeans(const GroundTruth& truth);
double Mean(const std::vector<double>& values);

}  // namespace qumo::testing
