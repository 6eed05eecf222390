// The files of one run, at the library's level: written paths that are
// links, the run's own folder and what it holds, refused creations, files
// the library creates beside the run's, a summary that carries its earlier
// content, and the run's state in the process (one run at a time, no limit
// on its files, a stop signal passed on to the caller's handler, the
// caller's HDF5 error handling and logging put back, refused writes charged
// to their own run). The keeping itself: run_files_keep_test.cpp.
#include "application/run/run_files.h"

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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/run/exhaustion_ending.h"
#include "application/run/run_file.h"
#include "application/run/stop_signals.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/new_file.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"
#include "run_files_fixture.h"
#include "support/call_hooks.h"
#include "support/folder_events.h"
#include "support/full_pipe.h"
#include "support/signal_at_rename.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::ReadWholeFile;

using testing::Entries;
using testing::HandleByDefault;
using testing::InChild;
using testing::StartChild;
using testing::TemporaryFilesOf;
using testing::WriteText;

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

// The run's folder beside its files: made new under a name no other
// process can predict, only its owner's, holding the run's files under
// their final names; nothing of it is left by a run that keeps nothing.
TEST(RunFilesCreation, TheRunsFilesAreWrittenInAFolderOfItsOwn) {
  testing::TempDirectory folder;
  const std::string output = folder.File("out.h5");
  std::vector<std::string> folders;
  for (int run = 0; run < 2; ++run) {
    RunFiles files("test");
    const RunFiles::Created created = files.Create({{"-o", output}}, {{"-l", folder.File("run.log")}}, false);
    const std::vector<std::string> entries = Entries(folder.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(out\.h5\.partial-[a-z0-9]{12})"))) << entries[0];
    folders.push_back(entries[0]);
    const std::string own = folder.File(entries[0]);
    struct stat status {};
    ASSERT_EQ(lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(Entries(own), std::vector<std::string>{"new"});
    EXPECT_EQ(Entries(own + "/new"), (std::vector<std::string>{"out.h5", "run.log"}));
    // The writers reach them through the folder the run holds.
    EXPECT_EQ(fs::canonical(created.hdf[0]->getFileName()), fs::canonical(own + "/new/out.h5"));
    EXPECT_EQ(fs::canonical(created.text[0]), fs::canonical(own + "/new/run.log"));
  }
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_TRUE(Entries(folder.path()).empty());
}

// A child forked while a run lasts that reaches the run's keeping (its
// code unwound into it) keeps nothing, says why truly and leaves the run to
// the process that began it.
TEST(RunFilesCreation, AChildForkedDuringTheRunKeepsNothingOfIt) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.txt"), "earlier\n");
  RunFiles files("test");
  const RunFiles::Created created = files.Create({}, {{"-l", folder.File("out.txt")}}, false);
  WriteText(created.text[0], "new\n");
  const int status = testing::InChild([&] { return files.Keep() ? testing::kRunKept : testing::kRunNotKept; },
                                      folder.File("child.err"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing::kRunNotKept) << status;
  const std::string said = ReadWholeFile(folder.File("child.err"));
  EXPECT_NE(said.find("The run was begun by the process this one was forked from: it keeps nothing here."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("signal 0"), std::string::npos) << said;
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  EXPECT_TRUE(files.Keep());
  EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "new\n");
}

// A path the system refuses (a name too long, too many open files) ends
// the run before anything is replaced, with nothing of it left.
TEST(RunFilesCreation, ARefusedCreationRemovesEverythingTheRunMade) {
  testing::TempDirectory folder;
  WriteText(folder.File("out.h5"), "earlier\n");
  {
    RunFiles files("test");
    const Message refused = testing::ThrownMessage([&] {
      files.Create({{"-o", folder.File("out.h5")}, {"-d", folder.File(std::string(256, 'd'))}}, {}, true);
    });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    EXPECT_NE(refused.specificMessage.find("File name too long"), std::string::npos) << refused.specificMessage;
    EXPECT_NE(refused.specificMessage.find("cannot be created in the run's folder"), std::string::npos);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.h5"});
    EXPECT_TRUE(files.Keep());
  }
  const int status = InChild([&] {
    RunFiles files("test");
    const rlimit few{12, 12};
    setrlimit(RLIMIT_NOFILE, &few);
    try {
      files.Create({{"-o", folder.File("out.h5")}, {"-d", folder.File("det.h5")}}, {{"-l", folder.File("x.log")}},
                   true);
    } catch (const Message& refused) {
      return refused.code == INVALID_ARGUMENT &&
                     refused.specificMessage.find("Too many open files") != std::string::npos
                 ? 0
                 : 2;
    }
    return 3;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.h5"});
  EXPECT_EQ(ReadWholeFile(folder.File("out.h5")), "earlier\n");
}

// The files of one run may go to several folders: each gets a folder of the
// run's own, with the same random part.
TEST(RunFilesCreation, EachFolderGetsItsOwnRunFolderWithTheSameRandomPart) {
  testing::TempDirectory folder;
  fs::create_directory(folder.File("a"));
  fs::create_directory(folder.File("b"));
  RunFiles files("test");
  files.Create({{"-o", folder.File("a/out.h5")}, {"-d", folder.File("b/det.h5")}},
               {{"-l", folder.File("a/run.log")}}, false);
  const std::vector<std::string> a = Entries(folder.File("a"));
  const std::vector<std::string> b = Entries(folder.File("b"));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].substr(0, std::string("out.h5.partial-").size()), "out.h5.partial-");
  EXPECT_EQ(b[0].substr(0, std::string("det.h5.partial-").size()), "det.h5.partial-");
  EXPECT_EQ(a[0].substr(a[0].size() - 12), b[0].substr(b[0].size() - 12));
  EXPECT_EQ(Entries(folder.File("a/" + a[0] + "/new")), (std::vector<std::string>{"out.h5", "run.log"}));
  EXPECT_TRUE(files.Keep());
  EXPECT_EQ(Entries(folder.File("a")), (std::vector<std::string>{"out.h5", "run.log"}));
  EXPECT_EQ(Entries(folder.File("b")), std::vector<std::string>{"det.h5"});
}

TEST(RunFilesKeep, AFileTheLibraryCreatesBesideARunFileIsKeptBesideIt) {
  testing::TempDirectory folder;
  RunFiles files("test");
  const RunFiles::Created created = files.Create({{"-d", folder.File("det.h5")}}, {}, true);
  const std::string beside = created.hdf[0]->getFileName() + ".realtime.h5";
  std::shared_ptr<H5::H5File> companion = hdf::H5OpenFile(beside, H5F_ACC_RDWR);
  hdf::WriteH5Attribute(companion, "/written", 1.0);
  hdf::CloseFile(companion);
  ASSERT_TRUE(files.Keep());
  EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"det.h5", "det.h5.realtime.h5"}));
  const std::shared_ptr<H5::H5File> kept = hdf::H5OpenFile(folder.File("det.h5.realtime.h5"), H5F_ACC_RDONLY);
  EXPECT_EQ(hdf::ReadH5Attribute(kept, "/written"), 1.0);
}

