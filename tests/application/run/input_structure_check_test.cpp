// The check that reads an input's HDF5 structure in a helper process before
// a run reads it: how the helper's end becomes the check's answer, a helper
// that never ends, one that cannot start, what the helper inherits from the
// caller (the input's open file and no other descriptor, ignored stop
// signals), and a caller whose other threads use the HDF5 library at the
// same time. Shell scripts stand in for the helper where it must end in a
// given way. Then whole runs of a test program whose library is a copy with
// a helper folder of the test's making: what a run does when its helper is
// ended from outside, is missing, or replaces the input while it checks it,
// and a program that loaded its library through a relative path and then
// moved to another working folder.
#include "application/run/input_structure_check.h"

#include <H5Cpp.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/input_structure_helper.h"
#include "application/run/stop_signals.h"
#include "foundation/helper_programs.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/spawned_program.h"
#include "support/system_call_filter.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using testing::ApplicationRunTest;
using testing::Contains;
using testing::ThrownMessage;

// The log level of warnings (qumo::Logging).
constexpr int kWarnings = 4;

// The text of the warning a run gives when its helper cannot be started.
std::string NotStartedWarning(const std::string& input) {
  return "Could not start the process that reads the structure of '" + input + "' first (";
}

class InputStructureCheck : public ApplicationRunTest {
 protected:
  void SetUp() override {
    WriteInput("in.h5");
    held_ = open(Input().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held_, 0);
  }
  void TearDown() override {
    close(held_);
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
  // The input, open for reading as a run holds it.
  int Held() const { return held_; }
  void Check(const std::string& helper, std::chrono::milliseconds bound = kInputStructureReadBound) const {
    CheckInputStructureWithHelper(helper, Input(), held_, "test", bound);
  }
  // A helper ended by a stop signal stopped the run; one that crashed, or
  // ended with a status that is not its own, says that the file is damaged;
  // one killed from outside (the system's KILL when memory runs out), or that
  // refused how it was started, says that the check could not be made, which
  // is no fault of the file.
  void ExpectEachEndingToBeTheCheck() const;
  // A damaged file can keep the HDF5 library reading without end: the helper
  // is killed at the bound, and waited for, and the file refused.
  void ExpectANeverEndingHelperKilledAtTheBound() const;

 private:
  int held_ = -1;
};

void InputStructureCheck::ExpectEachEndingToBeTheCheck() const {
  struct Ending {
    const char* name;
    std::string script;
    MessageCode code;  // NO_MESSAGE: the check passes
    std::string text;
    int stopSignal;
  };
  const std::string damaged = "The input file '" + Input() + "' is damaged: ";
  const std::string notChecked = "The structure of the input file '" + Input() + "' could not be checked: ";
  const Ending endings[] = {
      {"read", "exit 0", NO_MESSAGE, "", 0},
      {"crashed", "ulimit -c 0; kill -SEGV $$", INVALID_FILE, damaged + "the HDF5 library failed", 0},
      {"aborted", "ulimit -c 0; kill -ABRT $$", INVALID_FILE, damaged + "the HDF5 library failed", 0},
      {"a sanitizer's report", "exit 1", INVALID_FILE, damaged, 0},
      {"stopped", "kill -TERM $$", UNKNOWN_ERROR,
       "The run was stopped: the process that read the structure of '" + Input() + "' ended by signal 15", SIGTERM},
      {"killed", "kill -KILL $$", UNKNOWN_ERROR,
       notChecked + "the process that reads it was ended from outside by signal 9", 0},
      {"started wrongly", "exit " + std::to_string(kInputStructureNotRead), UNKNOWN_ERROR,
       notChecked + "the process that reads it (", 0},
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

TEST_F(InputStructureCheck, HowTheHelperEndsIsTheCheck) { ExpectEachEndingToBeTheCheck(); }

void InputStructureCheck::ExpectANeverEndingHelperKilledAtTheBound() const {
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

TEST_F(InputStructureCheck, AHelperThatNeverEndsIsKilledAtTheBound) { ExpectANeverEndingHelperKilledAtTheBound(); }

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
    EXPECT_TRUE(log.Contains(NotStartedWarning(Input()) + helper.path + ": " + helper.reason +
                             "). The file is read without that check."))
        << log.Text();
  }
}

// While the log takes no warnings (a run that logs to a file takes only
// refusals until it has created it), the warning goes to the standard error.
TEST_F(InputStructureCheck, AWarningTheLogDoesNotTakeGoesToTheStandardError) {
  Logging::InitError();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Check(File("absent")));
  const std::string standardError = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Contains(standardError, "Warning: " + NotStartedWarning(Input()) + File("absent") +
                                          ": No such file or directory). The file is read without that check."))
      << standardError;
}

