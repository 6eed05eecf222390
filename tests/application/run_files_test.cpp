// The files of one run, at the library's level: written paths that are
// links, temporary files created new under names no other process can
// predict, a temporary name that no longer holds the run's file, earlier
// files kept aside and put back when a rename fails, the earlier file's
// permission bits, files the library creates beside the run's, a summary
// that carries its earlier content, and the run's state in the process (one
// run at a time, no limit on its files, a stop signal passed on to the
// caller's handler, the caller's HDF5 error handling put back).
#include "application/run_files.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <armadillo>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "application/stop_signals.h"
#include "foundation/message.h"
#include "foundation/new_file.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_write_failures.h"
#include "support/signal_at_rename.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::ReadWholeFile;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The paths of the temporary files of `name` in `folder`.
std::vector<std::string> TemporaryFilesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> paths;
  for (const std::string& entry : Entries(folder)) {
    if (entry.rfind(name + ".partial-", 0) == 0) {
      paths.push_back(folder + "/" + entry);
    }
  }
  return paths;
}

mode_t PermissionBitsOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// Starts `body` in a child process, which ends with the status `body`
// returns, and leaves no core file when a fault ends it; its standard error
// goes to the file `standardError` when one is named.
template <typename Body>
pid_t StartChild(Body&& body, const std::string& standardError = "") {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_DUMPABLE, 0);
    if (!standardError.empty()) {
      const int file = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      dup2(file, STDERR_FILENO);
    }
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 99;
    }
    _exit(status);
  }
  return child;
}

// Handles `signals` by default and unblocks them in the calling process,
// whatever the test process was started with (a background job ignores INT
// and QUIT).
void HandleByDefault(const std::vector<int>& signals) {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal : signals) {
    std::signal(signal, SIG_DFL);
    sigaddset(&unblocked, signal);
  }
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

