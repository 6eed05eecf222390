// The day-report programs run as child processes (each build of the
// library): their statuses for the refused command lines and files, the
// processing stages, and the files a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/folder_events.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "support/small_file_system.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

struct DayProgram {
  std::string name;
  bool passive;
};

const DayProgram kDayPrograms[] = {{"PassiveDayReport", true}, {"ContinuousDayReport", false}};

class DayReportStatus : public testing::ApplicationRunTest {
 protected:
  // Writes Day(lumbar, zones) as `name`.
  void WriteDay(const std::string& name, bool lumbar = true, const std::vector<std::string>& zones = {}) const {
    testing::WriteRecording(File(name), Day(lumbar, zones));
  }
  // A minute of both feet and the lumbar spine at rest (with their sensors'
  // noise), in these time zones (the writer's when empty).
  testing::Recording Day(bool lumbar = true, const std::vector<std::string>& zones = {}) const {
    testing::Recording recording;
    const std::vector<std::string> labels = lumbar ? std::vector<std::string>{"Left Foot", "Right Foot", "Lumbar"}
                                                   : std::vector<std::string>{"Left Foot", "Right Foot"};
    for (std::size_t k = 0; k < labels.size(); ++k) {
      testing::RecordingUnit unit;
      unit.label = labels[k];
      unit.caseId = "SI-00030" + std::to_string(k);
      unit.hardwareId = 5000 + static_cast<int>(k);
      unit.samples = 60 * 128;
      if (k < zones.size()) unit.timeZone = zones[k];
      testing::AddSensorNoise(unit, k);
      recording.units.push_back(unit);
    }
    return recording;
  }

  testing::RunResult Run(const DayProgram& program, const std::vector<std::string>& words) const {
    return RunProgram(testing::ProgramPath(program.name), words);
  }

  // Every file of the scratch folder but the program's captured streams.
  std::map<std::string, testing::EntryState> Files() const { return testing::Snapshot(File("")); }
};

TEST_F(DayReportStatus, RefusedCommandLinesAndFilesLeaveEverythingAsItWas) {
  WriteDay("day.h5");
  WriteOldResults("old.h5");
  WriteText("old.log", "an earlier run\n");
  std::filesystem::create_symlink(File("day.h5"), File("link.h5"));
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const int refused = program.passive ? 0 : 84;  // 0: the code itself
    struct Case {
      std::string name;
      std::vector<std::string> words;
      int status;
      // A path the report on the standard error names.
      std::string named = "";
    };
    std::vector<Case> cases = {
        {"no arguments", {}, 1},
        {"missing input",
         {"-i", "@missing.h5", "-d", "@new_details.h5", "-l", "@new.log"},
         INVALID_FILE,
         "'" + File("missing.h5") + "'"},
        {"input as -o", {"-i", "@day.h5", "-o", "@day.h5", "-l", "@old.log"}, INVALID_ARGUMENT},
        {"input as -d", {"-i", "@day.h5", "-d", "@day.h5", "-l", "@old.log"}, INVALID_ARGUMENT},
        {"input as -l", {"-i", "@day.h5", "-l", "@day.h5"}, INVALID_ARGUMENT},
        {"input as -d through a link", {"-i", "@day.h5", "-d", "@link.h5", "-l", "@old.log"}, INVALID_ARGUMENT},
        {"-d as -l", {"-i", "@day.h5", "-d", "@old.h5", "-l", "@old.h5"}, INVALID_ARGUMENT},
        {"no such option", {"-i", "@day.h5", "-x", "LUMBAR"}, 1},
        {"log level verbose", {"-i", "@day.h5", "-L", "verbose", "-l", "@old.log"}, 1},
        {"unknown location code", {"-i", "@day.h5", "-S", "FOO=bar", "-l", "@old.log"}, 1},
        {"damaged input", {"-i", "@old.log", "-d", "@new_details.h5"}, INVALID_FILE},
    };
    if (program.passive) {
      cases.push_back({"input as -z", {"-i", "@day.h5", "-z", "@day.h5", "-l", "@old.log"}, INVALID_ARGUMENT});
    } else {
      cases.push_back({"-z is no option", {"-i", "@day.h5", "-z", "@new.h5"}, 1});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto before = Files();
      const testing::RunResult result = Run(program, c.words);
      const int expected = c.status == 1 || refused == 0 ? c.status : refused;
      EXPECT_EQ(result.status, expected) << result.standardError;
      EXPECT_TRUE(Files() == before);
      // ContinuousDayReport's status carries no code: its report keeps the
      // line that names the code and adds what the other programs give.
      if (!program.passive && expected == 84) {
        const std::string headline =
            "Caught some unknown type of error: " + Message(static_cast<MessageCode>(c.status)).name + "\n";
        EXPECT_EQ(result.standardError.rfind(headline, 0), 0u) << result.standardError;
        EXPECT_TRUE(testing::Contains(result.standardError, "\nRecommended action: ")) << result.standardError;
      }
      EXPECT_TRUE(testing::Contains(result.standardError, c.named)) << result.standardError;
    }
  }
}

