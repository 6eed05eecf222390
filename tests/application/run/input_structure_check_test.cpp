// The check that reads an input's HDF5 structure in a helper process before
// a run reads it: how the helper's end becomes the check's answer, a helper
// that never ends, one that cannot start, what the helper inherits from the
// caller (descriptors, ignored stop signals), and a caller whose other
// threads use the HDF5 library at the same time. Shell scripts stand in for
// the helper where it must end in a given way.
#include "application/run/input_structure_check.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/run/input_structure_helper.h"
#include "application/run/stop_signals.h"
#include "application/application_run_fixture.h"
#include "foundation/helper_programs.h"
#include "foundation/message.h"
#include "support/log_capture.h"
#include "support/spawned_program.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using testing::ApplicationRunTest;
using testing::Contains;
using testing::ThrownMessage;

// The log level of warnings (qumo::Logging).
constexpr int kWarnings = 4;

class InputStructureCheck : public ApplicationRunTest {
 protected:
  void SetUp() override { WriteInput("in.h5"); }
  void TearDown() override {
    NoteStopSignal(0);
    ApplicationRunTest::TearDown();
  }

  // A shell script in the scratch folder that stands in for the helper.
  std::string WriteHelper(const std::string& name, const std::string& body) const {
    const std::string path = WriteText(name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Input() const { return File("in.h5"); }
  void Check(const std::string& helper, std::chrono::milliseconds bound = kInputStructureReadBound) const {
    CheckInputStructureWithHelper(helper, Input(), "test", bound);
  }
};

// A helper ended by a stop signal stopped the run; one that crashed, or
// ended with another status than its own, says that the file is damaged.
TEST_F(InputStructureCheck, HowTheHelperEndsIsTheCheck) {
  struct Ending {
    const char* name;
    const char* script;
    MessageCode code;  // NO_MESSAGE: the check passes
    std::string text;
    int stopSignal;
  };
  const std::string damaged = "The input file '" + Input() + "' is damaged: ";
  const Ending endings[] = {
      {"read", "exit 0", NO_MESSAGE, "", 0},
      {"crashed", "ulimit -c 0; kill -SEGV $$", INVALID_FILE, damaged + "the HDF5 library failed", 0},
      {"a sanitizer's report", "exit 1", INVALID_FILE, damaged, 0},
      {"stopped", "kill -TERM $$", UNKNOWN_ERROR,
       "The run was stopped: the process that read the structure of '" + Input() + "' ended by signal 15", SIGTERM},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    NoteStopSignal(0);
    const std::string helper = WriteHelper("helper.sh", ending.script);
    if (ending.code == NO_MESSAGE) {
      EXPECT_NO_THROW(Check(helper));
    } else {
      const Message message = ThrownMessage([&] { Check(helper); });
      EXPECT_EQ(message.code, ending.code);
      EXPECT_TRUE(Contains(message.specificMessage, ending.text)) << message.specificMessage;
    }
    EXPECT_EQ(StopSignalOfRun(), ending.stopSignal);
  }
}

// A damaged file can keep the HDF5 library reading without end: the helper
// is killed at the bound, and waited for, and the file refused.
TEST_F(InputStructureCheck, AHelperThatNeverEndsIsKilledAtTheBound) {
  const std::string helper = WriteHelper("helper.sh", "echo $$ > \"$0.pid\"\nexec sleep 30");
  const Message message = ThrownMessage([&] { Check(helper, std::chrono::milliseconds(500)); });
  EXPECT_EQ(message.code, INVALID_FILE);
  EXPECT_TRUE(Contains(message.specificMessage,
                       "The structure of the input file '" + Input() + "' could not be read within 0.5 s"))
      << message.specificMessage;
  pid_t process = 0;
  ASSERT_TRUE(std::ifstream(helper + ".pid") >> process) << "the helper never started";
  const int found = kill(process, 0);
  const int error = errno;
  EXPECT_EQ(found, -1) << "the helper is still there";
  EXPECT_EQ(error, ESRCH);
}

// Without its helper the run goes on unchecked, with a warning.
TEST_F(InputStructureCheck, AHelperThatCannotStartLeavesTheFileUnchecked) {
  struct Helper {
    const char* name;
    std::string path;
    const char* reason;
  };
  const Helper helpers[] = {
      {"missing", File("absent"), "No such file or directory"},
      {"not executable", WriteText("plain.sh", "#!/bin/sh\nexit 0\n"), "Permission denied"},
      // As the dynamic loader ends a program whose libraries it cannot find.
      {"libraries not found", WriteHelper("unloadable.sh", "exit 127"), "its libraries could not be loaded"},
  };
  for (const Helper& helper : helpers) {
    SCOPED_TRACE(helper.name);
    const testing::LogCapture log(kWarnings);
    EXPECT_NO_THROW(Check(helper.path));
    EXPECT_TRUE(log.Contains("Could not start the process that reads the structure of '" + Input() + "' first (" +
                             helper.path + ": " + helper.reason + "). The file is read without that check."))
        << log.Text();
  }
}

// A stop signal the caller ignores (nohup) must not stop the run through its
// helper; one the caller does not ignore does.
TEST_F(InputStructureCheck, AStopSignalTheCallerIgnoresIsIgnoredByTheHelper) {
  const std::string helper = WriteHelper("helper.sh", "kill -HUP $$\nexit 0");
  struct sigaction earlier {};
  sigaction(SIGHUP, nullptr, &earlier);
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "ignored" : "handled by default");
    struct sigaction handling {};
    handling.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&handling.sa_mask);
    sigaction(SIGHUP, &handling, nullptr);
    if (ignored) {
      EXPECT_NO_THROW(Check(helper));
    } else {
      EXPECT_EQ(ThrownMessage([&] { Check(helper); }).code, UNKNOWN_ERROR);
    }
  }
  sigaction(SIGHUP, &earlier, nullptr);
}