// Runs `body` as StartChild does and returns the child's wait status.
template <typename Body>
int InChild(Body&& body, const std::string& standardError = "") {
  const pid_t child = StartChild(std::forward<Body>(body), standardError);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

TEST(WrittenPathRules, ASymbolicLinkIsRefusedNamingItsTarget) {
  testing::TempDirectory folder;
  WriteText(folder.File("victim.txt"), "the victim's own text\n");
  struct Case {
    std::string target;
  } cases[] = {{folder.File("victim.txt")}, {folder.File("missing.txt")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    fs::remove(folder.File("out.h5"));
    fs::create_symlink(c.target, folder.File("out.h5"));
    const Message refused = testing::ThrownMessage([&] {
      CheckWrittenPaths({{"-o", folder.File("out.h5")}}, {}, "test");
    });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    EXPECT_NE(refused.specificMessage.find("-o '" + folder.File("out.h5") + "' is a symbolic link to '" + c.target),
              std::string::npos)
        << refused.specificMessage;
  }
  EXPECT_EQ(ReadWholeFile(folder.File("victim.txt")), "the victim's own text\n");
  EXPECT_FALSE(fs::exists(folder.File("missing.txt")));
}

TEST(NewFiles, NothingAtThePathIsEverWrittenThrough) {
  testing::TempDirectory folder;
  WriteText(folder.File("victim.txt"), "kept\n");
  fs::create_symlink(folder.File("victim.txt"), folder.File("link"));
  fs::create_symlink(folder.File("nowhere.txt"), folder.File("dangling"));
  WriteText(folder.File("taken"), "another's\n");
  for (const char* name : {"link", "dangling", "taken"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(CreateNewFile(folder.File(name)), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(ReadWholeFile(folder.File("victim.txt")), "kept\n");
  EXPECT_EQ(ReadWholeFile(folder.File("taken")), "another's\n");
  EXPECT_FALSE(fs::exists(folder.File("nowhere.txt")));
  // The HDF5 layer creates its new files the same way.
  EXPECT_EQ(testing::ThrownMessage([&] { hdf::H5OpenFile(folder.File("dangling"), H5F_ACC_RDWR); }).code, INVALID_FILE);
  EXPECT_FALSE(fs::exists(folder.File("nowhere.txt")));
}

TEST(RunFilesCreation, TemporaryNamesAreNewAndUnpredictable) {
  testing::TempDirectory folder;
  const std::string output = folder.File("out.h5");
  std::vector<std::string> names;
  for (int run = 0; run < 2; ++run) {
    RunFiles files("test");
    const RunFiles::Created created = files.Create({{"-o", output}}, {{"-l", folder.File("run.log")}}, false);
    names.push_back(created.hdf[0]->getFileName());
    EXPECT_TRUE(std::regex_match(names.back(),
                                 std::regex(std::regex_replace(output, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                            R"(\.partial-[a-z0-9]{12})")))
        << names.back();
    EXPECT_TRUE(std::regex_match(created.text[0], std::regex(".*/run\\.log\\.partial-[a-z0-9]{12}")))
        << created.text[0];
  }
  EXPECT_NE(names[0], names[1]);
  // A run that ends without keeping leaves nothing.
  EXPECT_TRUE(Entries(folder.path()).empty());
}

TEST(RunFilesCreation, ARefusedCreationRemovesEveryTemporaryFile) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.h5"), "earlier\n");
  RunFiles files("test");
  const Message refused = testing::ThrownMessage([&] {
    files.Create({{"-o", folder.File("out.h5")}, {"-d", folder.File(std::string(250, 'd'))}}, {}, true);
  });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_NE(refused.specificMessage.find("File name too long"), std::string::npos) << refused.specificMessage;
  EXPECT_NE(refused.specificMessage.find("cannot be created under its temporary name"), std::string::npos);
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.h5"});
  EXPECT_TRUE(files.Keep(""));
  EXPECT_EQ(ReadWholeFile(folder.File("out.h5")), "earlier\n");
}

TEST(RunFilesKeep, KeptFilesReplaceTheEarlierOnesWithTheirPermissionBits) {
  testing::TempDirectory folder;
  const mode_t umask_ = umask(022);
  for (const mode_t earlierMode : {0600, 0640, 0644}) {
    SCOPED_TRACE(earlierMode);
    WriteText(folder.File("codes.tsv"), "earlier\n");
    chmod(folder.File("codes.tsv").c_str(), earlierMode);
    fs::remove(folder.File("new.tsv"));
    RunFiles files("test");
    const RunFiles::Created created =
        files.Create({}, {{"-c", folder.File("codes.tsv")}, {"-m", folder.File("new.tsv")}}, false);
    // While the run lasts, its temporary file is no more open to others than
    // the file it replaces.
    EXPECT_EQ(PermissionBitsOf(created.text[0]) & 077, earlierMode & 077);
    WriteText(created.text[0], "the run's table\n");
    WriteText(created.text[1], "a new table\n");
    ASSERT_TRUE(files.Keep(""));
    EXPECT_EQ(ReadWholeFile(folder.File("codes.tsv")), "the run's table\n");
    EXPECT_EQ(PermissionBitsOf(folder.File("codes.tsv")), earlierMode);
    EXPECT_EQ(PermissionBitsOf(folder.File("new.tsv")), 0644);
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"codes.tsv", "new.tsv"}));
  }
  umask(umask_);
}

// A temporary name that holds another file when the run ends (removed and
// replaced by someone else, even with the same content): the run keeps
// nothing, replaces nothing and leaves the other file alone.
TEST(RunFilesKeep, ATemporaryNameThatNoLongerHoldsTheRunsFileIsRefused) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  WriteText(folder.File("det.txt"), "earlier details\n");
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-d", folder.File("det.txt")}, {"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "the run's details\n");
  WriteText(created.text[1], "the run's output\n");
  WriteText(folder.File("planted"), "the run's output\n");
  fs::rename(folder.File("planted"), created.text[1]);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(files.Keep(""));
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << report;
  EXPECT_NE(report.find("is no longer the file this run wrote"), std::string::npos) << report;
  EXPECT_NE(report.find("Nothing was replaced"), std::string::npos) << report;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(ReadWholeFile(folder.File("det.txt")), "earlier details\n");
  EXPECT_EQ(ReadWholeFile(created.text[1]), "the run's output\n");
  EXPECT_FALSE(fs::exists(created.text[0]));
}