// The input is opened by the checks and read through that one handle: once
// the run has created its files (under their temporary names, after the
// checks), no stage opens it again. The kernel reports opens that follow one
// another as one, so only whether there is one counts.
TEST_F(DayReportStatus, InputOpenedOnlyByTheChecks) {
  WriteDay("day.h5");
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    testing::FolderEvents events(File(""));
    const testing::RunResult result =
        Run(program, {"-i", "@day.h5", program.passive ? "-z" : "-o", "@results.h5", "-d", "@details.h5"});
    ASSERT_EQ(result.status, 0) << result.standardError;
    bool writing = false;
    int byTheChecks = 0;
    int afterwards = 0;
    for (const testing::FolderEvent& event : events.Take()) {
      if (event.kind == testing::FolderEvent::Kind::Created && event.name.find(".partial-") != std::string::npos) {
        writing = true;
      }
      if (event.kind == testing::FolderEvent::Kind::Opened && event.name == "day.h5") {
        ++(writing ? afterwards : byTheChecks);
      }
    }
    EXPECT_TRUE(writing);
    EXPECT_GT(byTheChecks, 0);
    EXPECT_EQ(afterwards, 0);
  }
}

// An option a program accepts and does not use (PassiveDayReport's -o, -m of
// both) gets a line on the standard error naming it, its path and why, and a
// note after its text in --help; the run and its status are as without it
// and nothing appears at its path. ContinuousDayReport writes its -o and
// says nothing of it. A refused run calls nothing accepted.
TEST_F(DayReportStatus, UnusedOptionsAreNamedOnTheStandardErrorAndInTheHelp) {
  WriteDay("day.h5");
  const std::string outputHelp = "The complete file path for the output data";
  const std::string summaryHelp = "The complete file path for the subject's summary file";
  const std::string noWriter = "the legacy layout has no writer. The metrics go to the file named with -z.";
  const std::string noSummary = "the tremor detector takes no summary file.";
  struct Case {
    DayProgram program;
    std::string option;
    std::string help;
    std::string reason;  // empty: the option is used
  };
  for (const Case& c :
       {Case{kDayPrograms[0], "-o", outputHelp, noWriter}, Case{kDayPrograms[0], "-m", summaryHelp, noSummary},
        Case{kDayPrograms[1], "-o", outputHelp, ""}, Case{kDayPrograms[1], "-m", summaryHelp, noSummary}}) {
    SCOPED_TRACE(c.program.name + " " + c.option);
    const bool unused = !c.reason.empty();
    const testing::RunResult result = Run(c.program, {"-i", "@day.h5", "-d", "@details.h5", c.option, "@named.h5"});
    EXPECT_EQ(result.status, 0) << result.standardError;
    const std::string line = c.option + " '" + File("named.h5") + "' is accepted, and neither written nor read: ";
    EXPECT_EQ(testing::Contains(result.standardError, line + c.reason + "\n"), unused) << result.standardError;
    EXPECT_EQ(testing::Contains(result.standardError, "is accepted"), unused) << result.standardError;
    EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "finishedProcessing"));
    EXPECT_EQ(std::filesystem::exists(File("named.h5")), !unused);
    std::filesystem::remove(File("named.h5"));

    const testing::RunResult help = Run(c.program, {"--help"});
    EXPECT_EQ(help.status, 0);
    const std::string note = " [Accepted, and neither written nor read by this program: ";
    EXPECT_TRUE(
        testing::Contains(testing::Unwrapped(help.standardOutput), c.help + (unused ? note + c.reason + "]" : "")))
        << help.standardOutput;
    EXPECT_EQ(testing::Contains(testing::Unwrapped(help.standardOutput), c.help + note), unused) << help.standardOutput;

    const testing::RunResult refused =
        Run(c.program, {"-i", "@missing.h5", "-d", "@details.h5", c.option, "@named.h5"});
    EXPECT_EQ(refused.status, c.program.passive ? static_cast<int>(INVALID_FILE) : 84) << refused.standardError;
    EXPECT_FALSE(testing::Contains(refused.standardError, "is accepted")) << refused.standardError;
  }
}