// A file the library creates beside a run's file that the run cannot hold
// open (the lowest free descriptor went to the file, none is left under the
// limit for the run's own): the run keeps none of its files, for that
// reason, not for a descriptor it never had.
TEST(RunFilesKeep, AFileBesideThatCannotBeHeldOpenFailsTheRunForThatReason) {
  testing::TempDirectory folder;
  testing::TempDirectory streams;
  const int status = InChild(
      [&] {
        RunFiles files("test");
        const RunFiles::Created created = files.Create({}, {{"-d", folder.File("det.txt")}}, false);
        WriteText(created.text[0], "details\n");
        const int lowestFree = dup(STDIN_FILENO);
        close(lowestFree);
        rlimit earlier{};
        getrlimit(RLIMIT_NOFILE, &earlier);
        const rlimit limit{static_cast<rlim_t>(lowestFree) + 1, earlier.rlim_max};
        setrlimit(RLIMIT_NOFILE, &limit);
        const int beside = CreateNewFile(created.text[0] + ".realtime.txt");
        setrlimit(RLIMIT_NOFILE, &earlier);
        if (beside < 0) {
          return 2;
        }
        close(beside);
        return files.Keep() ? 1 : 0;
      },
      streams.File("err"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string report = ReadWholeFile(streams.File("err"));
  EXPECT_NE(report.find("the file '" + folder.File("det.txt") + ".realtime.txt' beside it could not be kept open: "
                        "Too many open files"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Bad file descriptor"), std::string::npos) << report;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{});
}

// Moving one record of a run's file over another closes the descriptor of
// the one it replaces: the run holds each file open once, never a file it
// no longer knows.
TEST(RunFilesCreation, AFileRecordMovedOverAnotherClosesItsDescriptor) {
  RunFile kept;
  kept.descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
  RunFile replaced;
  replaced.descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int replacedDescriptor = replaced.descriptor;
  const int keptDescriptor = kept.descriptor;
  replaced = std::move(kept);
  EXPECT_EQ(replaced.descriptor, keptDescriptor);
  EXPECT_EQ(kept.descriptor, -1);
  errno = 0;
  EXPECT_EQ(fcntl(replacedDescriptor, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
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
    EXPECT_EQ(files.Keep(), keep);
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
  EXPECT_TRUE(first->Keep());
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

// A stop signal that comes as the run makes its folders or a file, before it
// could note them for removal, acts once they are noted: nothing is left.
TEST(RunFilesProcess, AStopSignalAsAFolderOrAFileIsMadeLeavesNothing) {
  // The run's folder, new/ in it, the output, the log.
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    testing::TempDirectory folder;
    WriteText(folder.File("out.txt"), "earlier\n");
    const int status = InChild([&] {
      HandleByDefault({SIGTERM});
      int made = 0;
      testing::CallHooks hooks;
      hooks.afterCreation = [&](int, const std::string&) {
        if (++made == nth) {
          raise(SIGTERM);
        }
      };
      const testing::ScopedCallHooks installed(hooks);
      RunFiles files("test");
      files.Create({}, {{"-o", folder.File("out.txt")}, {"-l", folder.File("run.log")}}, false);
      return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << testing::DescribeWaitStatus(status);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), "earlier\n");
  }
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
    const bool kept = files.Keep();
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
        return leftAlone && files.Keep() ? 0 : 1;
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

// The folder holds the run's files and nothing else.
void ExpectEveryFileRenewed(const testing::TempDirectory& folder) {
  EXPECT_EQ(Entries(folder.path()), KeptNames());
  for (int k = 0; k < kKeptFiles; ++k) {
    EXPECT_EQ(ReadWholeFile(folder.File(KeptName(k))), Renewed(k)) << k;
  }
}

// The child's status: 0 when the files are kept. With `refused`, a file is
// noted as not written in full: the run keeps none.
int KeepTheRunsFiles(const testing::TempDirectory& folder, bool refused = false) {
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
  if (refused) {
    files.NoteWriteFailure(created.text[0], "refused for the test");
  }
  return files.Keep() ? 0 : 1;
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

// The line that says a signal ended the run once its files were in place.
std::string InPlaceLine(int signal, const std::string& description) {
  return "The run was stopped by signal " + std::to_string(signal) + " (" + description +
         ") while it moved its files into place: it ended once all of them were in place.\n";
}

// A signal that comes while the files are moved into place waits until all
// of them are, then ends the process: the run's files in place, nothing
// temporary left, what the run printed written out once, then the line that
// says how the signal ended the run. Each attempt shows
// from the folder's events whether the signal came before the last rename;
// for each signal one at least must have.
TEST(RunFilesProcess, ASignalWhileTheFilesAreMovedActsOnceTheyAreAllInPlace) {
  testing::TempDirectory folder;
  testing::TempDirectory streams;
  const std::pair<int, const char*> signals[] = {{SIGQUIT, "Quit"},
                                                 {SIGUSR1, "User defined signal 1"},
                                                 {SIGXCPU, "CPU time limit exceeded"},
                                                 {SIGRTMIN, "Real-time signal"}};
  for (const auto& [signal, description] : signals) {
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
      ExpectEveryFileRenewed(folder);
      EXPECT_EQ(ReadWholeFile(streams.File("err")), "held line\n" + InPlaceLine(signal, description));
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
    ExpectEveryFileRenewed(folder);
    const std::string standardError = ReadWholeFile(streams.File("err"));
    if (run.renamesAfterSignal > 0) {
      EXPECT_EQ(standardError, "held line\nINT\nTERM\n" + InPlaceLine(SIGUSR1, "User defined signal 1"));
    }
  }
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the signals come before the last rename";
}

// A fault cannot wait: one that comes while the files are moved into place
// removes nothing (each new file is at its final name or in the run's
// folder: the recovery after a sudden end applies),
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
      if (ReadWholeFile(folder.File(KeptName(k))) != Renewed(k)) {
        ++notMoved;
        const std::vector<std::string> temporaries = TemporaryFilesOf(folder.path(), KeptName(k));
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(ReadWholeFile(temporaries.front()), Renewed(k));
      }
    }
    betweenRenames += notMoved > 0 ? 1 : 0;
    EXPECT_EQ(ReadWholeFile(streams.File("err")), "held line\n");
  }
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the fault come before the last rename";
}

// A run whose standard error is a full pipe nobody reads can write neither
// what it held back nor its report. A TERM that comes then, once its files
// are settled (its run's folder removed), still ends it within a bound, by
// TERM: its files kept whole (a run that keeps them) or none kept (a refused
// run), nothing of the run left.
TEST(RunFilesProcess, AStopEndsARunWhoseStandardErrorNobodyReads) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "a run that keeps its files" : "a refused run");
    testing::TempDirectory folder;
    WriteEarlierFiles(folder);
    testing::FolderEvents removals(folder.path(), {testing::FolderEvent::Kind::Removed});
    testing::FullPipe standardError;
    const pid_t child = fork();
    if (child == 0) {
      dup2(standardError.WritingEnd(), STDERR_FILENO);
      HandleByDefault({SIGTERM});
      KeepTheRunsFiles(folder, !kept);
      _exit(0);
    }
    standardError.CloseWritingEnd();
    const testing::StoppedRun run = testing::StopOnceSettled(child, removals, std::chrono::seconds(10));
    EXPECT_TRUE(run.settled) << "the run's folder was never removed";
    EXPECT_TRUE(run.ended) << "TERM did not end the run within 10 s";
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM)
        << testing::DescribeWaitStatus(run.waitStatus);
    EXPECT_EQ(Entries(folder.path()), KeptNames());
    for (int k = 0; k < kKeptFiles; ++k) {
      EXPECT_EQ(ReadWholeFile(folder.File(KeptName(k))), kept ? Renewed(k) : Earlier(k)) << k;
    }
  }
}

// Memory that runs out inside the HDF5 library during a run: the run keeps
// none of its files and says that the process cannot trust that library any
// more; a later run is then refused before it claims anything, saying so
// and what to do, and the caller's process goes on. In a child process: the
// lost trust lasts for the process.
TEST(RunFilesProcess, AfterMemoryRanOutInsideTheHdfLibraryLaterRunsAreRefused) {
  testing::TempDirectory folder;
  const int status = InChild(
      [&] {
        {
          RunFiles files("run");
          files.Create({{"-o", folder.File("out.h5")}}, {}, true);
          hdf::NoteHdfAllocationFailure();
          if (files.Keep()) {
            return 1;
          }
        }
        try {
          RunFiles later("later run");
          return 2;
        } catch (const Message& refused) {
          return refused.code == STD_EXCEPTION_CAUGHT && refused.origination == "later run" &&
                         refused.specificMessage.find(
                             "The HDF5 library of this process cannot be trusted since an "
                             "earlier run ran out of memory inside it") != std::string::npos &&
                         refused.specificMessage.find("Run it again in a new process") != std::string::npos
                     ? 0
                     : 3;
        }
      },
      folder.File("err.txt"));
  // 1: the run kept its files; 2: the later run was not refused; 3: it was
  // refused otherwise.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
  const std::string report = ReadWholeFile(folder.File("err.txt"));
  EXPECT_NE(report.find("Memory ran out inside the HDF5 library of this process while the run lasted"),
            std::string::npos)
      << report;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"err.txt"});
}

