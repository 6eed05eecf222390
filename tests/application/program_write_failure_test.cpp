// Every program run a second time where its files cannot be written in
// full (a child whose files may not grow beyond a limit, as on a full disk,
// and a small memory file system when the tests may mount one) or moved into
// place (earlier files of another user in a folder with the sticky bit): the
// run ends with status 48 and names the file and the system's reason, every
// earlier file stays as it was (a log that is appended to only grows), no
// temporary file is left, and no run ends by a signal. A log the system
// refuses ends the run before anything is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/small_file_system.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ReadWholeFile;
using testing::RunResult;

// ContinuousDayReport ends every coded message with the status of any
// other failure.
constexpr int kContinuousRefusal = 84;

struct WritingProgram {
  std::string name;
  // The option of the file beside the details file: the output, or the day
  // report's results.
  std::string resultsOption;
  // Words a run needs or writes besides -i, the results, -d and -l.
  std::vector<std::string> more;
  // Whether the program appends to its log instead of replacing it.
  bool appendsLog = false;
  bool ankleWalk = false;
  // The status of a run refused for a written path.
  int refusal = INVALID_ARGUMENT;
};

void PrintTo(const WritingProgram& program, std::ostream* out) { *out << program.name; }

class ProgramWriteFailure : public testing::ApplicationRunTest, public ::testing::WithParamInterface<WritingProgram> {
 protected:
  // The words of a run that writes into `folder` (a name in the scratch
  // folder, "" for the scratch
  // folder itself), with the log `log` ("@" and a name: in that folder;
  // empty: none).
  std::vector<std::string> Words(const std::string& folder, const std::string& log = "@run.log") const {
    const std::string at = "@" + (folder.empty() ? "" : folder + "/");
    std::vector<std::string> words = {"-i", "@in.h5", GetParam().resultsOption, at + "out.h5", "-d", at + "det.h5",
                                      "-L", "debug"};
    if (!log.empty()) {
      words.push_back("-l");
      words.push_back(log.rfind('@', 0) == 0 ? at + log.substr(1) : log);
    }
    for (const std::string& word : GetParam().more) {
      words.push_back(word.rfind('@', 0) == 0 ? at + word.substr(1) : word);
    }
    return words;
  }

  void WriteProgramInput() const {
    if (GetParam().ankleWalk) {
      fs::copy_file(testing::AnkleWalkInput(), File("in.h5"));
    } else {
      WriteInput("in.h5");
    }
  }

  // The complete files of a first run into `folder`, by name.
  std::map<std::string, std::string> WriteEarlierFiles(const std::string& folder,
                                                       const std::string& log = "@run.log") const {
    const RunResult first = RunProgram(testing::ProgramPath(GetParam().name), Words(folder, log));
    EXPECT_NE(first.status, -1) << first.standardError;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(File(folder))) {
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    }
    EXPECT_TRUE(files.count("out.h5") == 1 && files.count("det.h5") == 1) << first.standardError;
    return files;
  }

  // What a run that could not write its files leaves in `folder`.
  void ExpectNothingReplaced(const RunResult& run, const std::string& reason, const std::string& folder,
                             const std::map<std::string, std::string>& earlier) const {
    EXPECT_EQ(run.status, STD_EXCEPTION_CAUGHT) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, reason)) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, "Nothing was replaced: the earlier files are as they were."))
        << run.standardError;
    EXPECT_FALSE(Contains(run.standardError, "..")) << run.standardError;
    for (const auto& [name, content] : earlier) {
      SCOPED_TRACE(name);
      const std::string now = ReadWholeFile(File(folder.empty() ? name : folder + "/" + name));
      if (name == "run.log" && GetParam().appendsLog) {
        EXPECT_EQ(now.substr(0, content.size()), content);
      } else {
        EXPECT_TRUE(now == content) << "the earlier file was replaced";
      }
    }
    for (const auto& entry : fs::directory_iterator(File(folder))) {
      EXPECT_FALSE(Contains(entry.path().filename().string(), ".partial-")) << entry.path();
    }
  }
};

