// Which exit statuses of each program leave the files it writes as they were
// and which replace them. A run that its checks end (the command line, the
// written paths, the input opened as a recording) has made no file yet and
// changes nothing; one that ends after them, completed or failed with a
// message, replaces every earlier file with its own, which records the
// failure. Several statuses come from both places (7, 9, 40 and 49 among
// them), so each case names what ended the run. Every case runs the program
// as a child process in a folder that holds an earlier output, details file
// and log (and SiteCheck's code tables), on a small recording changed so
// that the run ends where the case says.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "folder_changes.h"
#include "foundation/message_code.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_mutator.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "writing_program_fixture.h"

namespace qumo::testing {
namespace {

namespace fs = std::filesystem;

// What a run leaves of the files it was asked to write.
enum class Earlier {
  // Every earlier file byte for byte, and nothing of the run.
  Untouched,
  // The run's own files in their place (an appended log: the earlier lines,
  // then the run's).
  Replaced,
};

// The recording of a case, written to the path given: the program's small
// recording (ProgramRecording) changed, the bundled ankle walk, or none.
using InputWriter = std::function<void(const WritingProgram&, const std::string&)>;

struct StatusCase {
  // What ends the run.
  std::string cause;
  InputWriter input;
  // The status the code of a message gives; ContinuousDayReport gives 84 for
  // every coded message (CodedStatus).
  int status;
  Earlier earlier;
  // Words after the program's own.
  std::vector<std::string> words = {};
  // Whether the run gets the log run.log (-l); without it the case's words
  // may name another.
  bool withLog = true;
  // Bytes beyond which the run's files may not grow.
  std::uint64_t fileSizeLimit = ~std::uint64_t{0};
};

// The length of each program's recording, s.
constexpr std::size_t kSeconds = 20;

// 20 s of still sensors with their noise where the program finds what it
// needs: the ankles for AnkleWalkReport, the feet and the lumbar spine for
// the day reports, the lumbar spine and the sternum (the back joint) for the
// motion programs; SiteCheck's left wrist turns, so that it is the most
// active sensor.
Recording ProgramRecording(const WritingProgram& program) {
  std::vector<std::string> labels = {"Lumbar", "Sternum"};
  if (program.ankleWalk) {
    labels = {"Left Ankle", "Right Ankle"};
  } else if (program.name == "PassiveDayReport" || program.name == "ContinuousDayReport") {
    labels = {"Left Foot", "Right Foot", "Lumbar"};
  } else if (program.name == "SiteCheck") {
    labels = {"Left Wrist", "Lumbar"};
  }
  Recording recording;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    RecordingUnit unit = StillUnit("SI-00040" + std::to_string(k), labels[k], kSeconds * kWriterSampleRate);
    unit.hardwareId = 6000 + static_cast<int>(k);
    const arma::uword n = static_cast<arma::uword>(unit.samples);
    unit.magnetometer = arma::repmat(arma::rowvec{0.2, 0.0, 0.4}, n, 1);
    unit.orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, n, 1);
    if (labels[k] == "Left Wrist") {
      unit.gyroscope = arma::zeros(n, 3);
      unit.gyroscope.col(0) = 2.0 * arma::sin(2.0 * arma::datum::pi * arma::regspace(0.0, n - 1.0) / kWriterSampleRate);
    }
    AddSensorNoise(unit, k);
    recording.units.push_back(unit);
  }
  return recording;
}

// The program's recording with `change` done to it.
InputWriter Changed(std::function<void(Recording&)> change) {
  return [change](const WritingProgram& program, const std::string& path) {
    Recording recording = ProgramRecording(program);
    change(recording);
    WriteRecording(path, recording);
  };
}

// The program's recording, written, then with `kind` done to the data set
// `item` ("Time", "Gyroscope", "Orientation") of its first sensor.
InputWriter Damaged(Damage::Kind kind, const std::string& item) {
  return [kind, item](const WritingProgram& program, const std::string& path) {
    const Recording recording = ProgramRecording(program);
    WriteRecording(path + ".clean", recording);
    Damage damage;
    damage.kind = kind;
    const std::string id = recording.units.front().caseId;
    damage.path = (item == "Orientation" ? "/Processed/" : "/Sensors/") + id + "/" + item;
    WriteDamagedCopy(path + ".clean", damage, path);
    fs::remove(path + ".clean");
  };
}

