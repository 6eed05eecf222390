// How every program moves its finished files into place and what a stop
// signal does to it: each earlier file is kept aside under a backup, the
// files are renamed one right after the other (so that a KILL has the least
// chance to fall between two), the backups go afterwards; a TERM that comes
// between two renames waits until all of them are done, leaving the run's
// own files (output, details, the log a run replaces, SiteCheck's code
// tables) and nothing temporary, and then ends the process; so does any
// other signal that would end the program (QUIT, a processor-time limit's
// XCPU). A TERM that reaches only the process reading the input's structure
// ends the run by it before anything is created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/first_child_signal.h"
#include "support/folder_events.h"
#include "support/signal_at_rename.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

using testing::FolderEvent;
using testing::ReadWholeFile;

struct StoppedProgram {
  std::string name;
  // The option of the file beside the details file: the output, or the day
  // report's results.
  std::string resultsOption;
  // Words a run needs besides -i, the results and -d.
  std::vector<std::string> required;
  // Further files the run writes (names in the scratch folder), beside the
  // option that names each.
  std::vector<std::pair<std::string, std::string>> more = {};
  // Whether the run replaces its log (-l) with its own, as it does its other
  // files, rather than appending to it.
  bool replacesLog = false;
};

void PrintTo(const StoppedProgram& program, std::ostream* out) { *out << program.name; }

class ProgramStopSignal : public testing::ApplicationRunTest, public ::testing::WithParamInterface<StoppedProgram> {
 protected:
  // The run's command line, paths in the scratch folder.
  std::vector<std::string> Words(bool log) const {
    const StoppedProgram& program = GetParam();
    std::vector<std::string> words = {testing::ProgramPath(program.name),
                                      "-i",
                                      File("in.h5"),
                                      program.resultsOption,
                                      File("out.h5"),
                                      "-d",
                                      File("det.h5")};
    words.insert(words.end(), program.required.begin(), program.required.end());
    for (const auto& [option, name] : program.more) {
      words.insert(words.end(), {option, File(name)});
    }
    if (log) {
      words.insert(words.end(), {"-l", File("run.log"), "-L", "debug"});
    }
    return words;
  }

  // The files a run replaces, each written with an earlier content; returns
  // the earlier contents by name.
  std::map<std::string, std::string> WriteEarlierFiles() const {
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    for (const auto& [option, name] : GetParam().more) {
      WriteText(name, "an earlier table\n");
    }
    WriteText("run.log", "an earlier run\n");
    std::map<std::string, std::string> earlier;
    for (const std::string& name : ReplacedNames()) {
      earlier[name] = ReadWholeFile(File(name));
    }
    earlier["run.log"] = ReadWholeFile(File("run.log"));
    return earlier;
  }

  // The names of the files the run replaces with its own.
  std::vector<std::string> ReplacedNames() const {
    std::vector<std::string> names = {"out.h5", "det.h5"};
    for (const auto& [option, name] : GetParam().more) {
      names.push_back(name);
    }
    if (GetParam().replacesLog) {
      names.push_back("run.log");
    }
    return names;
  }

  std::string Streams(const std::string& name) const { return streams_.File(name); }

  void ExpectTheSignalToWaitForTheRenames(int signal, int attempts);

 private:
  testing::TempDirectory streams_;
};

// The events as "<kind> <name>" lines, for messages that show the order.
std::string EventLines(const std::vector<FolderEvent>& events) {
  static const char* const kKinds[] = {"created", "opened", "written", "moved in", "moved out", "removed"};
  std::ostringstream lines;
  for (const FolderEvent& event : events) {
    lines << "  " << kKinds[static_cast<int>(event.kind)] << " " << event.name << "\n";
  }
  return lines.str();
}

