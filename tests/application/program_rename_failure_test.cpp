// Every program whose finished files cannot all be moved into place: one
// move fails after others have succeeded (an earlier file that no process
// may move or replace, the file system's immutable flag). The files already
// moved are put back, so the run ends with 48 and every earlier file as it
// was, byte for byte, under its name, with nothing of the run left, and
// the standard error ends with the report of the file that could not be
// moved. A TERM that comes during those renames and put-backs waits for the
// clean-up and the report, and then ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "folder_changes.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/immutable_file.h"
#include "support/signal_at_rename.h"
#include "support/spawned_program.h"

namespace qumo {
namespace {

using testing::ReadWholeFile;

struct RenamedProgram {
  std::string name;
  // The option of the file beside the details file: the output, or the day
  // report's results.
  std::string resultsOption;
  // Words a run needs besides -i, the results and -d.
  std::vector<std::string> required;
  // Further files the run replaces (names in the scratch folder), beside
  // the option that names each: code tables, or the log the run replaces.
  std::vector<std::pair<std::string, std::string>> more;
  // The earlier file that may not be replaced: one the run renames after
  // another (the files are renamed in the order the program creates them).
  std::string immutable;
  // The ankle walk instead of the one still lumbar sensor, on which
  // AnkleWalkReport ends with a message of its own.
  bool ankleWalk = false;
};

void PrintTo(const RenamedProgram& program, std::ostream* out) { *out << program.name; }

class ProgramRenameFailure : public testing::ApplicationRunTest, public ::testing::WithParamInterface<RenamedProgram> {
 protected:
  // The input and the earlier files of the run; returns the command line.
  std::vector<std::string> Prepare() const {
    const RenamedProgram& program = GetParam();
    if (program.ankleWalk) {
      std::filesystem::copy_file(testing::AnkleWalkInput(), File("in.h5"));
    } else {
      WriteInput("in.h5");
    }
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    std::vector<std::string> words = {testing::ProgramPath(program.name),
                                      "-i",
                                      File("in.h5"),
                                      program.resultsOption,
                                      File("out.h5"),
                                      "-d",
                                      File("det.h5")};
    words.insert(words.end(), program.required.begin(), program.required.end());
    for (const auto& [option, name] : program.more) {
      WriteText(name, "the earlier " + name + "\n");
      words.insert(words.end(), {option, File(name)});
    }
    return words;
  }

  std::string Streams(const std::string& name) const { return streams_.File(name); }

 private:
  testing::TempDirectory streams_;
};

// The report of the failed rename (STD_EXCEPTION_CAUGHT, its reason and
// what became of the earlier files) comes first on the standard error,
// whatever else the run printed (a 39 report, a note on the joints), which
// follows it.
void ExpectRenameReport(const std::string& standardError, const std::string& immutablePath) {
  ASSERT_EQ(standardError.find("STD_EXCEPTION_CAUGHT\n"), 0u) << standardError;
  const std::string last = "\nNothing was replaced: the earlier files are as they were.\nRecommended action: ";
  const std::size_t nothing = standardError.find(last);
  ASSERT_NE(nothing, std::string::npos) << standardError;
  const std::string report = standardError.substr(0, standardError.find('\n', nothing + last.size()));
  EXPECT_TRUE(testing::Contains(report, "Could not move the earlier file of ")) << report;
  EXPECT_TRUE(testing::Contains(report, " '" + immutablePath + "' aside into the run's folder")) << report;
  EXPECT_TRUE(testing::Contains(report, "': Operation not permitted.")) << report;
  EXPECT_EQ(report.find("STD_EXCEPTION_CAUGHT", 1), std::string::npos) << standardError;
}

TEST_P(ProgramRenameFailure, ARenameThatFailsAfterOthersPutsEveryEarlierFileBack) {
  const std::vector<std::string> words = Prepare();
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  const testing::ImmutableFile locked(File(GetParam().immutable));
  if (!locked.Held()) {
    GTEST_SKIP() << "an earlier file cannot be made immutable here: " << locked.Refusal();
  }
  const testing::RunResult run = RunProgram(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
  EXPECT_EQ(run.status, static_cast<int>(STD_EXCEPTION_CAUGHT)) << run.standardError;
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
  ExpectRenameReport(run.standardError, File(GetParam().immutable));
}

// TERM at the first rename into place: the renames, the failure, the
// put-backs, the removal of the temporary files and the report all happen
// before the signal ends the process. One attempt at least must show the
// signal sent before the last of those renames.
TEST_P(ProgramRenameFailure, ASignalDuringAFailedRenameActsOnceTheEarlierFilesAreBack) {
  const std::vector<std::string> words = Prepare();
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  const testing::ImmutableFile locked(File(GetParam().immutable));
  if (!locked.Held()) {
    GTEST_SKIP() << "an earlier file cannot be made immutable here: " << locked.Refusal();
  }
  int duringTheRenames = 0;
  for (int attempt = 0; attempt < 20 && (attempt < 3 || duringTheRenames == 0); ++attempt) {
    SCOPED_TRACE(attempt);
    const testing::SignalledRun run =
        testing::SignalAtFirstRename(words, File(""), Streams("out"), Streams("err"), SIGTERM);
    const std::string standardError = ReadWholeFile(Streams("err"));
    ASSERT_TRUE(run.signalled) << "the run moved no file into place; it " << testing::DescribeWaitStatus(run.waitStatus)
                               << "\n"
                               << standardError;
    duringTheRenames += run.renamesAfterSignal > 0 ? 1 : 0;
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM)
        << "the run " << testing::DescribeWaitStatus(run.waitStatus) << "\n"
        << standardError;
    EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
    ExpectRenameReport(standardError, File(GetParam().immutable));
    EXPECT_TRUE(testing::Contains(standardError,
                                  "The run was stopped by signal 15 (Terminated) as it ended without "
                                  "keeping its files: the report above says what was replaced.\n"))
        << standardError;
  }
  EXPECT_GT(duringTheRenames, 0) << "in no attempt did the signal come before the last rename";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramRenameFailure,
    ::testing::Values(RenamedProgram{"AnkleWalkReport", "-o", {}, {{"-l", "run.log"}}, "out.h5", true},
                      RenamedProgram{
                          "SiteCheck", "-o", {}, {{"-c", "codes.tsv"}, {"-m", "metrics.tsv"}}, "metrics.tsv"},
                      RenamedProgram{"PlanarMotionReport", "-o", {"-j", "knee"}, {}, "det.h5"},
                      RenamedProgram{"MotionRangeReport", "-o", {}, {}, "det.h5"},
                      RenamedProgram{"JointAngleReport", "-o", {}, {}, "det.h5"},
                      RenamedProgram{"PassiveDayReport", "-z", {}, {{"-l", "run.log"}}, "out.h5"},
                      RenamedProgram{"ContinuousDayReport", "-o", {}, {{"-l", "run.log"}}, "out.h5"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