const InputWriter kUnchanged = Changed([](Recording&) {});
const InputWriter kNoInput = [](const WritingProgram&, const std::string&) {};
const InputWriter kAnkleWalk = [](const WritingProgram&, const std::string& path) {
  fs::copy_file(AnkleWalkInput(), path);
};

std::string ConfigurationOf(const Recording& recording, std::size_t unit, const std::string& attribute) {
  return "/Sensors/" + recording.units[unit].caseId + "/Configuration/" + attribute;
}

// The first `seconds` of every signal.
void KeepSeconds(Recording& recording, std::size_t seconds) {
  const arma::uword n = seconds * kWriterSampleRate;
  for (RecordingUnit& unit : recording.units) {
    unit.samples = n;
    for (arma::mat* signal : {&unit.accelerometer, &unit.gyroscope, &unit.magnetometer, &unit.orientation}) {
      *signal = signal->head_rows(n);
    }
  }
}

// The cases that leave every earlier file as it was: those every program
// meets in its checks, in the order of the checks, and files that cannot be
// written in full. Without a log: one appended to keeps the lines that
// reached it.
std::vector<StatusCase> UntouchedCases() {
  return {
      {"an option the parser does not know", kUnchanged, 1, Earlier::Untouched, {"--no-such-option"}},
      {"the input named as the log", kUnchanged, INVALID_ARGUMENT, Earlier::Untouched, {"-l", "@in.h5"}, false},
      {"no input file", kNoInput, INVALID_FILE, Earlier::Untouched},
      {"no format version", Changed([](Recording& r) { r.omit.insert("/FileFormatVersion"); }), UNSUPPORTED_FILE_FORMAT,
       Earlier::Untouched},
      {"format version 1, which is not read",
       Changed([](Recording& r) { r.attributes["/FileFormatVersion"] = AttributeValue::Int32(1); }), INVALID_FILE,
       Earlier::Untouched},
      {"a sample rate no sensor records at",
       Changed([](Recording& r) { r.attributes[ConfigurationOf(r, 0, "Sample Rate")] = AttributeValue::Int32(0); }),
       INVALID_SAMPLE_RATE, Earlier::Untouched},
      {"configured sample rates that differ while the time stamps line up",
       Changed([](Recording& r) { r.attributes[ConfigurationOf(r, 1, "Sample Rate")] = AttributeValue::Int32(100); }),
       INCONSISTENT_SAMPLE_RATE, Earlier::Untouched},
      {"a repeated time stamp", Changed([](Recording& r) {
         r.units[0].repeatedStamps = {10, 11};
       }),
       INVALID_TIMESTAMPS, Earlier::Untouched},
      {"time stamps all zero", Damaged(Damage::Kind::StampsZero, "Time"), INVALID_OBJECT, Earlier::Untouched},
      {"format version 6, which is not read yet",
       Changed([](Recording& r) { r.attributes["/FileFormatVersion"] = AttributeValue::Int32(6); }),
       UNDEVELOPED_FUNCTIONALITY, Earlier::Untouched},
      {"a sensor that records at another rate", Changed([](Recording& r) { r.units[1].sampleRate = 100; }),
       UNSYNCHRONIZED_SENSORS, Earlier::Untouched},
      {"two sensors with one label", Changed([](Recording& r) { r.units[1].label = r.units[0].label; }),
       DUPLICATE_SENSOR_LABELS, Earlier::Untouched},
      {"an item of the recording missing",
       Changed([](Recording& r) { r.omit.insert(ConfigurationOf(r, 0, "Hardware ID")); }), H5_EXCEPTION_CAUGHT,
       Earlier::Untouched},
      {"files larger than the process may write",
       kUnchanged,
       STD_EXCEPTION_CAUGHT,
       Earlier::Untouched,
       {},
       false,
       8192},
  };
}