// A rename that fails after another succeeded (an earlier file that may not
// be replaced: immutable) puts the earlier file of the first back.
TEST(RunFilesKeep, ARenameThatFailsPutsBackWhatWasReplaced) {
  testing::TempDirectory folder;
  WriteText(folder.File("first.txt"), "earlier first\n");
  WriteText(folder.File("second.txt"), "earlier second\n");
  if (std::system(("chattr +i '" + folder.File("second.txt") + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "an immutable file needs chattr and the rights to set it";
  }
  RunFiles files("test");
  const RunFiles::Created created =
      files.Create({}, {{"-d", folder.File("first.txt")}, {"-o", folder.File("second.txt")}}, false);
  WriteText(created.text[0], "new first\n");
  WriteText(created.text[1], "new second\n");
  ::testing::internal::CaptureStderr();
  const bool kept = files.Keep("");
  const std::string report = ::testing::internal::GetCapturedStderr();
  std::system(("chattr -i '" + folder.File("second.txt") + "'").c_str());
  EXPECT_FALSE(kept);
  EXPECT_NE(report.find("Could not move the finished file"), std::string::npos) << report;
  EXPECT_NE(report.find("Nothing was replaced: the earlier files are as they were."), std::string::npos) << report;
  EXPECT_EQ(ReadWholeFile(folder.File("first.txt")), "earlier first\n");
  EXPECT_EQ(ReadWholeFile(folder.File("second.txt")), "earlier second\n");
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// The earlier file is kept aside under a hard link while the files are
// renamed: the rename then frees nothing, and a run killed in between leaves
// the earlier file under "<name>.earlier-...". After a kept run, no backup
// is left and the earlier file's content is gone with its last link.
TEST(RunFilesKeep, TheBackupsGoOnceTheFilesAreInPlace) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  struct stat earlier {};
  ASSERT_EQ(stat(folder.File("out.txt").c_str(), &earlier), 0);
  // Another link to the earlier file shows how many links it has when the
  // run ends.
  fs::create_hard_link(folder.File("out.txt"), folder.File("watch"));
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "new\n");
  ASSERT_TRUE(files.Keep(""));
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "new\n");
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"out.txt", "watch"}));
  EXPECT_EQ(fs::hard_link_count(folder.File("watch")), 1u);
}

TEST(RunFilesKeep, AFileTheLibraryCreatesBesideARunFileIsKeptBesideIt) {
  testing::TempDirectory folder;
  RunFiles files("test");
  const RunFiles::Created created = files.Create({{"-d", folder.File("det.h5")}}, {}, true);
  const std::string beside = created.hdf[0]->getFileName() + ".realtime.h5";
  std::shared_ptr<H5::H5File> companion = hdf::H5OpenFile(beside, H5F_ACC_RDWR);
  hdf::WriteH5Attribute(companion, "/written", 1.0);
  hdf::CloseFile(companion);
  ASSERT_TRUE(files.Keep(""));
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"det.h5", "det.h5.realtime.h5"}));
  const std::shared_ptr<H5::H5File> kept = hdf::H5OpenFile(folder.File("det.h5.realtime.h5"), H5F_ACC_RDONLY);
  EXPECT_EQ(hdf::ReadH5Attribute(kept, "/written"), 1.0);
}

