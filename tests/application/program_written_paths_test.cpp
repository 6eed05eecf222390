// Every program's written paths where a folder is shared with others or set
// up by hand: names planted where an earlier build put its temporary files,
// written paths that are symbolic links, the permission bits of replaced and
// new files, a temporary name the file system refuses, and an earlier log
// the program may not write. A refused run changes nothing, its log included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ReadWholeFile;
using testing::RunResult;

// The permission bits of the file at `path`.
mode_t PermissionBits(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class ProgramWrittenPaths : public testing::WritingProgramTest {
 protected:
  bool DayReport() const { return GetParam().name.find("DayReport") != std::string::npos; }

  // The words of a run into the scratch folder with the value of `option`
  // replaced by `value` (added when the run names no such file).
  std::vector<std::string> WordsWith(const std::string& option, const std::string& value) const {
    std::vector<std::string> words = Words("");
    for (std::size_t k = 2; k + 1 < words.size(); ++k) {
      if (words[k] == option) {
        words[k + 1] = value;
        return words;
      }
    }
    words.push_back(option);
    words.push_back(value);
    return words;
  }

  // Every option of a path the program checks as a written one.
  std::vector<std::string> WrittenOptions() const {
    std::vector<std::string> options = {GetParam().resultsOption, "-d", "-l"};
    const std::vector<std::string>& more = GetParam().more;
    for (std::size_t k = 0; k + 1 < more.size(); ++k) {
      if (more[k + 1].rfind('@', 0) == 0) {
        options.push_back(more[k]);
      }
    }
    options.insert(options.end(), GetParam().checkedOnly.begin(), GetParam().checkedOnly.end());
    return options;
  }
};

// An earlier build named its temporary files "<name>.partial-<process
// number>": a link planted there before the program starts (the shell's
// process number is the program's after exec) must neither be written
// through nor replace a result.
TEST_P(ProgramWrittenPaths, LinksPlantedAtPredictableTemporaryNamesAreLeftAlone) {
  WriteProgramInput();
  const std::vector<std::string> names = WrittenNames();
  std::string plant = "for name in";
  for (const std::string& name : names) {
    plant += " " + name;
    WriteText("victim-" + name, "the victim of " + name + "\n");
  }
  plant += "; do ln -s \"victim-$name\" \"$name.partial-$$\" || exit 126; done; exec \"$@\"";
  std::vector<std::string> words = {"-c", plant, "sh", testing::ProgramPath(GetParam().name)};
  const std::vector<std::string> run = Words("");
  words.insert(words.end(), run.begin(), run.end());
  const RunResult result = RunProgram("/bin/sh", words);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, GetParam().kept) << result.standardError;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadWholeFile(File("victim-" + name)), "the victim of " + name + "\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File(name))));
    const std::regex planted(std::regex_replace(name, std::regex("\\."), "\\.") + "\\.partial-[0-9]+");
    int links = 0;
    for (const std::string& entry : FolderEntries()) {
      if (std::regex_match(entry, planted)) {
        ++links;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File(entry)))) << entry;
        EXPECT_EQ(fs::read_symlink(File(entry)).string(), "victim-" + name) << entry;
      }
    }
    EXPECT_EQ(links, 1) << "the planted link is gone";
  }
  for (const std::string& entry : FolderEntries()) {
    EXPECT_FALSE(Contains(entry, ".earlier-")) << entry;
    EXPECT_TRUE(!Contains(entry, ".partial-") || fs::is_symlink(fs::symlink_status(File(entry)))) << entry;
  }
}

// A written path that is a symbolic link, to a file or dangling: refused
// before anything, naming the link and its target; the target stays as it
// was, and no file appears.
TEST_P(ProgramWrittenPaths, AWrittenPathThatIsASymbolicLinkIsRefused) {
  WriteProgramInput();
  WriteText("target.h5", "the link's target\n");
  for (const std::string& option : WrittenOptions()) {
    for (const std::string target : {"target.h5", "missing.h5"}) {
      SCOPED_TRACE(option + " a link to " + target);
      fs::remove(File("link.h5"));
      fs::create_symlink(target, File("link.h5"));
      const auto before = testing::Snapshot(File(""));
      const RunResult run = RunIt(WordsWith(option, "@link.h5"));
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
      EXPECT_TRUE(
          Contains(run.standardError, option + " '" + File("link.h5") + "' is a symbolic link to '" + target + "'"))
          << run.standardError;
      EXPECT_TRUE(testing::Snapshot(File("")) == before);
    }
  }
}