// The descriptors the shell that stands in for the helper had open, by
// number, with what each refers to (lines "<number> <link target>").
std::map<int, std::string> HelperDescriptors(const std::string& listing) {
  std::map<int, std::string> descriptors;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    descriptors[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
  }
  return descriptors;
}

// Descriptors the caller opened without O_CLOEXEC (a file, both ends of a
// pipe) do not reach the helper, whose standard streams are /dev/null.
TEST_F(InputStructureCheck, NoDescriptorOfTheCallerReachesTheHelper) {
  // No redirection in the shell, which would change its descriptors, and
  // not its last command, which it would run in its own process.
  const std::string helper =
      WriteHelper("helper.sh", "find /proc/$$/fd -mindepth 1 -fprintf \"$0.fds\" '%f %l\\n'\nexit 0");
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  const int file = open(WriteText("open.txt", "held open").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  // Far above what the shell opens for itself.
  std::vector<int> held;
  for (const int descriptor : {ends[0], ends[1], file}) {
    held.push_back(fcntl(descriptor, F_DUPFD, 100));
    close(descriptor);
  }
  EXPECT_NO_THROW(Check(helper));
  for (const int descriptor : held) {
    close(descriptor);
  }
  const std::map<int, std::string> descriptors = HelperDescriptors(testing::ReadWholeFile(helper + ".fds"));
  for (const int descriptor : {0, 1, 2}) {
    ASSERT_EQ(descriptors.count(descriptor), 1u) << descriptor;
    EXPECT_EQ(descriptors.at(descriptor), "/dev/null") << descriptor;
  }
  for (const int descriptor : held) {
    EXPECT_EQ(descriptors.count(descriptor), 0u) << descriptor << " -> " << descriptors.at(descriptor);
  }
}

std::size_t OpenDescriptorCount() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The library's own helper, beside it, checks a sound recording again and
// again and leaves the caller no descriptor open.
TEST_F(InputStructureCheck, RepeatedChecksLeaveNoDescriptorOpen) {
  const std::string helper = HelperProgramPath(kInputStructureHelper);
  ASSERT_EQ(access(helper.c_str(), X_OK), 0) << helper;
  const testing::LogCapture log(kWarnings);
  const std::size_t before = OpenDescriptorCount();
  for (int check = 0; check < 20; ++check) {
    CheckInputStructureInChild(Input(), "test");
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(log.Text(), "");
}

// Writes a file of its own through the HDF5 library, over and over, while it
// lasts: most of the time this thread is inside a call of the library. The
// file stays open: for the moment between a new process's start and its
// program, that process holds every descriptor of the caller, and with it
// the HDF5 library's lock on a file, which would refuse this thread's
// opening the file again in that moment.
class HdfWriterThread {
 public:
  explicit HdfWriterThread(const std::string& path)
      : thread_([this, path] {
          try {
            const std::vector<double> values(4096, 1.5);
            const hsize_t size = values.size();
            H5::H5File file(path, H5F_ACC_TRUNC);
            const H5::DataSet written =
                file.createDataSet("values", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &size));
            while (!stop_.load()) {
              written.write(values.data(), H5::PredType::NATIVE_DOUBLE);
              file.flush(H5F_SCOPE_LOCAL);
            }
          } catch (const H5::Exception&) {
            failed_.store(true);
          }
        }) {}
  ~HdfWriterThread() { Stop(); }
  HdfWriterThread(const HdfWriterThread&) = delete;
  HdfWriterThread& operator=(const HdfWriterThread&) = delete;

  // Ends the writing; whether every write succeeded.
  bool Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
    return !failed_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// How the process of AnotherThreadInsideTheHdf5LibraryDoesNotHoldUpTheCheck
// ended: it exits with one of these, or the watchdog's SIGALRM ends it.
constexpr int kAllPassed = 0;
constexpr int kACheckFailed = 1;
constexpr int kTheRunFailed = 2;
constexpr int kTheWriterFailed = 3;
// Far beyond what the work takes; only a hang comes near it.
constexpr unsigned kWatchdogSeconds = 120;

// The checks, and a whole run of a test class, from the main thread of a
// process in which another thread keeps writing an HDF5 file. Run in a child
// process of the test under a watchdog, so that a hang fails the test
// instead of holding up the test run; the child's process group is removed
// afterwards with whatever it started.
TEST_F(InputStructureCheck, AnotherThreadInsideTheHdf5LibraryDoesNotHoldUpTheCheck) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    alarm(kWatchdogSeconds);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    int status = kAllPassed;
    HdfWriterThread writer(File("busy.h5"));
    try {
      for (int check = 0; check < 20; ++check) {
        CheckInputStructureInChild(Input(), "test");
      }
    } catch (...) {
      status = kACheckFailed;
    }
    testing::ScriptedTest test(nullptr);
    test.SetInputArguments({"TestProgram", "-i", Input(), "-o", File("out.h5"), "-d", File("det.h5")});
    if (status == kAllPassed && test.RunApplication() != 0) {
      status = kTheRunFailed;
    }
    if (!writer.Stop() && status == kAllPassed) {
      status = kTheWriterFailed;
    }
    _exit(status);
  }
  int status = 0;
  const pid_t waited = waitpid(child, &status, 0);
  kill(-child, SIGKILL);
  ASSERT_EQ(waited, child);
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      << "the checks were still waiting after " << kWatchdogSeconds << " s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kAllPassed)
      << "the process of the checks " << testing::DescribeWaitStatus(status);
}

}  // namespace
}  // namespace qumo