// A program's run ended at once because memory ran out inside the HDF5
// library, whose standard error takes the report and then no more (a page of
// room in a pipe nobody reads any further): the held text waits for room. A
// TERM that comes meanwhile waits for the ending, whose writes wait no
// longer than a stop's, and the process ends within the bound with the
// status of memory exhaustion, nothing of the run left.
TEST(RunFilesProcess, AStopWhileTheEndOfARunOutOfMemoryWaitsForAReaderEndsWithinTheBound) {
  testing::TempDirectory folder;
  testing::FolderEvents removals(folder.path(), {testing::FolderEvent::Kind::Removed});
  testing::FullPipe standardError;
  standardError.ReadOnePage();
  const pid_t child = fork();
  if (child == 0) {
    dup2(standardError.WritingEnd(), STDERR_FILENO);
    HandleByDefault({SIGTERM});
    EndRunsOnExhaustion();
    RunFiles files("run");
    files.Create({{"-o", folder.File("out.h5")}}, {}, true);
    // Held back until the run ends.
    std::cerr << std::string(16 * 1024, 'x') << std::endl;
    hdf::NoteHdfAllocationFailure();
    _exit(0);
  }
  standardError.CloseWritingEnd();
  const testing::StoppedRun run = testing::StopOnceSettled(child, removals, std::chrono::seconds(10));
  EXPECT_TRUE(run.settled) << "the run's folder was never removed";
  EXPECT_TRUE(run.ended) << "TERM did not end the run within 10 s";
  EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == STD_EXCEPTION_CAUGHT)
      << testing::DescribeWaitStatus(run.waitStatus);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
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
      failures += files.Keep() ? 0 : 1;
    }
    RunFiles next("next");
    next.Create({{"-o", folder.File("next.h5")}}, {}, true);
    failures += next.Keep() ? 0 : 10;
    return failures;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"next.h5"});
}