// `signal` at the first rename of a finished file into place: the signal is
// held until every file is in place and the run's folder is gone, then
// ends the process. Each attempt shows from the folder's events whether the signal
// really came before the last rename; one at least of `attempts` must have.
void ProgramStopSignal::ExpectTheSignalToWaitForTheRenames(int signal, int attempts) {
  WriteInput("in.h5");
  const std::vector<std::string> words = Words(true);
  // A signal that dumps core leaves no core file in the test's folder.
  rlimit earlierCoreLimit{};
  getrlimit(RLIMIT_CORE, &earlierCoreLimit);
  const rlimit noCore{0, earlierCoreLimit.rlim_max};
  setrlimit(RLIMIT_CORE, &noCore);
  int betweenRenames = 0;
  // Where the watcher cannot have a real-time priority, more attempts may be
  // needed for the signal to come in time.
  for (int attempt = 0; attempt < 20 && (attempt < attempts || betweenRenames == 0); ++attempt) {
    SCOPED_TRACE(attempt);
    const std::map<std::string, std::string> earlier = WriteEarlierFiles();
    const testing::SignalledRun run =
        testing::SignalAtFirstRename(words, File(""), Streams("out"), Streams("err"), signal);
    const std::string standardError = ReadWholeFile(Streams("err"));
    ASSERT_TRUE(run.signalled) << "the run moved no file into place; it " << testing::DescribeWaitStatus(run.waitStatus)
                               << "\n"
                               << standardError;
    betweenRenames += run.renamesAfterSignal > 0 ? 1 : 0;
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == signal)
        << "the run " << testing::DescribeWaitStatus(run.waitStatus) << "\n"
        << standardError;
    // Its last line says how the signal ended the run.
    EXPECT_TRUE(testing::Contains(standardError, "The run was stopped by signal " + std::to_string(signal) + " (" +
                                                     strsignal(signal) +
                                                     ") while it moved its files into place: it ended once all of "
                                                     "them were in place.\n"))
        << standardError;
    for (const std::string& name : ReplacedNames()) {
      EXPECT_TRUE(ReadWholeFile(File(name)) != earlier.at(name)) << name << " is the earlier file\n"
                                                                 << EventLines(run.events);
    }
    if (!GetParam().replacesLog) {
      const std::string log = ReadWholeFile(File("run.log"));
      EXPECT_EQ(log.rfind(earlier.at("run.log"), 0), 0u) << "the appended log lost its earlier lines";
      EXPECT_GT(log.size(), earlier.at("run.log").size()) << "the run appended nothing to its log";
    }
    EXPECT_EQ(LeftOvers(), std::vector<std::string>{}) << EventLines(run.events);
  }
  setrlimit(RLIMIT_CORE, &earlierCoreLimit);
  EXPECT_GT(betweenRenames, 0) << "in no attempt did the signal come before the last rename";
}

TEST_P(ProgramStopSignal, ASignalWhileTheFilesAreMovedActsOnceTheyAreAllInPlace) {
  ExpectTheSignalToWaitForTheRenames(SIGTERM, 5);
}