// Earlier files that only their owner (and group) may read stay so when a
// run replaces them.
TEST_P(ProgramWrittenPaths, AReplacedFileKeepsItsPermissionBits) {
  WriteProgramInput();
  ASSERT_EQ(RunIt(Words("")).status, GetParam().kept);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
    SCOPED_TRACE(std::to_string(mode));
    for (const std::string& name : WrittenNames()) {
      ASSERT_EQ(chmod(File(name).c_str(), mode), 0) << name;
    }
    const RunResult run = RunIt(Words(""));
    EXPECT_EQ(run.signal, 0);
    ASSERT_EQ(run.status, GetParam().kept) << run.standardError;
    for (const std::string& name : WrittenNames()) {
      EXPECT_EQ(PermissionBits(File(name)), mode) << name;
    }
  }
}

// A file that replaces none gets the usual mode for a new file under the
// run's umask.
TEST_P(ProgramWrittenPaths, ANewFileGetsTheUsualModeUnderTheUmask) {
  WriteProgramInput();
  for (const int mask : {0, 027}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const std::string folder = "umask" + std::to_string(mask);
    fs::create_directory(File(folder));
    ChildConditions masked;
    masked.umask = mask;
    const RunResult run = RunIt(Words(folder), masked);
    ASSERT_EQ(run.status, GetParam().kept) << run.standardError;
    for (const std::string& name : WrittenNames()) {
      EXPECT_EQ(PermissionBits(File(folder + "/" + name)), static_cast<mode_t>(0666 & ~mask)) << name;
    }
  }
}

// An output whose name the file system refuses: the run is refused once the
// checks have passed, when it creates its files, naming the file and the
// reason, and nothing is changed, not even the log it would append to (the
// day reports append at -p 2).
TEST_P(ProgramWrittenPaths, AnOutputWhoseNameIsTooLongChangesNothing) {
  WriteProgramInput();
  const std::string name = std::string(253, 'o') + ".h5";
  ASSERT_EQ(name.size(), 256u);
  std::vector<std::string> words = WordsWith(GetParam().resultsOption, "@" + name);
  if (DayReport()) {
    words.insert(words.end(), {"-p", "2"});
  }
  for (const bool earlierLog : {false, true}) {
    SCOPED_TRACE(earlierLog ? "an earlier log" : "no earlier log");
    if (earlierLog) {
      WriteText("run.log", "an earlier run\n");
    }
    const auto before = testing::Snapshot(File(""));
    const RunResult run = RunIt(words);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, File(name))) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "File name too long")) << run.standardError;
    EXPECT_TRUE(testing::Snapshot(File("")) == before);
    EXPECT_EQ(fs::exists(File("run.log")), earlierLog);
  }
}

// An earlier log the program may not write: refused before anything, the
// log as it was. Root may write any file, so as root the program runs as
// another user, in a folder that user may write to.
TEST_P(ProgramWrittenPaths, AReadOnlyEarlierLogIsRefused) {
  WriteProgramInput();
  fs::permissions(File(""), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  fs::permissions(File("in.h5"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(File("shared"));
  fs::permissions(File("shared"), fs::perms::all);
  WriteText("shared/run.log", "an earlier run\n");
  ASSERT_EQ(chmod(File("shared/run.log").c_str(), 0444), 0);
  ChildConditions conditions;
  if (geteuid() == 0) {
    conditions.user = 65534;
  }
  std::vector<std::string> words = Words("shared");
  words[1] = "@in.h5";
  const auto before = testing::Snapshot(File("shared"));
  const RunResult run = RunIt(words, conditions);
  if (run.status == 125) {
    GTEST_SKIP() << "the other user may not run the program here";
  }
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, File("shared/run.log"))) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "Permission denied")) << run.standardError;
  EXPECT_TRUE(testing::Snapshot(File("shared")) == before);
  EXPECT_EQ(PermissionBits(File("shared/run.log")), mode_t{0444});
}

