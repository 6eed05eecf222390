// Every program run where what surrounds its files fails: a standard output
// or error that nobody reads any more (as after `| head`), and an input whose
// close fails (as network and FUSE file systems report a failed write-back).
// Neither may end a run by a signal, change its exit status or change which
// files it keeps; the HDF5 interface's report of the failed close stays off
// the standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::RunResult;

// What a failed close of a file of the HDF5 library may print: the C++
// interface's destructors and the library's own clean-up at exit.
const std::vector<std::string> kCloseNoise = {"H5Fclose failed", "close failed", "~H5File", "::~",
                                              "infinite loop closing library"};

class ProgramStreams : public testing::WritingProgramTest {
 protected:
  bool DayReport() const { return GetParam().name.find("DayReport") != std::string::npos; }

  // A minute of both feet, with their sensors' noise, and no lumbar sensor:
  // the day reports create their files and then end with a coded message
  // (the turns need the lumbar sensor), which ContinuousDayReport also
  // reports on its standard output.
  void WriteFeetOnly(const std::string& name) const {
    testing::Recording recording;
    for (const std::string label : {"Left Foot", "Right Foot"}) {
      testing::RecordingUnit unit;
      unit.label = label;
      unit.caseId = "SI-00040" + std::to_string(recording.units.size());
      unit.hardwareId = 6000 + static_cast<int>(recording.units.size());
      unit.samples = 60 * 128;
      testing::AddSensorNoise(unit, recording.units.size());
      recording.units.push_back(unit);
    }
    testing::WriteRecording(File(name), recording);
  }