// The moves into place, as the folder sees them: the run's folder made
// before anything else; then under each name the run's file moved in and the
// earlier file moved out by one exchange (the name is never empty), the
// names one right after the other, nothing else happening to the folder in
// between; then the run's folder removed. The kernel's queue must not have
// dropped any event, or the order would prove nothing.
TEST_P(ProgramStopSignal, TheFinishedFilesAreMovedOneRightAfterTheOther) {
  WriteInput("in.h5");
  WriteEarlierFiles();
  std::vector<std::string> words = Words(true);
  words.erase(words.begin());
  testing::FolderEvents watch(File(""), true);
  const testing::RunResult run = RunProgram(testing::ProgramPath(GetParam().name), words);
  ASSERT_NE(run.status, -1) << run.standardError;
  std::vector<FolderEvent> events;
  try {
    events = watch.Take();
  } catch (const testing::FolderEventsDropped& dropped) {
    FAIL() << "the kernel dropped events of the run (" << dropped.what() << "): the order cannot be told";
  }
  const std::string order = EventLines(events);
  const auto isRunFolder = [](const std::string& name) { return name.find(".partial-") != std::string::npos; };
  std::size_t made = events.size();
  std::size_t removed = events.size();
  std::size_t firstMove = events.size();
  std::size_t lastMove = 0;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const FolderEvent& event = events[k];
    if (isRunFolder(event.name) && event.kind == FolderEvent::Kind::Created) {
      made = std::min(made, k);
    } else if (isRunFolder(event.name) && event.kind == FolderEvent::Kind::Removed) {
      removed = k;
    } else if (event.kind == FolderEvent::Kind::MovedIn || event.kind == FolderEvent::Kind::MovedOut) {
      firstMove = std::min(firstMove, k);
      lastMove = k;
    }
  }
  ASSERT_LT(made, firstMove) << order;
  ASSERT_LT(lastMove, removed) << order;
  ASSERT_LT(removed, events.size()) << "the run's folder was not removed\n" << order;
  // Each replaced name: moved in (the run's file), then moved out (its
  // earlier file), each once, the pair back to back: one exchange.
  for (const std::string& name : ReplacedNames()) {
    std::vector<FolderEvent::Kind> kinds;
    std::vector<std::size_t> at;
    for (std::size_t k = firstMove; k <= lastMove; ++k) {
      if (events[k].name == name) {
        kinds.push_back(events[k].kind);
        at.push_back(k);
      }
    }
    ASSERT_EQ(kinds.size(), 2u) << name << "\n" << order;
    EXPECT_EQ(kinds[0], FolderEvent::Kind::MovedIn) << name << "\n" << order;
    EXPECT_EQ(kinds[1], FolderEvent::Kind::MovedOut) << name << "\n" << order;
    EXPECT_EQ(at[1], at[0] + 1) << name << "\n" << order;
  }
  for (std::size_t k = firstMove; k <= lastMove; ++k) {
    const FolderEvent& event = events[k];
    EXPECT_TRUE(event.kind == FolderEvent::Kind::MovedIn || event.kind == FolderEvent::Kind::MovedOut)
        << "not a move, between the first and the last: " << event.name << "\n"
        << order;
  }
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

// TERM to the process that reads the input's structure before the run,
// alone: the program ends by that signal (128 + 15 in a shell) with no file
// created. The helper process lives a few milliseconds: an attempt whose
// signal came after it had ended runs to the end, and one at least must
// have come in time.
TEST_P(ProgramStopSignal, ASignalToTheInputCheckEndsTheRunByItWithNothingCreated) {
  WriteInput("in.h5");
  const std::vector<std::string> words = Words(true);
  int stopped = 0;
  for (int attempt = 0; attempt < 10 && stopped < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const std::string& entry : FolderEntries()) {
      if (entry != "in.h5") {
        std::filesystem::remove(File(entry));
      }
    }
    const pid_t program = testing::SpawnProgram(words, Streams("out"), Streams("err"));
    const pid_t check = testing::SignalFirstChildOf(program, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const std::string standardError = ReadWholeFile(Streams("err"));
    if (check == 0 || WIFEXITED(status)) {
      // The check had ended: the run went on, and ended as it ends.
      continue;
    }
    ++stopped;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "the run " << testing::DescribeWaitStatus(status) << "\n"
        << standardError;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"in.h5"});
    EXPECT_TRUE(testing::Contains(standardError, "ended by signal 15")) << standardError;
    EXPECT_TRUE(testing::Contains(standardError,
                                  "The run was stopped by signal 15 (Terminated) before it kept its "
                                  "files: nothing was replaced, and nothing of the run is left.\n"))
        << standardError;
  }
  EXPECT_GT(stopped, 0) << "no signal reached the input check before it ended";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramStopSignal,
    ::testing::Values(StoppedProgram{"AnkleWalkReport", "-o", {}, {}, true},
                      StoppedProgram{"SiteCheck", "-o", {}, {{"-c", "codes.tsv"}, {"-m", "metrics.tsv"}}},
                      StoppedProgram{"PlanarMotionReport", "-o", {"-j", "knee"}},
                      StoppedProgram{"MotionRangeReport", "-o", {}}, StoppedProgram{"JointAngleReport", "-o", {}},
                      StoppedProgram{"PassiveDayReport", "-z", {}, {}, true},
                      StoppedProgram{"ContinuousDayReport", "-o", {}, {}, true}),
    [](const auto& info) { return info.param.name; });