TEST(RunFilesKeep, AContinuationCarriesTheEarlierContentAndReplacesItOnlyWhenKept) {
  testing::TempDirectory folder;
  const std::string summary = folder.File("summary.h5");
  {
    std::shared_ptr<H5::H5File> earlier = hdf::H5OpenFile(summary, H5F_ACC_RDWR);
    hdf::WriteH5Attribute(earlier, "/earlier", 1.0);
    hdf::CloseFile(earlier);
  }
  const std::string before = ReadWholeFile(summary);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    RunFiles files("test");
    std::shared_ptr<H5::H5File> continued = files.CreateContinuation({"-U", summary}, true);
    hdf::WriteH5Attribute(continued, "/added", 2.0);
    if (!keep) {
      files.NoteWriteFailure(continued->getFileName(), "refused for the test");
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(files.Keep(""), keep);
    ::testing::internal::GetCapturedStderr();
    if (!keep) {
      EXPECT_EQ(ReadWholeFile(summary), before);
    }
  }
  const std::shared_ptr<H5::H5File> kept = hdf::H5OpenFile(summary, H5F_ACC_RDONLY);
  EXPECT_EQ(hdf::ReadH5Attribute(kept, "/earlier"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(kept, "/added"), 2.0);
}

TEST(RunFilesProcess, ARunThatStartsWhileAnotherLastsIsRefused) {
  testing::TempDirectory folder;
  auto first = std::make_unique<RunFiles>("first");
  const RunFiles::Created created = first->Create({}, {{"-o", folder.File("first.txt")}}, false);
  const Message refused = testing::ThrownMessage([] { RunFiles second("second"); });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_NE(refused.specificMessage.find("runs in one process go one after another"), std::string::npos);
  // The refusal took nothing from the first run.
  WriteText(created.text[0], "first\n");
  EXPECT_TRUE(first->Keep(""));
  first.reset();
  EXPECT_EQ(ReadWholeFile(folder.File("first.txt")), "first\n");
  EXPECT_NO_THROW(RunFiles("third"));
}

// A stop signal removes every temporary file of the run, however many
// there are, and passes the signal on: by default the process ends by it.
TEST(RunFilesProcess, AStopSignalRemovesEveryTemporaryFile) {
  testing::TempDirectory folder;
  const int status = InChild([&] {
    RunFiles files("test");
    std::vector<WrittenPath> many;
    for (int i = 0; i < 150; ++i) {
      many.push_back({"-l", folder.File("log" + std::to_string(i) + ".txt")});
    }
    files.Create({}, many, false);
    raise(SIGTERM);
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Entries(folder.path()).empty());
}

std::atomic<int> callersSignal{0};
extern "C" void CallersHandler(int signal) { callersSignal = signal; }

// A handler of the caller's own is called after the files are removed; the
// run then goes on without them, and keeps nothing.
TEST(RunFilesProcess, AStopSignalIsPassedOnToTheCallersHandler) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  const int status = InChild([&] {
    struct sigaction handling {};
    handling.sa_handler = CallersHandler;
    sigemptyset(&handling.sa_mask);
    sigaction(SIGTERM, &handling, nullptr);
    RunFiles files("test");
    const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
    WriteText(created.text[0], "new\n");
    raise(SIGTERM);
    const bool stoppedAndNothingLeft = callersSignal == SIGTERM && !fs::exists(created.text[0]);
    const bool kept = files.Keep("");
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    return stoppedAndNothingLeft && !kept && StopSignalOfRun() == SIGTERM && now.sa_handler == CallersHandler ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
}

// Every other signal that ends a process by default, and every fault, while
// the process handles it by default: the run's temporary files are removed
// and the process ends by the signal, every earlier file as it was.
TEST(RunFilesProcess, EverySignalThatWouldEndTheProcessRemovesTheFilesAndEndsIt) {
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGIO,
                         SIGPWR,  SIGXCPU, SIGXFSZ, SIGPIPE, SIGSTKFLT, SIGRTMIN, SIGRTMAX,
                         SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP,  SIGSYS};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    testing::TempDirectory folder;
    WriteText(folder.File("out.txt"), "earlier\n");
    const int status = InChild([&] {
      HandleByDefault({signal});
      RunFiles files("test");
      const RunFiles::Created created =
          files.Create({{"-d", folder.File("det.h5")}}, {{"-o", folder.File("out.txt")}}, true);
      WriteText(created.text[0], "new\n");
      raise(signal);
      return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << testing::DescribeWaitStatus(status);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  }
}

// Such a signal is the run's only while it would end the process: a handler
// of the caller's own (a profiler's PROF, a timer's ALRM) is left in place
// and called, an ignored one stays ignored, and the run keeps its files.
TEST(RunFilesProcess, ASignalIsTheRunsOnlyWhileItWouldEndTheProcess) {
  enum class Handling { kDefault, kCallers, kIgnored };
  const char* const kHandlingNames[] = {"handled by default", "handled by the caller", "ignored"};
  for (const int signal : {SIGUSR1, SIGPROF, SIGALRM}) {
    for (const Handling handling : {Handling::kDefault, Handling::kCallers, Handling::kIgnored}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " + kHandlingNames[static_cast<int>(handling)]);
      testing::TempDirectory folder;
      WriteText(folder.File("out.txt"), "earlier\n");
      const int status = InChild([&] {
        HandleByDefault({signal});
        struct sigaction callers {};
        callers.sa_handler = handling == Handling::kCallers   ? CallersHandler
                             : handling == Handling::kIgnored ? SIG_IGN
                                                              : SIG_DFL;
        sigemptyset(&callers.sa_mask);
        sigaction(signal, &callers, nullptr);
        RunFiles files("test");
        const RunFiles::Created created = files.Create({}, {{"-o", folder.File("out.txt")}}, false);
        WriteText(created.text[0], "new\n");
        raise(signal);
        struct sigaction during {};
        sigaction(signal, nullptr, &during);
        const bool leftAlone =
            during.sa_handler == callers.sa_handler && (handling != Handling::kCallers || callersSignal == signal);
        return leftAlone && files.Keep("") ? 0 : 1;
      });
      const bool byDefault = handling == Handling::kDefault;
      EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == signal, byDefault) << testing::DescribeWaitStatus(status);
      EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, !byDefault) << testing::DescribeWaitStatus(status);
      EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), byDefault ? "earlier\n" : "new\n");
      EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
    }
  }
}