// A caller that ignores SIGCHLD has its helper waited for by the system:
// how it ended cannot be learnt, and the run goes on unchecked, with a
// warning.
TEST_F(InputStructureCheck, HowAHelperEndedCannotBeLearntWhenTheCallerIgnoresSigchld) {
  const std::string helper = WriteHelper("helper.sh", "exit 0");
  struct sigaction earlier {};
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  sigaction(SIGCHLD, &ignored, &earlier);
  const testing::LogCapture log(kWarnings);
  EXPECT_NO_THROW(Check(helper));
  sigaction(SIGCHLD, &earlier, nullptr);
  EXPECT_TRUE(log.Contains("Could not learn how the process that read the structure of '" + Input() +
                           "' ended: No child processes. The file is read without that check."))
      << log.Text();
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

// The helper gets the input's open file at its descriptor and no other
// descriptor of the caller (a file, both ends of a pipe opened without
// O_CLOEXEC); its standard streams are /dev/null.
TEST_F(InputStructureCheck, OnlyTheInputReachesTheHelper) {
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
  std::map<int, std::string> descriptors = HelperDescriptors(testing::ReadWholeFile(helper + ".fds"));
  for (const int descriptor : {0, 1, 2}) {
    ASSERT_EQ(descriptors.count(descriptor), 1u) << descriptor;
    EXPECT_EQ(descriptors.at(descriptor), "/dev/null") << descriptor;
  }
  ASSERT_EQ(descriptors.count(kInputStructureDescriptor), 1u);
  EXPECT_EQ(descriptors.at(kInputStructureDescriptor), std::filesystem::canonical(Input()).string());
  // The shell's own reading of its script.
  descriptors.erase(descriptors.lower_bound(10), descriptors.end());
  EXPECT_EQ(descriptors.size(), 4u);
  for (const int descriptor : held) {
    EXPECT_EQ(descriptors.count(descriptor), 0u) << descriptor << " -> " << descriptors.at(descriptor);
  }
}

// Where the system refuses the system calls Linux gained since 5.0 for
// starting and watching processes (an older kernel, a container's filter),
// the helper is started and watched without them: how it ends is the check
// as anywhere, one that never ends is killed at the bound, and it gets the
// input and the writing end of the pipe through which its end is seen, and
// no other descriptor of the caller. Its end used to be taken for one that
// could not be watched.
TEST_F(InputStructureCheck, WithoutNewerSystemCallsTheHelperIsWatchedAsAnywhere) {
  const std::string listing =
      WriteHelper("listing.sh", "find /proc/$$/fd -mindepth 1 -fprintf \"$0.fds\" '%f %l\\n'\nexit 0");
  const int opened = open(WriteText("open.txt", "held open").c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  const int file = fcntl(opened, F_DUPFD, 100);
  close(opened);
  ASSERT_GE(file, 100);
  for (const int refusal : {ENOSYS, EPERM}) {
    SCOPED_TRACE(refusal == ENOSYS ? "ENOSYS" : "EPERM");
    // The filter holds for the thread that installs it and what it starts.
    std::thread filtered([&] {
      ASSERT_TRUE(testing::RefuseNewerProcessCalls(refusal));
      ExpectEachEndingToBeTheCheck();
      ExpectANeverEndingHelperKilledAtTheBound();
      EXPECT_NO_THROW(Check(listing));
    });
    filtered.join();
    std::map<int, std::string> descriptors = HelperDescriptors(testing::ReadWholeFile(listing + ".fds"));
    descriptors.erase(descriptors.lower_bound(10), descriptors.end());  // the shell's own
    ASSERT_EQ(descriptors.size(), 5u) << testing::ReadWholeFile(listing + ".fds");
    EXPECT_EQ(descriptors.at(kInputStructureDescriptor), std::filesystem::canonical(Input()).string());
    EXPECT_EQ(descriptors.at(kInputStructureEndNotice).rfind("pipe:", 0), 0u) << descriptors.at(4);
  }
  close(file);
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
    CheckInputStructureInChild(Input(), Held(), "test");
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
        CheckInputStructureInChild(Input(), Held(), "test");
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

// An environment variable set for the programs a test starts, put back as
// it was afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* earlier = std::getenv(name)) {
      earlier_ = earlier;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (earlier_) {
      setenv(name_, earlier_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> earlier_;
};

// The library file this test executable loaded, as the loader named it (the
// link named after its SONAME, in the build's library folder).
std::filesystem::path LoadedLibrary() {
  Dl_info library{};
  EXPECT_NE(dladdr(reinterpret_cast<const void*>(&HelperProgramPath), &library), 0);
  return library.dli_fname;
}

// The name of the folder of helper programs beside a library file
// (foundation/helper_programs.h).
std::string HelperFolderName(const std::filesystem::path& library) {
  const std::string file = library.filename().string();
  return file.substr(3, file.find(".so") - 3);
}

// Runs of the test program whose library is found through LD_LIBRARY_PATH:
// a copy of the library in a folder of the test, beside a helper folder the
// test makes (or none).
class InputStructureCheckOfARun : public ApplicationRunTest {
 protected:
  void SetUp() override { WriteInput("in.h5"); }

  // A copy of the library in the scratch folder's `folder`, with `helper`
  // (a shell script's body) as its helper program; no helper folder when
  // `helper` is empty. Returns the copy's folder.
  std::string CopyLibrary(const std::string& folder, const std::string& helper) const {
    const std::filesystem::path copy = File(folder);
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(std::filesystem::canonical(LoadedLibrary()), copy / LoadedLibrary().filename());
    if (!helper.empty()) {
      PlantHelper(copy, helper);
    }
    return copy.string();
  }
  // `body` as the helper program in the helper folder beside a library file
  // in `libraryFolder`.
  static void PlantHelper(const std::filesystem::path& libraryFolder, const std::string& body) {
    const std::filesystem::path helpers = libraryFolder / HelperFolderName(LoadedLibrary());
    std::filesystem::create_directories(helpers);
    const std::string path = (helpers / kInputStructureHelper).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }
  // The test program with its library taken from `libraryPath` first.
  testing::RunResult RunWithLibrary(const std::string& libraryPath, const std::vector<std::string>& words) const {
    const ScopedVariable library("LD_LIBRARY_PATH", libraryPath);
    return RunProgram(testing::ApplicationTestProgram(), words);
  }
};

// A helper ended by a signal from outside (the out-of-memory killer's KILL)
// or one that refused how it was started does not make the input damaged
// (7): the run ends with UNKNOWN_ERROR saying that the check could not be
// made. A crash of the helper still means a damaged file.
TEST_F(InputStructureCheckOfARun, AHelperEndedFromOutsideIsNoFaultOfTheFile) {
  struct Ending {
    const char* name;
    const char* script;
    MessageCode code;
    const char* text;
  };
  const Ending endings[] = {
      {"killed", "kill -KILL $$", UNKNOWN_ERROR, "could not be checked: the process that reads it was ended from "
                                                 "outside by signal 9"},
      {"started wrongly", "exit 2", UNKNOWN_ERROR, "could not be checked: the process that reads it ("},
      {"crashed", "ulimit -c 0; kill -SEGV $$", INVALID_FILE, "is damaged: the HDF5 library failed"},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    const std::string library = CopyLibrary(std::string("lib-") + ending.name, ending.script);
    const testing::RunResult run = RunWithLibrary(library, {"-i", "@in.h5", "-o", "@out.h5"});
    EXPECT_EQ(run.status, GetMessageInteger(ending.code)) << run.standardError;
    EXPECT_TRUE(Contains(testing::Unwrapped(run.standardError), ending.text)) << run.standardError;
  }
}

// Voluntary context switches of the finished child processes so far.
long ChildrenContextSwitches() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_nvcsw;
}

// A run sleeps while its helper reads: it is not woken again and again
// until the helper ends. A second of reading adds a few context switches to
// the run, not one every few milliseconds.
TEST_F(InputStructureCheckOfARun, TheRunSleepsWhileItsHelperReads) {
  long switches[2] = {0, 0};
  for (const int seconds : {0, 1}) {
    const std::string library =
        CopyLibrary("lib-" + std::to_string(seconds), "sleep " + std::to_string(seconds) + "\nexit 0");
    const long before = ChildrenContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    const testing::RunResult run = RunWithLibrary(library, {"-i", "@in.h5", "-o", "@out.h5"});
    const auto lasted = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_GE(lasted, std::chrono::seconds(seconds));
    switches[seconds] = ChildrenContextSwitches() - before;
  }
  EXPECT_LT(switches[1] - switches[0], 20) << switches[0] << " switches with a helper that ends at once, "
                                           << switches[1] << " with one that reads for a second";
}

// With a log file named, a run logs only refusals until it has created the
// log: the warning that its helper is missing, and the input read without
// the check, reaches the standard error.
TEST_F(InputStructureCheckOfARun, WithALogFileAMissingHelperIsStillReported) {
  const std::string library = CopyLibrary("lib", "");
  const testing::RunResult run = RunWithLibrary(library, {"-i", "@in.h5", "-o", "@out.h5", "-l", "@run.log"});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, NotStartedWarning(File("in.h5")))) << run.standardError;
}

// The run and its helper read the file the run opened: a file put at the
// input's name while the helper checks it is neither checked nor read, and
// the handle still gives the input's name.
TEST_F(InputStructureCheckOfARun, AFileReplacingTheInputDuringTheCheckIsNotRead) {
  WriteText("replacement.h5", "not a recording");
  const std::string library =
      CopyLibrary("lib", "mv '" + File("replacement.h5") + "' '" + File("in.h5") + "'\nexit 0");
  const testing::RunResult run = RunWithLibrary(library, {"-i", "@in.h5", "-o", "@out.h5", "-d", "@det.h5"});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(testing::ReadWholeFile(File("in.h5")), "not a recording") << "the helper did not run";
  ASSERT_TRUE(std::filesystem::exists(File("det.h5")));
  EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File("det.h5")), "/Monitors", "filename"),
            File("in.h5"));
}

// A program that found the library through a relative path and then moved
// to another working folder starts the helper beside the library it loaded,
// never a program at that relative path in its new folder.
TEST_F(InputStructureCheckOfARun, AMovedHostStartsTheHelperBesideTheLibraryItLoaded) {
  std::filesystem::create_directory_symlink(LoadedLibrary().parent_path(), File("lib"));
  const std::filesystem::path planted = File("elsewhere/lib");
  std::filesystem::create_directories(planted);
  std::ofstream(planted / LoadedLibrary().filename()) << "not a library";
  PlantHelper(planted, "touch '" + File("planted-helper-ran") + "'\nexit 0");
  // Relative to the scratch folder, where the program starts.
  const testing::RunResult run =
      RunWithLibrary("lib", {"--working-folder=" + File("elsewhere"), "-i", "@in.h5", "-o", "@out.h5"});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_FALSE(std::filesystem::exists(File("planted-helper-ran"))) << "the planted program ran";
  EXPECT_FALSE(Contains(run.standardError, NotStartedWarning(File("in.h5")))) << run.standardError;
}

}  // namespace
}  // namespace qumo