// Every other signal that would end a program acts as TERM does; one
// program shows it for QUIT (Ctrl-\).
class OtherProgramStopSignal : public ProgramStopSignal {};

TEST_P(OtherProgramStopSignal, AQuitWhileTheFilesAreMovedActsOnceTheyAreAllInPlace) {
  ExpectTheSignalToWaitForTheRenames(SIGQUIT, 1);
}

INSTANTIATE_TEST_SUITE_P(OneProgram, OtherProgramStopSignal,
                         ::testing::Values(StoppedProgram{"AnkleWalkReport", "-o", {}, {}, true}),
                         [](const auto& info) { return info.param.name; });

// A processor-time limit (prlimit --cpu, a cluster's limit on a job) that
// is reached while the run lasts: SIGXCPU removes the run's temporary files
// and ends the program by it. The program's process has used its second of
// processor time before it starts, so that the limit, set once the
// run's folder is made, acts at once; a run that ends before the limit is
// set, or completes before it acts, is tried again.
class ProgramProcessorTimeLimit : public testing::ApplicationRunTest {};

TEST_F(ProgramProcessorTimeLimit, ARunThatReachesItEndsByXcpuWithNothingLeft) {
  WriteInput("in.h5");
  testing::TempDirectory streams;
  std::vector<std::string> words = {testing::ProgramPath("PassiveDayReport"),
                                    "-i",
                                    File("in.h5"),
                                    "-z",
                                    File("out.h5"),
                                    "-d",
                                    File("det.h5"),
                                    "-l",
                                    File("run.log")};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  bool limited = false;
  for (int attempt = 0; attempt < 5 && !limited; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    const std::string earlier = ReadWholeFile(File("out.h5"));
    testing::FolderEvents created(File(""), {FolderEvent::Kind::Created});
    const auto runFolderMade = [&](std::chrono::milliseconds wait) {
      for (const FolderEvent& event : created.Wait(wait)) {
        if (event.name.find(".partial-") != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    const pid_t child = fork();
    if (child == 0) {
      const int error = open(streams.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      timespec used{};
      while (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 && used.tv_sec < 1) {
      }
      if (error >= 0 && dup2(error, STDERR_FILENO) >= 0 && signal(SIGXCPU, SIG_DFL) != SIG_ERR) {
        execv(argv[0], argv.data());
      }
      _exit(125);
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (runFolderMade(std::chrono::milliseconds(20))) {
        // Stopped meanwhile, with its analysis still ahead: the kernel
        // signals only a process that runs.
        kill(child, SIGSTOP);
        const rlimit oneSecond{1, 60};
        limited = prlimit(child, RLIMIT_CPU, &oneSecond, nullptr) == 0;
        kill(child, SIGCONT);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        break;
      }
    }
    // A run that completed all the same was not reached in time: tried
    // again. One that never ends by the limit fails below.
    if (limited && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      limited = false;
    }
    if (!limited) {
      continue;
    }
    const std::string standardError = ReadWholeFile(streams.File("err"));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        << "the run " << testing::DescribeWaitStatus(status) << "\n"
        << standardError;
    EXPECT_TRUE(testing::Contains(standardError,
                                  "The run was stopped by signal 24 (CPU time limit exceeded) before "
                                  "it kept its files: nothing was replaced"))
        << standardError;
    EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(File("out.h5")), earlier);
  }
  EXPECT_TRUE(limited) << "every run ended before its limit could be set or act";
}

// The tables are written under their temporary names before the recording
// is analysed: a TERM once one of them has content removes them with the
// other temporary files, and every earlier file stays (a run that ends
// before the signal leaves all new).
class SiteCheckTables : public testing::ApplicationRunTest {};

constexpr char kEarlierTable[] = "an earlier table\n";

// Waits until `ready` holds or the child ends by itself, then stops it with
// TERM; returns its wait status.
int StopWhen(pid_t child, const std::function<bool()>& ready) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return status;
    }
  }
  kill(child, SIGTERM);
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

TEST_F(SiteCheckTables, AStopSignalAfterTheTablesLeavesEveryEarlierFile) {
  WriteInput("in.h5");
  int stopped = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    WriteText("codes.tsv", kEarlierTable);
    WriteText("metrics.tsv", kEarlierTable);
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const pid_t child = StartProgram(testing::ProgramPath("SiteCheck"),
                                     {"-i", "@in.h5", "-o", "@out.h5", "-d", "@det.h5", "-c", "@codes.tsv", "-m",
                                      "@metrics.tsv", "-L", "debug", "-l", "@run.log"});
    const auto tableWritten = [&] {
      std::error_code missing;
      const std::vector<std::string> partialTables = TemporaryFilesOf("codes.tsv");
      const std::uintmax_t partialSize =
          partialTables.empty() ? 0 : std::filesystem::file_size(partialTables.front(), missing);
      return ReadWholeFile(File("codes.tsv")) != kEarlierTable || (!missing && partialSize > 0);
    };
    const int status = StopWhen(child, tableWritten);
    const bool byTheSignal = WIFSIGNALED(status);
    stopped += byTheSignal ? 1 : 0;
    EXPECT_EQ(ReadWholeFile(File("codes.tsv")) != kEarlierTable, !byTheSignal);
    EXPECT_EQ(ReadWholeFile(File("metrics.tsv")) != kEarlierTable, !byTheSignal);
    EXPECT_EQ(ReadWholeFile(File("out.h5")) != oldOutput, !byTheSignal);
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
  EXPECT_GT(stopped, 0) << "no run was stopped before it ended";
}

// A code table whose temporary file someone removes while the run lasts: the
// run keeps none of its files (48) instead of leaving the earlier table
// beside the new output.
TEST_F(SiteCheckTables, ATableRemovedWhileTheRunLastsKeepsEveryEarlierFile) {
  WriteInput("in.h5");
  int removed = 0;
  for (int attempt = 0; attempt < 5 && removed == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteText("codes.tsv", kEarlierTable);
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const pid_t child =
        StartProgram(testing::ProgramPath("SiteCheck"),
                     {"-i", "@in.h5", "-o", "@out.h5", "-c", "@codes.tsv", "-L", "debug", "-l", "@run.log"});
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code missing;
    std::string partialTable;
    const auto tableWritten = [&] {
      const std::vector<std::string> partialTables = TemporaryFilesOf("codes.tsv");
      partialTable = partialTables.empty() ? "" : partialTables.front();
      return !partialTable.empty() && std::filesystem::file_size(partialTable, missing) > 0 && !missing;
    };
    while (!tableWritten() && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
    }
    if (ended) {
      continue;
    }
    removed += std::filesystem::remove(partialTable) ? 1 : 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (removed == 0) {
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), STD_EXCEPTION_CAUGHT);
    EXPECT_EQ(ReadWholeFile(File("codes.tsv")), kEarlierTable);
    EXPECT_EQ(ReadWholeFile(File("out.h5")), oldOutput);
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
  EXPECT_GT(removed, 0) << "every run ended before its table could be removed";
}

}  // namespace
}  // namespace qumo