// The log a run appends to is opened at the checks and written only
// through what was opened: a link put at its name afterwards (before the
// files are made, or while the run lasts) is never written through; a link
// there at the checks, or at a missing log's name when the run makes it, is
// refused.
TEST(RunFilesCreation, TheAppendedLogIsTheFileOpenedAtTheChecks) {
  testing::TempDirectory folder;
  const std::string log = folder.File("run.log");
  const std::string victim = folder.File("victim.txt");
  WriteText(victim, "the user's file elsewhere\n");
  WriteText(log, "an earlier run\n");
  {
    RunFiles files("test");
    files.OpenAppendedLog({"-l", log});
    fs::rename(log, folder.File("moved.log"));
    fs::create_symlink(victim, log);
    files.Create({{"-o", folder.File("out.h5")}}, {}, false);
    files.LogTo(log, "info");
    QUMO_LOG_ERROR << "a line of the run";
    EXPECT_TRUE(files.Keep());
  }
  EXPECT_EQ(ReadWholeFile(victim), "the user's file elsewhere\n");
  const std::string appended = ReadWholeFile(folder.File("moved.log"));
  EXPECT_EQ(appended.rfind("an earlier run\n", 0), 0u) << appended;
  EXPECT_NE(appended.find("a line of the run"), std::string::npos) << appended;
  {
    RunFiles files("test");
    const Message refused = testing::ThrownMessage([&] { files.OpenAppendedLog({"-l", log}); });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    EXPECT_NE(refused.specificMessage.find("-l cannot be written"), std::string::npos) << refused.specificMessage;
  }
  fs::remove(log);
  {
    RunFiles files("test");
    files.OpenAppendedLog({"-l", log});
    fs::create_symlink(victim, log);
    const Message refused =
        testing::ThrownMessage([&] { files.Create({{"-o", folder.File("new.h5")}}, {}, false); });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    EXPECT_FALSE(fs::exists(folder.File("new.h5")));
  }
  EXPECT_EQ(ReadWholeFile(victim), "the user's file elsewhere\n");
  Logging::InitError();
}