// A run that names neither a results nor a details file analyses the whole
// day and keeps nothing of it: the standard error says so, and which option
// keeps what, before the analysis starts (ahead of the report of a failure
// in it). A run that keeps something, or one refused, says nothing of it.
TEST_F(DayReportStatus, ARunThatKeepsNothingSaysSoBeforeTheAnalysis) {
  WriteDay("day.h5");
  WriteDay("feet.h5", false);
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const std::string results = program.passive ? "-z" : "-o";
    const std::string line = "No results file (" + results +
                             ") or details file (-d) was given: the day will be analysed and nothing of it kept. " +
                             results + " keeps the metrics, -d the details.\n";
    const std::string noLumbar = Message(MISSING_LUMBAR_FOR_TURN_DETECTION).name + "\n";
    struct Case {
      std::string name;
      std::vector<std::string> words;
      int status;
      bool warned;
      // What the standard error reports after the line.
      std::string after = "";
    };
    std::vector<Case> cases = {
        {"input alone", {"-i", "@day.h5"}, 0, true},
        {"results", {"-i", "@day.h5", results, "@results.h5"}, 0, false},
        {"details", {"-i", "@day.h5", "-d", "@details.h5"}, 0, false},
        {"refused", {"-i", "@missing.h5"}, program.passive ? static_cast<int>(INVALID_FILE) : 84, false},
        {"failed analysis",
         {"-i", "@feet.h5"},
         program.passive ? static_cast<int>(MISSING_LUMBAR_FOR_TURN_DETECTION) : 84,
         true,
         program.passive ? noLumbar : "Caught some unknown type of error: " + noLumbar},
    };
    if (program.passive) {
      cases.push_back({"-o, which is never written", {"-i", "@day.h5", "-o", "@legacy.h5"}, 0, true});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const testing::RunResult result = Run(program, c.words);
      EXPECT_EQ(result.status, c.status) << result.standardError;
      const std::size_t warning = result.standardError.find(line);
      EXPECT_EQ(warning != std::string::npos, c.warned) << result.standardError;
      if (!c.after.empty()) {
        const std::size_t report = result.standardError.find(c.after);
        EXPECT_NE(report, std::string::npos) << result.standardError;
        EXPECT_LT(warning, report) << result.standardError;
      }
    }
  }
}

// -p 1 ends after the set-up (and tremor) with "/startedProcessing" only;
// -p 2 keeps the earlier log and runs every stage; ContinuousDayReport
// writes the "/Monitors" metadata at 0 and 1 only.
TEST_F(DayReportStatus, ProcessingStagesAndTheLog) {
  WriteDay("day.h5");
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const std::string results = program.passive ? "-z" : "-o";
    for (const int stage : {0, 1, 2}) {
      SCOPED_TRACE(stage);
      WriteText("day.log", "an earlier run\n");
      const testing::RunResult result = Run(program, {"-i", "@day.h5", results, "@results.h5", "-d", "@details.h5",
                                                      "-l", "@day.log", "-L", "debug", "-p", std::to_string(stage)});
      ASSERT_EQ(result.status, 0) << result.standardError;
      const std::string log = testing::ReadWholeFile(File("day.log"));
      EXPECT_EQ(testing::Contains(log, "an earlier run"), stage != 0);
      EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "startedProcessing"));
      EXPECT_EQ(testing::HasRootAttribute(File("details.h5"), "finishedProcessing"), stage != 1);
      EXPECT_FALSE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
      const H5::H5File details = testing::OpenForReading(File("details.h5"));
      EXPECT_EQ(testing::PathExists(details, "/Algorithms/Stillness"), stage != 1);
      // The metadata; the recording model's de-biasing writes below "/Monitors" too.
      EXPECT_EQ(testing::PathExists(details, "/Monitors/epochDays"), program.passive || stage != 2);
      EXPECT_EQ(testing::PathExists(details, "/Recording"), !program.passive && stage != 1);
      EXPECT_TRUE(testing::Contains(log, program.passive ? "Leaving PassiveDayReport normally" : "All done"));
      for (const auto& [name, state] : Files()) {
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
      }
    }
  }
}

