// What the single-recording programs refuse before they touch a file, each
// run as a child process in a folder that holds earlier results: a command
// line the parser refuses, a missing or byte-damaged input, an input named as
// a file the program writes (directly, through a symbolic or a hard link),
// and delays the recording cannot hold. Every file of the folder keeps its
// content, modification time and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/build_variant.h"
#include "support/recording_header_damage.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::RunResult;

struct ProgramUnderTest {
  std::string name;
  std::string version;
  // The start of the usage description (which the usage wraps at 75
  // characters).
  std::string description;
  // The status without any argument: SiteCheck requires no option and looks
  // for an input named "".
  int withoutArguments;
  // Words a run needs besides -i and -o.
  std::vector<std::string> required;
  // The options that name a file the program writes.
  std::vector<std::string> written;
  // The status of a run on the fixture's input whose delays leave none of
  // it, which every check accepts: SiteCheck's detector then finds no
  // samples, the others go on as with any trial.
  int atTheLimits;
};

void PrintTo(const ProgramUnderTest& program, std::ostream* out) { *out << program.name; }

const std::vector<ProgramUnderTest> kPrograms = {
    {"SiteCheck",
     "1.0",
     "This application finds the most active sensor location",
     INVALID_FILE,
     {},
     {"-o", "-d", "-l", "-c", "-m"},
     INSUFFICIENT_RECORDING_DURATION},
    {"PlanarMotionReport",
     "0.1",
     "This application analyzes a recording and outputs the results",
     1,
     {"-j", "knee"},
     {"-o", "-d", "-l"},
     UNDEVELOPED_FUNCTIONALITY},
    {"MotionRangeReport",
     "0.1",
     "This application analyzes a recording and outputs the results",
     1,
     {},
     {"-o", "-d", "-l"},
     UNDEVELOPED_FUNCTIONALITY},
    {"JointAngleReport",
     "none",
     "This application analyzes a recording for lower limb movement",
     1,
     {},
     {"-o", "-d", "-l"},
     0},
};

class ProgramRefusals : public testing::ApplicationRunTest, public ::testing::WithParamInterface<ProgramUnderTest> {
 protected:
  void SetUp() override {
    WriteInput("in.h5");
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    WriteText("run.log", "old log\n");
  }

  RunResult RunProgram(const std::vector<std::string>& words) const {
    return ApplicationRunTest::RunProgram(testing::ProgramPath(GetParam().name), words);
  }

  // -i, -o and the words the program needs, then `more`.
  std::vector<std::string> Words(const std::string& input, std::vector<std::string> more) const {
    std::vector<std::string> words = {"-i", input};
    if (std::find(more.begin(), more.end(), "-o") == more.end()) {
      words.insert(words.end(), {"-o", "@out.h5"});
    }
    words.insert(words.end(), GetParam().required.begin(), GetParam().required.end());
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }

  // Runs and checks the status and that the folder is as it was.
  RunResult Refused(const std::vector<std::string>& words, int status) const {
    const auto before = testing::Snapshot(File(""));
    const RunResult result = RunProgram(words);
    EXPECT_EQ(result.status, status) << result.standardOutput << result.standardError;
    EXPECT_EQ(testing::Snapshot(File("")), before);
    return result;
  }
};

TEST_P(ProgramRefusals, HelpAndVersionEndTheRunBeforeAnything) {
  const RunResult help = Refused({"--help"}, 0);
  EXPECT_TRUE(Contains(help.standardOutput, GetParam().description)) << help.standardOutput;
  const RunResult version = Refused({"--version"}, 0);
  EXPECT_TRUE(Contains(version.standardOutput, "version: " + GetParam().version)) << version.standardOutput;
}

TEST_P(ProgramRefusals, ARefusedCommandLineIsOneLineNamingTheOption) {
  Refused({}, GetParam().withoutArguments);
  for (const auto& [words, option] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-L", "verbose"}, "-L (--logLevel): Value 'verbose' does not meet constraint"},
           {{"-S", "LEFT_ANKLE = L Shank"}, "-S (--sensorLabel): Value 'LEFT_ANKLE = L Shank' does not meet"},
           {{"-S", "FOO=bar"}, "-S (--sensorLabel): Value 'FOO=bar' does not meet"}}) {
    SCOPED_TRACE(words[1]);
    const RunResult result = Refused(Words("@in.h5", words), 1);
    EXPECT_TRUE(Contains(result.standardError, "refused command line: " + option)) << result.standardError;
    EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1) << "one line";
  }
}

TEST_P(ProgramRefusals, AMissingOrDamagedInputChangesNoFile) {
  const RunResult missing = Refused(Words("@missing.h5", {"-d", "@det.h5", "-l", "@run.log"}), INVALID_FILE);
  EXPECT_EQ(missing.standardError.rfind("INVALID_FILE\n", 0), 0u) << missing.standardError;
  EXPECT_TRUE(Contains(missing.standardError, "Could not find the input file: '" + File("missing.h5") + "'"));

  for (const testing::HeaderDamage& damage : testing::ListHeaderDamages(File("in.h5"))) {
    SCOPED_TRACE(damage.name);
    testing::WriteDamagedCopy(File("in.h5"), damage, File("damaged.h5"));
    const auto before = testing::Snapshot(File(""));
    const RunResult result = RunProgram(Words("@damaged.h5", {"-d", "@det.h5", "-l", "@run.log"}));
    // A damage the HDF5 library reports itself ends the run with the
    // loader's coded message (H5_EXCEPTION_CAUGHT, INVALID_FILE); one that
    // crashes it, in the child that reads the structure, with INVALID_FILE.
    EXPECT_GE(result.status, 2) << result.standardError;
    EXPECT_LE(result.status, 64) << result.standardError;
    if (testing::SanitizedBuild() && damage.name == "root group header") {
      // Here the HDF5 library's own faults end the process: the child that
      // reads the structure finds the damage first.
      EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
      EXPECT_TRUE(Contains(result.standardError, "The input file '" + File("damaged.h5") + "' is damaged"))
          << result.standardError;
    }
    EXPECT_EQ(testing::Snapshot(File("")), before);
    fs::remove(File("damaged.h5"));
  }
}