TEST_P(ProgramWriteFailure, FilesThatCannotGrowReplaceNoEarlierFile) {
  WriteProgramInput();
  fs::create_directory(File("results"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("results");
  std::size_t largest = 0;
  for (const auto& [name, content] : earlier) {
    largest = std::max(largest, content.size());
  }
  // Writes that fail from the middle of the run, and at its very end.
  for (const double share : {0.5, 0.97}) {
    const auto limit = static_cast<std::uint64_t>(share * static_cast<double>(largest));
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " bytes");
    ChildConditions limited;
    limited.fileSizeLimit = limit;
    const RunResult run = RunProgramInChild(testing::ProgramPath(GetParam().name), Words("results"), limited);
    ExpectNothingReplaced(run, "File too large", "results", earlier);
  }
}

// A limit below what creating an HDF5 file writes: the run is refused before
// anything is replaced, naming the file and the system's reason (48 when the
// log it appends to could not take its lines either).
TEST_P(ProgramWriteFailure, FilesThatCannotBeCreatedAreRefusedBeforeAnything) {
  WriteProgramInput();
  fs::create_directory(File("results"));
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("results");
  ChildConditions limited;
  limited.fileSizeLimit = 1;
  const RunResult run = RunProgramInChild(testing::ProgramPath(GetParam().name), Words("results"), limited);
  EXPECT_TRUE(run.status == GetParam().refusal || (GetParam().appendsLog && run.status == STD_EXCEPTION_CAUGHT))
      << run.status << "\n"
      << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "cannot be created under its temporary name")) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "File too large")) << run.standardError;
  for (const auto& [name, content] : earlier) {
    SCOPED_TRACE(name);
    const std::string now = ReadWholeFile(File("results/" + name));
    EXPECT_EQ(now.substr(0, content.size()), content);
    EXPECT_TRUE(name == "run.log" || now == content) << "the earlier file was replaced";
  }
  for (const auto& entry : fs::directory_iterator(File("results"))) {
    EXPECT_FALSE(Contains(entry.path().filename().string(), ".partial-")) << entry.path();
  }
}

// Two spellings of one new file, written by two options, are refused before
// anything is created.
TEST_P(ProgramWriteFailure, TwoSpellingsOfOneNewFileAreRefused) {
  WriteProgramInput();
  std::vector<std::string> words = {"-i", "@in.h5", GetParam().resultsOption, "new.h5", "-d", "./new.h5"};
  words.insert(words.end(), GetParam().more.begin(), GetParam().more.end());
  const RunResult run = RunProgram(testing::ProgramPath(GetParam().name), words);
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
  const RunResult run = RunProgram(testing::ProgramPath(GetParam().name), Words("disk"));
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
  const RunResult run = RunProgramInChild(testing::ProgramPath(GetParam().name), Words("shared", ""), nobody);
  if (run.status == 125) {
    GTEST_SKIP() << "the other user may not run the program here";
  }
  ExpectNothingReplaced(run, "Operation not permitted", "shared", earlier);
}

// A log the system refuses (a name too long for it; a log in the process
// file system) ends the run before any file is touched, naming the log.
TEST_P(ProgramWriteFailure, ALogThatCannotBeWrittenIsRefusedBeforeAnything) {
  WriteProgramInput();
  WriteEarlierFiles("");
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  for (const std::string& log : {File(std::string(260, 'l') + ".log"), std::string("/proc/run.log")}) {
    SCOPED_TRACE(log);
    const RunResult run = RunProgram(testing::ProgramPath(GetParam().name), Words("", log));
    EXPECT_EQ(run.status, GetParam().refusal) << run.standardError;
    EXPECT_TRUE(Contains(run.standardError, log)) << run.standardError;
    EXPECT_TRUE(testing::Snapshot(File("")) == before);
  }
  const RunResult tooLong =
      RunProgram(testing::ProgramPath(GetParam().name), Words("", File(std::string(260, 'l') + ".log")));
  EXPECT_TRUE(Contains(tooLong.standardError, "File name too long")) << tooLong.standardError;
}

// A log the system opens but the logging cannot write to (a file of the
// process file system, which root may open): refused when it cannot be
// opened at all, otherwise the run keeps none of its files.
TEST_P(ProgramWriteFailure, ALogThatTakesNoLinesKeepsEveryEarlierFile) {
  WriteProgramInput();
  const std::map<std::string, std::string> earlier = WriteEarlierFiles("", "");
  const RunResult run = RunProgram(testing::ProgramPath(GetParam().name), Words("", "/proc/version"));
  EXPECT_TRUE(run.status == GetParam().refusal || run.status == STD_EXCEPTION_CAUGHT) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "/proc/version")) << run.standardError;
  for (const auto& [name, content] : earlier) {
    EXPECT_TRUE(ReadWholeFile(File(name)) == content) << name << " was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramWriteFailure,
    ::testing::Values(WritingProgram{"AnkleWalkReport", "-o", {}, false, true},
                      WritingProgram{"SiteCheck", "-o", {"-c", "@codes.tsv", "-m", "@metrics.tsv"}, true, false},
                      WritingProgram{"PlanarMotionReport", "-o", {"-j", "knee"}, true, false},
                      WritingProgram{"MotionRangeReport", "-o", {}, true, false},
                      WritingProgram{"JointAngleReport", "-o", {}, true, false},
                      WritingProgram{"PassiveDayReport", "-z", {}, false, false},
                      WritingProgram{"ContinuousDayReport", "-o", {}, false, false, kContinuousRefusal}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