// The run of the keeping tests below: it replaces kKeptFiles earlier files
// ("out<k>.txt", "earlier <k>") with its own ("new <k>") and prints a line
// while its standard error is held.
constexpr int kKeptFiles = 16;

std::string KeptName(int k) { return "out" + std::to_string(k) + ".txt"; }
std::string Earlier(int k) { return "earlier " + std::to_string(k) + "\n"; }
std::string Renewed(int k) { return "new " + std::to_string(k) + "\n"; }

void WriteEarlierFiles(const testing::TempDirectory& folder) {
  for (const std::string& name : Entries(folder.path())) {
    fs::remove(folder.File(name));
  }
  for (int k = 0; k < kKeptFiles; ++k) {
    WriteText(folder.File(KeptName(k)), Earlier(k));
  }
}

std::vector<std::string> KeptNames() {
  std::vector<std::string> names;
  for (int k = 0; k < kKeptFiles; ++k) {
    names.push_back(KeptName(k));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The child's status: 0 when the files are kept.
int KeepTheRunsFiles(const testing::TempDirectory& folder) {
  RunFiles files("test");
  std::vector<WrittenPath> written;
  for (int k = 0; k < kKeptFiles; ++k) {
    written.push_back({"-o", folder.File(KeptName(k))});
  }
  const RunFiles::Created created = files.Create({}, written, false);
  for (int k = 0; k < kKeptFiles; ++k) {
    WriteText(created.text[k], Renewed(k));
  }
  std::cerr << "held line" << std::endl;
  return files.Keep("") ? 0 : 1;
}

// Runs KeepTheRunsFiles in a child process, set up by `setUp`, that gets
// `signals` at its first rename; its standard error goes to `standardError`.
template <typename SetUp>
testing::SignalledRun KeepWithSignals(const testing::TempDirectory& folder, const std::vector<int>& signals,
                                      const std::string& standardError, SetUp setUp) {
  return testing::SignalAtFirstRename(
      [&] {
        return StartChild(
            [&] {
              HandleByDefault(signals);
              setUp();
              return KeepTheRunsFiles(folder);
            },
            standardError);
      },
      folder.path(), signals);
}

// A signal that comes while the files are moved into place waits until all
// of them are, then ends the process: the run's files in place, nothing
// temporary left, what the run printed written out once. Each attempt shows
// from the folder's events whether the signal came before the last rename;
// for each signal one at least must have.
TEST(RunFilesProcess, ASignalWhileTheFilesAreMovedActsOnceTheyAreAllInPlace) {
  testing::TempDirectory folder;
  testing::TempDirectory streams;
  for (const int signal : {SIGQUIT, SIGUSR1, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    int betweenRenames = 0;
    for (int attempt = 0; attempt < 10 && betweenRenames == 0; ++attempt) {
      SCOPED_TRACE(attempt);
      WriteEarlierFiles(folder);
      const testing::SignalledRun run = KeepWithSignals(folder, {signal}, streams.File("err"), [] {});
      ASSERT_TRUE(run.signalled) << testing::DescribeWaitStatus(run.waitStatus);
      betweenRenames += run.renamesAfterSignal > 0 ? 1 : 0;
      EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == signal)
          << testing::DescribeWaitStatus(run.waitStatus);
      EXPECT_EQ(Entries(folder.path()), KeptNames());
      for (int k = 0; k < kKeptFiles; ++k) {
        EXPECT_EQ(ReadWholeFile(folder.File(KeptName(k))), Renewed(k)) << k;
      }
      EXPECT_EQ(ReadWholeFile(streams.File("err")), "held line\n");
    }
    EXPECT_GT(betweenRenames, 0) << "in no attempt did the signal come before the last rename";
  }
}

// Writes the name of the signal to the standard error.
extern "C" void NameTheSignal(int signal) {
  const char* name = signal == SIGTERM ? "TERM\n" : signal == SIGINT ? "INT\n" : "another signal\n";
  const ssize_t written = write(STDERR_FILENO, name, std::strlen(name));
  static_cast<void>(written);
}

// Several signals held at once all act once the files are in place: the
// caller's own handlers of TERM and INT are called, then USR1, handled by
// default, ends the process.
TEST(RunFilesProcess, SeveralSignalsHeldWhileTheFilesAreMovedAllAct) {
  testing::TempDirectory folder;
  testing::TempDirectory streams;
  int betweenRenames = 0;
  for (int attempt = 0; attempt < 10 && betweenRenames == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteEarlierFiles(folder);
    const testing::SignalledRun run = KeepWithSignals(folder, {SIGTERM, SIGUSR1, SIGINT}, streams.File("err"), [] {
      struct sigaction callers {};
      callers.sa_handler = NameTheSignal;
      sigemptyset(&callers.sa_mask);
      sigaction(SIGTERM, &callers, nullptr);
      sigaction(SIGINT, &callers, nullptr);
    });
    ASSERT_TRUE(run.signalled) << testing::DescribeWaitStatus(run.waitStatus);
    betweenRenames += run.renamesAfterSignal > 0 ? 1 : 0;
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGUSR1)
        << testing::DescribeWaitStatus(run.waitStatus);
    EXPECT_EQ(Entries(folder.path()), KeptNames());
    for (int k = 0; k < kKeptFiles; ++k) {
      EXPECT_EQ(ReadWholeFile(folder.File(KeptName(k))), Renewed(k)) << k;
    }
    const std::string standardError = ReadWholeFile(streams.File("err"));
    if (run.renamesAfterSignal > 0) {
      EXPECT_EQ(standardError, "held line\nINT\nTERM\n");
    }
  }
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the signals come before the last rename";
}

// A fault cannot wait: one that comes while the files are moved into place
// removes nothing (each new file is at its final name or at its temporary
// one beside the earlier file: the recovery after a sudden end applies),
// writes out what the run printed and ends the process. An attempt whose
// fault came before the last rename leaves a file not moved; one at least
// must have.
TEST(RunFilesProcess, AFaultWhileTheFilesAreMovedRemovesNothingAndWritesOutWhatTheRunPrinted) {
  testing::TempDirectory folder;
  testing::TempDirectory streams;
  int betweenRenames = 0;
  for (int attempt = 0; attempt < 10 && betweenRenames == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteEarlierFiles(folder);
    const testing::SignalledRun run = KeepWithSignals(folder, {SIGSEGV}, streams.File("err"), [] {});
    ASSERT_TRUE(run.signalled) << testing::DescribeWaitStatus(run.waitStatus);
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGSEGV)
        << testing::DescribeWaitStatus(run.waitStatus);
    int notMoved = 0;
    for (int k = 0; k < kKeptFiles; ++k) {
      SCOPED_TRACE(k);
      const std::string atFinalName = ReadWholeFile(folder.File(KeptName(k)));
      if (atFinalName == Earlier(k)) {
        ++notMoved;
        const std::vector<std::string> temporaries = TemporaryFilesOf(folder.path(), KeptName(k));
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(ReadWholeFile(temporaries.front()), Renewed(k));
      } else {
        EXPECT_EQ(atFinalName, Renewed(k));
      }
    }
    betweenRenames += notMoved > 0 ? 1 : 0;
    EXPECT_EQ(ReadWholeFile(streams.File("err")), "held line\n");
  }
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the fault come before the last rename";
}