// The cases of one program that pass the checks: each replaces the files.
std::vector<StatusCase> AnalysisCases(const std::string& program) {
  const StatusCase wrongShape{"a sensor's gyroscope with two columns",
                              Changed([](Recording& r) { r.units[0].gyroscope.shed_col(2); }), INVALID_FILE,
                              Earlier::Replaced};
  const StatusCase unreadable{"a sensor's gyroscope stored through a filter the HDF5 library lacks",
                              Damaged(Damage::Kind::DataSetUnavailableFilter, "Gyroscope"), H5_EXCEPTION_CAUGHT,
                              Earlier::Replaced};
  const StatusCase slow{"sensors at 100 Hz", Changed([](Recording& r) {
                          for (RecordingUnit& unit : r.units) unit.sampleRate = 100;
                        }),
                        INVALID_SAMPLE_RATE, Earlier::Replaced};
  const StatusCase noAccelerometer{"a sensor without its accelerometer",
                                   Changed([](Recording& r) { r.units[1].accelerometerEnabled = false; }),
                                   NEEDED_SENSOR_MISSING, Earlier::Replaced};
  const StatusCase radioOff{"a sensor's radio off", Changed([](Recording& r) { r.units[1].wirelessProtocol = 0; }),
                            UNSYNCHRONIZED_SENSORS, Earlier::Replaced};
  const StatusCase noLumbar{"no lumbar sensor for the turns", Changed([](Recording& r) { r.units.pop_back(); }),
                            MISSING_LUMBAR_FOR_TURN_DETECTION, Earlier::Replaced};
  const std::map<std::string, std::vector<StatusCase>> cases = {
      {"AnkleWalkReport",
       {{"a walk analysed", kAnkleWalk, 0, Earlier::Replaced},
        {"no ankle sensor", Changed([](Recording& r) {
           r.units[0].label = "Lumbar";
           r.units[1].label = "Sternum";
         }),
         NEEDED_SENSOR_MISSING, Earlier::Replaced},
        {"ankle sensors at 100 Hz", slow.input, INVALID_SAMPLE_RATE, Earlier::Replaced},
        {"ankles that stand still", kUnchanged, INSUFFICIENT_STEPS_DETECTED, Earlier::Replaced},
        {"a recording of 2 s", Changed([](Recording& r) { KeepSeconds(r, 2); }), INSUFFICIENT_RECORDING_DURATION,
         Earlier::Replaced},
        {"an ankle sensor without its accelerometer", noAccelerometer.input, INVALID_OBJECT, Earlier::Replaced},
        wrongShape,
        unreadable}},
      {"SiteCheck",
       {{"the most active sensor where -x expects it", kUnchanged, 0, Earlier::Replaced, {"-x", "LEFT_WRIST"}},
        {"the most active sensor elsewhere than -x", kUnchanged, 1, Earlier::Replaced, {"-x", "LUMBAR"}},
        {"-x no location code", kUnchanged, INVALID_LOCATION_ARGUMENT, Earlier::Replaced, {"-x", "WRIST"}},
        {"delays that leave no sample",
         kUnchanged,
         INSUFFICIENT_RECORDING_DURATION,
         Earlier::Replaced,
         {"-s", "<duration>"}},
        slow,
        noAccelerometer,
        radioOff,
        wrongShape,
        unreadable}},
      {"PlanarMotionReport",
       {{"the analysis outside this library", kUnchanged, UNDEVELOPED_FUNCTIONALITY, Earlier::Replaced}}},
      {"MotionRangeReport",
       {{"the analysis outside this library", kUnchanged, UNDEVELOPED_FUNCTIONALITY, Earlier::Replaced}}},
      {"JointAngleReport",
       {{"the back's angles", kUnchanged, 0, Earlier::Replaced}, noAccelerometer, radioOff, wrongShape, unreadable}},
      {"PassiveDayReport",
       {{"a day analysed", kUnchanged, 0, Earlier::Replaced},
        slow,
        noAccelerometer,
        radioOff,
        wrongShape,
        unreadable,
        noLumbar}},
      {"ContinuousDayReport",
       {{"a day analysed", kUnchanged, 0, Earlier::Replaced},
        noLumbar,
        {"sensors in different time zones", Changed([](Recording& r) {
           r.units[1].timeZone = "Europe/Berlin";
           r.units[1].timeZoneOffsetMinutes = 60;
         }),
         83, Earlier::Replaced}}},
  };
  return cases.at(program);
}