// Without -d nothing but the results is written; without -z (-o) no results.
TEST_F(DayReportStatus, RunsWithoutDetailsOrResults) {
  WriteDay("day.h5");
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const std::string results = program.passive ? "-z" : "-o";
    testing::RunResult result = Run(program, {"-i", "@day.h5", results, "@results.h5"});
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(std::filesystem::exists(File("results.h5")));
    std::filesystem::remove(File("results.h5"));
    result = Run(program, {"-i", "@day.h5", "-d", "@details.h5"});
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "finishedProcessing"));
    EXPECT_FALSE(std::filesystem::exists(File("results.h5")));
    std::filesystem::remove(File("details.h5"));
  }
}

// No lumbar sensor: PassiveDayReport ends with the turn detector's code 21,
// ContinuousDayReport with 84; the message is in both files either way.
TEST_F(DayReportStatus, NoLumbarSensor) {
  WriteDay("feet.h5", false);
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const std::string results = program.passive ? "-z" : "-o";
    const testing::RunResult result = Run(program, {"-i", "@feet.h5", results, "@results.h5", "-d", "@details.h5"});
    EXPECT_EQ(result.status, program.passive ? static_cast<int>(MISSING_LUMBAR_FOR_TURN_DETECTION) : 84);
    for (const std::string name : {"details.h5", "results.h5"}) {
      const std::vector<std::string> messages = testing::MessageNames(File(name));
      EXPECT_NE(std::find(messages.begin(), messages.end(), "MISSING_LUMBAR_FOR_TURN_DETECTION"), messages.end())
          << name;
    }
    EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
    EXPECT_FALSE(testing::HasRootAttribute(File("details.h5"), "finishedProcessing"));
    EXPECT_TRUE(testing::PathExists(testing::OpenForReading(File("details.h5")), "/Algorithms/Stillness"));
  }
}

// A run that a coded message ends (no lumbar sensor for the turns) while its
// files cannot be written in full, on a file-size limit and on a disk that
// fills up: the message's traces fail to be written too, and the run still
// ends with 48 and no file, never by a signal.
TEST_F(DayReportStatus, AFailingRunWhoseFilesCannotBeWrittenKeepsNone) {
  WriteDay("feet.h5", false);
  std::filesystem::create_directory(File("out"));
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    const std::vector<std::string> words = {"-i", "@feet.h5",       program.passive ? "-z" : "-o", "@out/results.h5",
                                            "-d", "@out/details.h5"};
    ASSERT_NE(Run(program, words).status, -1);
    const auto detailsSize = static_cast<double>(std::filesystem::file_size(File("out/details.h5")));
    const auto expectNothingKept = [&](const testing::RunResult& result, const std::string& reason) {
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.status, STD_EXCEPTION_CAUGHT) << result.standardError;
      EXPECT_TRUE(testing::Contains(result.standardError, reason)) << result.standardError;
      for (const auto& entry : std::filesystem::directory_iterator(File("out"))) {
        ADD_FAILURE() << entry.path() << " was left";
      }
    };
    for (const double share : {0.1, 0.5, 0.9}) {
      SCOPED_TRACE(share);
      std::filesystem::remove_all(File("out"));
      std::filesystem::create_directory(File("out"));
      ChildConditions limited;
      limited.fileSizeLimit = static_cast<std::uint64_t>(share * detailsSize);
      expectNothingKept(RunProgramInChild(testing::ProgramPath(program.name), words, limited), "File too large");
      const testing::SmallFileSystem disk(File("out"), static_cast<std::uintmax_t>(share * detailsSize) + 65536);
      if (disk.Mounted()) {
        expectNothingKept(Run(program, words), "No space left on device");
      }
    }
  }
}

// A disk that fills up while a day with tremor, gait and turns is analysed:
// the writes of every stage and of the failure's traces are refused, and the
// run ends with 48 and no file, never by a signal.
TEST_F(DayReportStatus, ADiskThatFillsUpDuringTheDayKeepsNoFile) {
  testing::SimulationSettings simulation;
  simulation.errors = testing::DayNoise();
  testing::GenerateRecording("daily-life-short", 1, simulation, File("day.h5"), File("day_truth.h5"));
  for (const DayProgram& program : kDayPrograms) {
    SCOPED_TRACE(program.name);
    for (const std::uintmax_t megabytes : {14, 28}) {
      SCOPED_TRACE(megabytes);
      const testing::SmallFileSystem disk(File("out"), megabytes << 20);
      if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a memory file system needs the rights to";
      }
      const testing::RunResult result = Run(
          program, {"-i", "@day.h5", program.passive ? "-z" : "-o", "@out/results.h5", "-d", "@out/details.h5", "-t"});
      EXPECT_EQ(result.status, STD_EXCEPTION_CAUGHT) << result.standardError;
      EXPECT_TRUE(testing::Contains(result.standardError, "No space left on device")) << result.standardError;
      for (const auto& entry : std::filesystem::directory_iterator(File("out"))) {
        ADD_FAILURE() << entry.path() << " was left";
      }
    }
  }
}