herr_t CallersHdfHandler(hid_t, void*) { return 0; }

TEST(RunFilesProcess, TheCallersHdfErrorHandlingIsPutBack) {
  H5E_auto2_t earlier = nullptr;
  void* earlierData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &earlier, &earlierData);
  int data = 0;
  H5Eset_auto2(H5E_DEFAULT, CallersHdfHandler, &data);
  {
    RunFiles files("test");
    H5E_auto2_t during = nullptr;
    void* duringData = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &during, &duringData);
    EXPECT_NE(during, CallersHdfHandler);
  }
  H5E_auto2_t after = nullptr;
  void* afterData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &after, &afterData);
  EXPECT_EQ(after, CallersHdfHandler);
  EXPECT_EQ(afterData, &data);
  H5Eset_auto2(H5E_DEFAULT, earlier, earlierData);
}

// A file that could not grow (a file-size limit, SIGXFSZ ignored as the
// programs ignore it) fails the run that wrote it, also when the library
// created it beside a run file, and the run after it starts clean.
TEST(RunFilesProcess, ARefusedWriteIsTheRunsOwn) {
  testing::TempDirectory folder;
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    int failures = 0;
    {
      RunFiles files("test");
      const RunFiles::Created created = files.Create({{"-d", folder.File("det.h5")}}, {}, true);
      std::shared_ptr<H5::H5File> companion =
          hdf::H5OpenFile(created.hdf[0]->getFileName() + ".realtime", H5F_ACC_RDWR);
      const rlimit limit{64 * 1024, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        hdf::WriteH5DataSet(companion, "/large", arma::vec(arma::randu(100000)));
        hdf::CloseFile(companion);
      } catch (...) {
      }
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
      failures += files.Keep("") ? 0 : 1;
    }
    RunFiles next("next");
    next.Create({{"-o", folder.File("next.h5")}}, {}, true);
    failures += next.Keep("") ? 0 : 10;
    return failures;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"next.h5"});
}

}  // namespace
}  // namespace qumo