// A log that is no regular file of the user's own alone: a named pipe
// nobody reads (opening it for writing would wait for a reader for ever),
// another account's file (its owner would read the run's lines), or a second
// name of one of the user's own files elsewhere that another account gave
// it in a folder every account may write (a hard link any account may make;
// the user's file takes every line appended to the name). A run that
// appends to its log (the day reports at -p 2) is refused at once, and one
// that would write into the pipe too, the thing at the name as it was; a run
// that replaces its log replaces the name as any earlier file's, without
// writing a line into the file behind it (its other name shows what it
// holds).
TEST_P(ProgramWrittenPaths, ALogThatIsNoRegularFileOfTheUsersOwnAloneReceivesNothing) {
  WriteProgramInput();
  enum class At { kPipeNobodyReads, kAnotherAccountsFile, kSecondNameOfTheUsersFile };
  const std::pair<const char*, At> cases[] = {{"a named pipe nobody reads", At::kPipeNobodyReads},
                                              {"another account's file", At::kAnotherAccountsFile},
                                              {"a second name of the user's file", At::kSecondNameOfTheUsersFile}};
  fs::create_directory(File("shared"));
  fs::permissions(File("shared"), fs::perms::all);
  fs::create_directory(File("elsewhere"));
  for (const auto& [name, at] : cases) {
    SCOPED_TRACE(name);
    if (at == At::kAnotherAccountsFile && geteuid() != 0) {
      continue;  // only the rights to give a file away make one
    }
    for (const std::string& written : WrittenNames()) {
      fs::remove(File("shared/" + written));
    }
    const std::string other = at == At::kSecondNameOfTheUsersFile ? "elsewhere/notes.txt" : "planted.log";
    fs::remove(File(other));
    const std::string text = at == At::kSecondNameOfTheUsersFile ? "the user's notes\n" : "another account's log\n";
    if (at == At::kPipeNobodyReads) {
      ASSERT_EQ(mkfifo(File("shared/run.log").c_str(), 0600), 0);
    } else {
      WriteText(other, text);
      ASSERT_EQ(chmod(File(other).c_str(), 0666), 0);
      if (at == At::kAnotherAccountsFile) {
        ASSERT_EQ(chown(File(other).c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(link(File(other).c_str(), File("shared/run.log").c_str()), 0);
    }
    std::vector<std::string> words = Words("shared");
    words[1] = "@in.h5";
    if (DayReport()) {
      words.insert(words.end(), {"-p", at == At::kSecondNameOfTheUsersFile ? "2" : "0"});
    }
    const bool appends = GetParam().appendsLog || (DayReport() && at == At::kSecondNameOfTheUsersFile);
    ChildConditions conditions;
    conditions.timeoutSeconds = 120;
    const RunResult run = RunIt(words, conditions);
    EXPECT_EQ(run.signal, 0);
    if (at == At::kPipeNobodyReads || appends) {
      EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
      EXPECT_TRUE(Contains(run.standardError, File("shared/run.log"))) << run.standardError;
      if (at == At::kSecondNameOfTheUsersFile) {
        EXPECT_TRUE(Contains(run.standardError, "it has another name (a hard link)")) << run.standardError;
      }
      EXPECT_FALSE(fs::exists(File("shared/out.h5")));
    } else {
      EXPECT_EQ(run.status, GetParam().kept) << run.standardError;
    }
    if (at != At::kPipeNobodyReads) {
      EXPECT_EQ(ReadWholeFile(File(other)), text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramWrittenPaths, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

// The tremor test's summary (-U), which a run continues from its earlier
// content, as a symbolic link: refused as the other written paths are.
class TremorSummaryPath : public testing::ApplicationRunTest {};

TEST_F(TremorSummaryPath, ASummaryThatIsASymbolicLinkIsRefused) {
  WriteInput("in.h5");
  WriteOldResults("summary.h5");
  for (const std::string target : {"summary.h5", "missing.h5"}) {
    SCOPED_TRACE("a link to " + target);
    fs::remove(File("link.h5"));
    fs::create_symlink(target, File("link.h5"));
    const auto before = testing::Snapshot(File(""));
    const RunResult run = RunProgram(testing::ApplicationTestProgram(),
                                     {"--test-class=Tremor", "-i", "@in.h5", "-d", "@det.h5", "-U", "@link.h5"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, INVALID_ARGUMENT) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "-U '" + File("link.h5") + "' is a symbolic link to '" + target + "'"))
        << run.standardError;
    EXPECT_TRUE(testing::Snapshot(File("")) == before);
  }
}

}  // namespace
}  // namespace qumo