// A header whose continuation is declared of no length makes the HDF5
// library ask for a block of no size, which it answers with a null and
// reports as an allocation that failed: the file is to blame (INVALID_FILE,
// damaged), not a lack of memory (48), which would also leave the HDF5
// library of a host's process untrusted.
TEST_P(ProgramRefusals, ASizeNoSoundFileDeclaresIsTheFilesFault) {
  for (const testing::HeaderDamage& damage : testing::ListHeaderDamages(File("in.h5"))) {
    if (damage.name != "root group continuation of no length") {
      continue;
    }
    testing::WriteDamagedCopy(File("in.h5"), damage, File("damaged.h5"));
    const RunResult result = Refused(Words("@damaged.h5", {"-d", "@det.h5", "-l", "@run.log"}), INVALID_FILE);
    EXPECT_TRUE(Contains(result.standardError, "The input file '" + File("damaged.h5") + "' is damaged"))
        << result.standardError;
    return;
  }
  FAIL() << "no such header damage";
}

TEST_P(ProgramRefusals, TheInputIsNeverAFileWritten) {
  fs::create_symlink("in.h5", File("symbolic.h5"));
  fs::create_hard_link(File("in.h5"), File("hard.h5"));
  for (const std::string& option : GetParam().written) {
    for (const std::string alias : {"in.h5", "symbolic.h5", "hard.h5"}) {
      SCOPED_TRACE(option + " " + alias);
      const RunResult result = Refused(Words("@in.h5", {option, "@" + alias}), INVALID_ARGUMENT);
      EXPECT_TRUE(Contains(result.standardError, option + " '" + File(alias) + "'")) << result.standardError;
    }
  }
}

// The duration of the fixture's input as the recording model gives it, and
// a number as a command line gives it back exactly.
double InputDuration(const std::string& path) {
  return monitors::MonitorSet(hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr).GetDuration();
}

std::string Exactly(double value) { return NumberToString("%.17g", value); }

TEST_P(ProgramRefusals, DelaysTheRecordingCannotHoldChangeNoFile) {
  const double duration = InputDuration(File("in.h5"));
  const std::string length = " (" + NumberToString("%.3f", duration) + " s)";
  const double justAfter = std::nextafter(duration, 2.0 * duration);
  struct Case {
    std::vector<std::string> words;
    std::string reason;
  };
  std::vector<Case> cases = {
      {{"-s", "-1"}, "-s -1 s is below 0."},
      {{"-e", "-0.25"}, "-e -0.25 s is below 0."},
      {{"-s", "1000"}, "-s 1000 s starts after the recording ends" + length},
      // The value as given, not rounded to a few digits.
      {{"-s", "1234567.5"}, "-s 1234567.5 s starts after the recording ends" + length},
      {{"-s", Exactly(justAfter)}, "starts after the recording ends" + length},
      {{"-e", "1000"}, "-e 1000 s ends before the recording starts" + length},
      {{"-s", "1.5", "-e", "0.5"}, "-s 1.5 s and -e 0.5 s together are longer than the recording" + length},
      {{"-s", Exactly(duration / 2.0), "-e", Exactly(justAfter - duration / 2.0)},
       "together are longer than the recording"},
  };
  if (GetParam().name == "SiteCheck") {
    cases.push_back({{"-x", " LEFT_WRIST"}, "-x ' LEFT_WRIST' has white space around the location code"});
    cases.push_back({{"-x", " \t"}, "-x holds only white space: give a location code such as LEFT_WRIST"});
  }
  for (const Case& run : cases) {
    std::vector<std::string> words = {"-d", "@det.h5", "-l", "@run.log"};
    words.insert(words.end(), run.words.begin(), run.words.end());
    SCOPED_TRACE(run.reason);
    const RunResult result = Refused(Words("@in.h5", words), INVALID_ARGUMENT);
    EXPECT_EQ(result.standardError.rfind("INVALID_ARGUMENT\n", 0), 0u) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, run.reason)) << result.standardError;
  }
}

// Up to the limits the recording model accepts, exactly: a delay as long as
// the recording, and two that together are.
TEST_P(ProgramRefusals, DelaysThatLeaveNoTimeAtAllAreAccepted) {
  const double duration = InputDuration(File("in.h5"));
  for (const std::vector<std::string>& delays : std::vector<std::vector<std::string>>{
           {"-s", Exactly(duration)},
           {"-e", Exactly(duration)},
           {"-s", Exactly(duration / 2.0), "-e", Exactly(duration - duration / 2.0)}}) {
    SCOPED_TRACE(delays[0] + " " + delays[1]);
    std::vector<std::string> words = {"-d", "@det.h5"};
    words.insert(words.end(), delays.begin(), delays.end());
    // Each status comes after the recording model has taken the delays.
    const RunResult result = RunProgram(Words("@in.h5", words));
    EXPECT_EQ(result.status, GetParam().atTheLimits) << result.standardError;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramRefusals, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