  // The sorted names of the entries of `folder`.
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(File(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The words of a run of `input` that writes into `folder`.
  std::vector<std::string> WordsFor(const std::string& input, const std::string& folder, bool log) const {
    std::vector<std::string> words = Words(folder, log ? "@run.log" : "");
    words[1] = "@" + input;
    return words;
  }
};

// The same run with the streams open and with one or both of them closed: the
// same status and the same files, never a signal. Without -l the log goes to
// the standard output, so its every line fails there.
TEST_P(ProgramStreams, ClosedStandardStreamsChangeNeitherStatusNorFiles) {
  WriteProgramInput();
  WriteText("damaged.h5", "no recording\n");
  struct Input {
    std::string name;
    int status;
  };
  std::vector<Input> inputs = {
      {"in.h5", GetParam().kept},
      {"damaged.h5", GetParam().refusal == testing::kContinuousRefusal ? testing::kContinuousRefusal
                                                                       : static_cast<int>(INVALID_FILE)}};
  if (DayReport()) {
    WriteFeetOnly("feet.h5");
    inputs.push_back({"feet.h5", GetParam().refusal == testing::kContinuousRefusal
                                     ? testing::kContinuousRefusal
                                     : static_cast<int>(MISSING_LUMBAR_FOR_TURN_DETECTION)});
  }
  struct Streams {
    std::string name;
    bool closedOutput;
    bool closedError;
  };
  int run = 0;
  for (const Input& input : inputs) {
    for (const bool log : {false, true}) {
      SCOPED_TRACE(input.name + (log ? " with -l" : " logging to the standard output"));
      const std::string open = "open" + std::to_string(run++);
      fs::create_directory(File(open));
      const RunResult reference = RunIt(WordsFor(input.name, open, log));
      ASSERT_EQ(reference.status, input.status) << reference.standardError;
      if (input.name == "feet.h5" && GetParam().refusal == testing::kContinuousRefusal) {
        EXPECT_TRUE(Contains(reference.standardOutput, "main() caught an unexpected error."))
            << reference.standardOutput;
      }
      for (const Streams& streams : {Streams{"closed output", true, false}, Streams{"closed error", false, true},
                                     Streams{"both closed", true, true}}) {
        SCOPED_TRACE(streams.name);
        const std::string closed = "closed" + std::to_string(run++);
        fs::create_directory(File(closed));
        ChildConditions conditions;
        conditions.closedOutput = streams.closedOutput;
        conditions.closedError = streams.closedError;
        const RunResult result = RunIt(WordsFor(input.name, closed, log), conditions);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, reference.status) << result.standardError;
        EXPECT_EQ(Entries(closed), Entries(open));
        EXPECT_EQ(LeftOverFiles(closed), std::vector<std::string>{});
      }
    }
  }
}

// A run its checks refuse, started with its standard output and error
// closed (as a daemon or a job scheduler may start it): it changes no file,
// also not the log it would append to, which the run opens before the
// refusal is written to standard error. Each refusal the checks make for
// every program, and those of the single-recording programs' settings; the
// day reports append to their log at -p 2.
TEST_P(ProgramStreams, ARefusalWithTheStandardStreamsClosedChangesNothing) {
  WriteProgramInput();
  WriteText("damaged.h5", "no recording\n");
  WriteText("target.h5", "the link's target\n");
  fs::create_symlink("target.h5", File("link.h5"));
  const bool continuous = GetParam().refusal == testing::kContinuousRefusal;
  const int invalidFile = continuous ? testing::kContinuousRefusal : static_cast<int>(INVALID_FILE);
  const std::string tooLong = "@" + std::string(253, 'o') + ".h5";
  struct Refusal {
    std::string name;
    std::string option;
    std::string value;
    int status;
  };
  std::vector<Refusal> refusals = {{"a missing input", "-i", "@missing.h5", invalidFile},
                                   {"a damaged input", "-i", "@damaged.h5", invalidFile},
                                   {"the input written", GetParam().resultsOption, "@in.h5", GetParam().refusal},
                                   {"a symbolic link written", "-d", "@link.h5", GetParam().refusal},
                                   {"a name too long", GetParam().resultsOption, tooLong, GetParam().refusal}};
  if (!DayReport() && !GetParam().ankleWalk) {
    refusals.push_back({"a start delay after the recording", "-s", "1000", INVALID_ARGUMENT});
  }
  if (GetParam().name == "SiteCheck") {
    refusals.push_back({"an expected location with blanks", "-x", " LEFT_WRIST", INVALID_ARGUMENT});
  }
  for (const std::string& name : WrittenNames()) {
    WriteText(name, "earlier " + name + "\n");
  }
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    std::vector<std::string> words = Words("");
    const auto given = std::find(words.begin(), words.end(), refusal.option);
    if (given != words.end()) {
      given[1] = refusal.value;
    } else {
      words.insert(words.end(), {refusal.option, refusal.value});
    }
    if (DayReport()) {
      words.insert(words.end(), {"-p", "2"});
    }
    ChildConditions closed;
    closed.closedDescriptors = {STDOUT_FILENO, STDERR_FILENO};
    const auto before = testing::Snapshot(File(""));
    const RunResult run = RunIt(words, closed);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, refusal.status);
    EXPECT_TRUE(testing::Snapshot(File("")) == before) << "a file was changed";
  }
}

// The closes of the input fail, once the run has read it or every one: the
// run ends as it would have, its files kept, and the failed close is no news
// for the person running it. The run opens the input once and reads it
// through that descriptor (the HDF5 library too, which then has no look for
// its signature by the name to open and close first), so no close comes
// before the reading.
TEST_P(ProgramStreams, AFailingCloseOfTheInputChangesNothing) {
  WriteProgramInput();
  for (const bool afterReading : {true, false}) {
    SCOPED_TRACE(afterReading ? "the closes after reading fail" : "every close fails");
    ChildConditions failing;
    failing.failingClose = fs::canonical(File("in.h5")).string();
    failing.failingCloseAfterReading = afterReading;
    const RunResult run = RunIt(Words(""), failing);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, GetParam().kept) << run.standardError;
    for (const std::string& noise : kCloseNoise) {
      EXPECT_FALSE(Contains(run.standardError, noise)) << noise << "\n" << run.standardError;
    }
    for (const std::string& name : WrittenNames()) {
      EXPECT_TRUE(fs::is_regular_file(File(name))) << name;
    }
    EXPECT_EQ(LeftOverFiles(""), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStreams, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
