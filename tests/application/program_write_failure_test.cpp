// Every program run a second time where its files cannot be written in
// full (a child whose files may not grow beyond a limit, as on a full disk,
// and a small memory file system when the tests may mount one) or moved into
// place (earlier files of another user in a folder with the sticky bit): the
// run ends with status 48 and names the file and the system's reason, every
// earlier file stays as it was (a log that is appended to only grows), no
// temporary file is left, and no run ends by a signal. A log the system
// refuses ends the run before anything is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/folder_events.h"
#include "support/full_pipe.h"
#include "support/small_file_system.h"
#include "support/spawned_program.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ReadWholeFile;
using testing::RunResult;

// Whether this process may open `path` for appending, as a program opens
// its log.
bool MayAppendTo(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  close(file);
  return true;
}

class ProgramWriteFailure : public testing::WritingProgramTest {
 protected:
  // What a run that could not write its files leaves in `folder`: the
  // standard error holds no line of a failure the refused writes set off (an
  // unknown error, the HDF5 interface's destructors), nor does an appended
  // log. With `writesRefused` (the writes themselves failed, not the moves
  // into place at the end) the report comes first on the standard error, as
  // the coded message of the run's status.
  void ExpectNothingReplaced(const RunResult& run, const std::string& reason, const std::string& folder,
                             const std::map<std::string, std::string>& earlier, bool writesRefused = true) const {
    EXPECT_EQ(run.status, STD_EXCEPTION_CAUGHT) << run.standardError;
    EXPECT_EQ(run.signal, 0);
    if (writesRefused) {
      EXPECT_EQ(run.standardError.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << run.standardError;
    }
    EXPECT_TRUE(Contains(run.standardError, reason)) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "Nothing was replaced: the earlier files are as they were."))
        << run.standardError;
    EXPECT_FALSE(Contains(run.standardError, "..")) << run.standardError;
    for (const std::string line : {"Caught some unknown type of error", "~DataSet", "~H5File", "::~", "H5Dclose failed",
                                   "close failed"}) {
      EXPECT_FALSE(Contains(run.standardError, line)) << line << "\n" << run.standardError;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(File(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> earlierNames;
    for (const auto& [name, content] : earlier) {
      earlierNames.push_back(name);
      SCOPED_TRACE(name);
      const std::string now = ReadWholeFile(File(folder.empty() ? name : folder + "/" + name));
      if (name == "run.log" && GetParam().appendsLog) {
        EXPECT_EQ(now.substr(0, content.size()), content);
        EXPECT_FALSE(Contains(now.substr(content.size()), "Best to investigate")) << now.substr(content.size());
      } else {
        EXPECT_TRUE(now == content) << "the earlier file was replaced";
      }
    }
    EXPECT_EQ(names, earlierNames) << "no file but the earlier ones, no temporary or backup file";
  }
};

// Writes that fail from the middle of the run and at its very end, and a
// limit of a few kilobytes (prlimit --fsize=20000): the program ignores the
// signal a write past the limit raises, and ends with 48.
TEST_P(ProgramWriteFailure, FilesThatCannotGrowReplaceNoEarlierFile) {
  WriteProgramInput();
  fs::create_directory(File("results"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("results");
  std::size_t largest = 0;
  for (const auto& [name, content] : earlier) {
    largest = std::max(largest, content.size());
  }
  constexpr std::uint64_t kFewKilobytes = 20000;
  ASSERT_GT(largest, kFewKilobytes) << "the limit would not cut the files";
  for (const std::uint64_t limit : {kFewKilobytes, static_cast<std::uint64_t>(0.5 * static_cast<double>(largest)),
                                    static_cast<std::uint64_t>(0.97 * static_cast<double>(largest))}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " bytes");
    ChildConditions limited;
    limited.fileSizeLimit = limit;
    ExpectNothingReplaced(RunIt(Words("results"), limited), "File too large", "results", earlier);
  }
}

// A limit below what creating an HDF5 file writes: the run is refused before
// anything is replaced, naming the file and the system's reason; the log,
// which a run points its logging at only once its files are created, is as
// it was too.
TEST_P(ProgramWriteFailure, FilesThatCannotBeCreatedAreRefusedBeforeAnything) {
  WriteProgramInput();
  fs::create_directory(File("results"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("results");
  ChildConditions limited;
  limited.fileSizeLimit = 1;
  const RunResult run = RunIt(Words("results"), limited);
  EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(Contains(run.standardError, "cannot be created in the run's folder beside it")) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "File too large")) << run.standardError;
  for (const auto& [name, content] : earlier) {
    EXPECT_TRUE(ReadWholeFile(File("results/" + name)) == content) << name << " was changed";
  }
  EXPECT_EQ(LeftOverFiles("results"), std::vector<std::string>{});
}

// Two spellings of one new file, written by two options, are refused before
// anything is created.
TEST_P(ProgramWriteFailure, TwoSpellingsOfOneNewFileAreRefused) {
  WriteProgramInput();
  std::vector<std::string> words = {"-i", "@in.h5", GetParam().resultsOption, "new.h5", "-d", "./new.h5"};
  words.insert(words.end(), GetParam().more.begin(), GetParam().more.end());
  const RunResult run = RunIt(words);
  EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "are one file")) << run.standardError;
  EXPECT_FALSE(fs::exists(File("new.h5")));
}

TEST_P(ProgramWriteFailure, AFullDiskReplacesNoEarlierFile) {
  WriteProgramInput();
  fs::create_directory(File("sizes"));
  const std::map<std::string, std::string> sizes = WriteEarlierFiles("sizes");
  // Room for the earlier files and half as much again, in the memory pages
  // the file system counts (HDF5 files have holes): not for a second set.
  const std::uintmax_t page = static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
  std::uintmax_t pages = 0;
  for (const auto& [name, content] : sizes) {
    struct stat status {};
    ASSERT_EQ(stat(File("sizes/" + name).c_str(), &status), 0);
    const std::uintmax_t bytes = static_cast<std::uintmax_t>(status.st_blocks) * 512;
    pages += (bytes + page - 1) / page;
  }
  const testing::SmallFileSystem disk(File("disk"), (pages + pages / 2) * page);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a memory file system needs the rights to";
  }
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("disk");
  const RunResult run = RunIt(Words("disk"));
  ExpectNothingReplaced(run, "No space left on device", "disk", earlier);
}