// ContinuousDayReport ends every coded message with the status of any other
// failure; the other programs with its code. Files that could not be kept end
// every program with 48.
int CodedStatus(const WritingProgram& program, int status) {
  const bool coded = status >= 2 && status <= 64;
  return coded && status != STD_EXCEPTION_CAUGHT && program.name == "ContinuousDayReport" ? kContinuousRefusal : status;
}

// The duration of a recording as the recording model takes it, exactly as a
// command line gives it back: a start delay as long leaves no sample.
std::string DurationOf(const std::string& path) {
  const double duration = monitors::MonitorSet(hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr).GetDuration();
  return NumberToString("%.17g", duration);
}

class ProgramStatusFiles : public WritingProgramTest {
 protected:
  // The earlier files of every name a run writes.
  void WriteEarlierFiles() const {
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    WriteText("run.log", "an earlier run\n");
    for (const std::string& name : WrittenNames()) {
      if (name != "out.h5" && name != "det.h5" && name != "run.log") {
        WriteText(name, "an earlier table\n");
      }
    }
  }

  void ExpectReplaced(const std::map<std::string, EntryState>& before, int status) const {
    for (const std::string& name : WrittenNames()) {
      SCOPED_TRACE(name);
      const std::string earlier = before.at(name).content;
      const std::string now = ReadWholeFile(File(name));
      if (name == "run.log" && GetParam().appendsLog) {
        EXPECT_EQ(now.rfind(earlier, 0), 0u) << "the appended log lost its earlier lines";
        EXPECT_GT(now.size(), earlier.size()) << "the run appended nothing to its log";
      } else {
        EXPECT_TRUE(now != earlier) << "the earlier file is still there";
        EXPECT_FALSE(now.empty());
      }
    }
    // The run's details file says how it ended.
    EXPECT_EQ(HasRootAttribute(File("det.h5"), "errorDuringProcessing"), status != 0);
    EXPECT_EQ(LeftOverFiles(""), std::vector<std::string>{});
  }

  void Check(const StatusCase& c) {
    for (const std::string& entry : FolderEntries()) {
      fs::remove_all(File(entry));
    }
    c.input(GetParam(), File("in.h5"));
    WriteEarlierFiles();
    std::vector<std::string> words = Words("", c.withLog ? "@run.log" : "");
    for (const std::string& word : c.words) {
      words.push_back(word == "<duration>" ? DurationOf(File("in.h5")) : word);
    }
    const std::map<std::string, EntryState> before = Snapshot(File(""));
    ChildConditions conditions;
    conditions.fileSizeLimit = c.fileSizeLimit;
    const RunResult result = RunIt(words, conditions);
    EXPECT_EQ(result.status, CodedStatus(GetParam(), c.status)) << result.standardError;
    if (c.earlier == Earlier::Untouched) {
      EXPECT_EQ(ChangedEntries(before, Snapshot(File(""))), std::vector<std::string>{}) << result.standardError;
    } else {
      ExpectReplaced(before, result.status);
    }
  }
};

TEST_P(ProgramStatusFiles, RefusedRunsLeaveTheEarlierFilesUntouched) {
  for (const StatusCase& c : UntouchedCases()) {
    SCOPED_TRACE(c.cause);
    Check(c);
  }
}

TEST_P(ProgramStatusFiles, RunsPastTheChecksReplaceTheEarlierFiles) {
  for (const StatusCase& c : AnalysisCases(GetParam().name)) {
    SCOPED_TRACE(c.cause);
    Check(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStatusFiles, ::testing::ValuesIn(WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo::testing