// ContinuousDayReport's recording statistics: "PST" beside
// "America/Los_Angeles" is one zone (a warning notification, status 0);
// "Europe/Berlin" beside it ends the run with 83 after the synchronisation.
TEST_F(DayReportStatus, TimeZonesOfContinuousDayReport) {
  const DayProgram continuous{"ContinuousDayReport", false};
  WriteDay("one_zone.h5", true, {"PST", "America/Los_Angeles", "PDT"});
  testing::RunResult result = Run(continuous, {"-i", "@one_zone.h5", "-d", "@details.h5"});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(testing::DescriptionRecords(testing::OpenForReading(File("details.h5")), "/Log/Warning"),
            std::vector<std::string>{"Not all monitors had the same time zone specified."});
  WriteDay("two_zones.h5", true, {"America/Los_Angeles", "Europe/Berlin", "America/Los_Angeles"});
  result = Run(continuous, {"-i", "@two_zones.h5", "-d", "@details.h5"});
  EXPECT_EQ(result.status, 83) << result.standardError;
  const H5::H5File details = testing::OpenForReading(File("details.h5"));
  EXPECT_TRUE(testing::PathExists(details, "/Algorithms/Synchronization"));
  EXPECT_FALSE(testing::PathExists(details, "/Recording"));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
}

// A stored signal of a unit without the last row of its time stamps, or
// with another number of columns, ends both programs with the recording
// model's coded message naming the unit and both sizes, on the standard error
// and in the details file: PassiveDayReport with its code, ContinuousDayReport
// with 84 after the code's name. The stillness estimate, the first stage to
// read a signal, refuses the gyroscope; the accelerometer, which it does not
// read, is refused by the gait detection's requirement check.
TEST_F(DayReportStatus, ADamagedSignalEndsWithTheRecordingModelsMessage) {
  struct Case {
    std::string name;
    std::function<void(testing::RecordingUnit&)> damage;
    std::string reason;
  };
  const std::string foot = "Sensor location (Left Foot,SI-000300) does not have the size of ";
  const std::vector<Case> cases = {
      {"gyroscope one row short", [](testing::RecordingUnit& unit) { unit.gyroscope.shed_row(unit.samples - 1); },
       foot + "gyroscope data (7679,3) expected (>= 7680,3)."},
      {"gyroscope of two columns", [](testing::RecordingUnit& unit) { unit.gyroscope.shed_col(2); },
       foot + "gyroscope data (7680,2) expected (>= 7680,3)."},
      {"accelerometer one row short",
       [](testing::RecordingUnit& unit) { unit.accelerometer.shed_row(unit.samples - 1); },
       foot + "accelerometer data (7679,3) expected (>= 7680,3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Recording day = Day();
    c.damage(day.units[0]);
    testing::WriteRecording(File("damaged.h5"), day);
    for (const DayProgram& program : kDayPrograms) {
      SCOPED_TRACE(program.name);
      const testing::RunResult result =
          Run(program, {"-i", "@damaged.h5", program.passive ? "-z" : "-o", "@results.h5", "-d", "@details.h5"});
      EXPECT_EQ(result.status, program.passive ? static_cast<int>(INVALID_FILE) : 84) << result.standardError;
      const std::string headline =
          (program.passive ? "" : "Caught some unknown type of error: ") + Message(INVALID_FILE).name + "\n";
      EXPECT_EQ(result.standardError.rfind(headline, 0), 0u) << result.standardError;
      EXPECT_TRUE(testing::Contains(result.standardError, c.reason)) << result.standardError;
      EXPECT_FALSE(testing::Contains(result.standardError, "Logic Error")) << result.standardError;
      EXPECT_FALSE(testing::Contains(result.standardOutput, "logic error")) << result.standardOutput;
      const std::vector<std::string> messages = testing::MessageNames(File("details.h5"));
      EXPECT_NE(std::find(messages.begin(), messages.end(), "INVALID_FILE"), messages.end());
      EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
    }
  }
}

}  // namespace
}  // namespace qumo