// In a folder with the sticky bit (as the system's temporary folder has),
// earlier files of another user cannot be replaced: the run keeps them all.
TEST_P(ProgramWriteFailure, EarlierFilesOfAnotherUserInAStickyFolderAreKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can act as the other user";
  }
  WriteProgramInput();
  fs::create_directory(File("shared"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("shared", "");
  fs::permissions(File(""), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  fs::permissions(File("shared"), fs::perms::all | fs::perms::sticky_bit);
  ChildConditions nobody;
  nobody.user = 65534;
  const RunResult run = RunIt(Words("shared", ""), nobody);
  if (run.status == 125) {
    GTEST_SKIP() << "the other user may not run the program here";
  }
  ExpectNothingReplaced(run, "Operation not permitted", "shared", earlier, false);
}

// A log the system refuses (a name too long for it; a log in the process
// file system) ends the run before any file is touched, naming the log.
TEST_P(ProgramWriteFailure, ALogThatCannotBeWrittenIsRefusedBeforeAnything) {
  WriteProgramInput();
  WriteEarlierFiles("");
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  for (const std::string& log : {File(std::string(260, 'l') + ".log"), std::string("/proc/run.log")}) {
    SCOPED_TRACE(log);
    const RunResult run = RunIt(Words("", log));
    EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
    EXPECT_EQ(run.signal, 0);
    EXPECT_TRUE(Contains(run.standardError, log)) << run.standardError;
    EXPECT_TRUE(testing::Snapshot(File("")) == before);
  }
  const RunResult tooLong = RunIt(Words("", File(std::string(260, 'l') + ".log")));
  EXPECT_TRUE(Contains(tooLong.standardError, "File name too long")) << tooLong.standardError;
}

// A log of the process file system that a program appending to its log
// may open (root may): the log then takes no lines, and the run keeps none
// of its files (48). A program that replaces its log cannot make its file
// there and is refused before anything (35; ContinuousDayReport 84).
TEST_P(ProgramWriteFailure, ALogThatTakesNoLinesKeepsEveryEarlierFile) {
  WriteProgramInput();
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("", "");
  const std::string log = "/proc/version";
  if (GetParam().appendsLog && !MayAppendTo(log)) {
    GTEST_SKIP() << log << " cannot be opened for appending here (root may): it is no log that takes no lines";
  }
  const RunResult run = RunIt(Words("", log));
  // A log appended to that takes no lines: 48, nothing replaced, as the
  // README says; one the run would replace cannot be made there: refused.
  EXPECT_EQ(run.status, GetParam().appendsLog ? static_cast<int>(STD_EXCEPTION_CAUGHT) : GetParam().refusal)
      << run.standardError;
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(Contains(run.standardError, log)) << run.standardError;
  for (const auto& [name, content] : earlier) {
    EXPECT_TRUE(ReadWholeFile(File(name)) == content) << name << " was replaced";
  }
  EXPECT_EQ(LeftOverFiles(""), std::vector<std::string>{});
}

// A run that cannot keep its files (a few kilobytes' file-size limit) and
// whose standard error is a full pipe nobody reads cannot write its report.
// A TERM that comes then, once the run's folder is removed, still ends it
// within a bound, by TERM, nothing replaced and nothing of the run left: a
// batch system's stop needs no KILL, which would leave the run's folder.
TEST_P(ProgramWriteFailure, AStopEndsARunWhoseStandardErrorNobodyReads) {
  WriteProgramInput();
  fs::create_directory(File("results"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("results");
  std::vector<std::string> line = {testing::ProgramPath(GetParam().name)};
  for (const std::string& word : Words("results")) {
    line.push_back(word.rfind('@', 0) == 0 ? File(word.substr(1)) : word);
  }
  std::vector<char*> arguments;
  for (std::string& word : line) {
    arguments.push_back(word.data());
  }
  arguments.push_back(nullptr);
  testing::FolderEvents removals(File("results"), {testing::FolderEvent::Kind::Removed});
  testing::FullPipe standardError;
  const pid_t child = fork();
  if (child == 0) {
    constexpr rlim_t kFewKilobytes = 20000;
    const rlimit limit{kFewKilobytes, kFewKilobytes};
    const int quiet = open("/dev/null", O_WRONLY);
    sigset_t none;
    sigemptyset(&none);
    if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || dup2(standardError.WritingEnd(), STDERR_FILENO) < 0 ||
        chdir(File("").c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGTERM, SIG_DFL) == SIG_ERR ||
        sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
      _exit(125);
    }
    execv(arguments[0], arguments.data());
    _exit(125);
  }
  standardError.CloseWritingEnd();
  const testing::StoppedRun run = testing::StopOnceSettled(child, removals, std::chrono::seconds(10));
  EXPECT_TRUE(run.settled) << "the run's folder was never removed";
  EXPECT_TRUE(run.ended) << "TERM did not end the run within 10 s";
  EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM)
      << testing::DescribeWaitStatus(run.waitStatus);
  for (const auto& [name, content] : earlier) {
    const std::string now = ReadWholeFile(File("results/" + name));
    if (name == "run.log" && GetParam().appendsLog) {
      EXPECT_EQ(now.rfind(content, 0), 0u) << "the appended log lost its earlier lines";
    } else {
      EXPECT_TRUE(now == content) << name << " was replaced";
    }
  }
  EXPECT_EQ(LeftOverFiles("results"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramWriteFailure, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