// Another account's file at the name of the log a run appends to, there at
// the checks or put there between the checks and the creation of the run's
// files (as the run makes its folder): its owner would read the run's lines.
// The run is refused (INVALID_ARGUMENT, as any log it cannot write), the
// file receives nothing, and nothing of the run is left.
TEST(RunFilesCreation, AnotherAccountsFileAtTheAppendedLogsNameIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a file of another account needs the rights to give it one";
  }
  for (const bool atTheChecks : {true, false}) {
    SCOPED_TRACE(atTheChecks ? "there at the checks" : "put there as the run makes its folder");
    testing::TempDirectory folder;
    const std::string log = folder.File("run.log");
    const auto plant = [&] {
      WriteText(log, "another account's log\n");
      chmod(log.c_str(), 0666);
      EXPECT_EQ(chown(log.c_str(), 65534, 65534), 0);
    };
    if (atTheChecks) {
      plant();
    }
    testing::CallHooks hooks;
    hooks.afterCreation = [&](int, const std::string& name) {
      if (!atTheChecks && name.find(".partial-") != std::string::npos) {
        plant();
      }
    };
    const testing::ScopedCallHooks installed(hooks);
    const Message refused = testing::ThrownMessage([&] {
      RunFiles files("test");
      files.OpenAppendedLog({"-l", log});
      files.Create({{"-o", folder.File("out.h5")}}, {}, false);
      files.LogTo(log, "info");
      QUMO_LOG_ERROR << "a line of the run";
      files.Keep();
    });
    EXPECT_EQ(refused.code, INVALID_ARGUMENT);
    EXPECT_NE(refused.specificMessage.find("'" + log + "' named by -l"), std::string::npos) << refused.specificMessage;
    EXPECT_NE(refused.specificMessage.find("it belongs to another account. Nothing was replaced."), std::string::npos)
        << refused.specificMessage;
    EXPECT_EQ(ReadWholeFile(log), "another account's log\n");
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"run.log"});
  }
  Logging::InitError();
}

// A refused write of another thread's own file (a caller writing its own
// HDF5 file while a run lasts) is not the run's: the run keeps its files,
// and nothing of it is noted for anyone (it is the caller's, told by its
// own call's exception and error handling).
TEST(RunFilesProcess, AnotherThreadsRefusedWriteIsNotTheRuns) {
  testing::TempDirectory folder;
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    RunFiles files("test");
    files.Create({{"-o", folder.File("out.h5")}}, {}, true);
    const std::string own = folder.File("callers.h5");
    std::thread caller([&] {
      std::shared_ptr<H5::H5File> file = hdf::H5OpenFile(own, H5F_ACC_RDWR);
      const rlimit limit{64 * 1024, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        hdf::WriteH5DataSet(file, "/large", arma::vec(arma::randu(100000)));
        file->flush(H5F_SCOPE_LOCAL);
      } catch (...) {
      }
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
      hdf::AbandonFile(file);
    });
    caller.join();
    const bool noted = hdf::AnyWriteFailure();
    const bool kept = files.Keep();
    return (kept ? 0 : 1) + (noted ? 2 : 0);
  });
  // 1: the run kept none of its files; 2: the caller's refused write was
  // noted.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
  EXPECT_TRUE(fs::exists(folder.File("out.h5")));
}

}  // namespace
}  // namespace qumo
