// The day-report programs run as child processes (each build of the
// library): their statuses for the refused command lines and files, the
// processing stages, and the files a run leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/folder_events.h"
#include "support/hdf_read_back.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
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
  // A minute of both feet and the lumbar spine at rest (with their sensors'
  // noise), in these time zones
  // (the writer's when empty).
  void WriteDay(const std::string& name, bool lumbar = true, const std::vector<std::string>& zones = {}) const {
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
    testing::WriteRecording(File(name), recording);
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
    };
    std::vector<Case> cases = {
        {"no arguments", {}, 1},
        {"missing input", {"-i", "@missing.h5", "-d", "@new_details.h5", "-l", "@new.log"}, INVALID_FILE},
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
      if (!program.passive && expected == 84) {
        EXPECT_FALSE(result.standardError.empty());
      }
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

// The words of a text with every run of blanks and line ends as one blank:
// the help wraps its lines.
std::string Words(const std::string& text) {
  std::istringstream stream(text);
  std::string words;
  for (std::string word; stream >> word;) {
    words += (words.empty() ? "" : " ") + word;
  }
  return words;
}

// PassiveDayReport accepts -o and -m and uses neither: a line on the
// standard error for each one given names it and its path, and --help says
// it; the run and its status are as without them and neither file appears.
// ContinuousDayReport writes its -o and says nothing of it.
TEST_F(DayReportStatus, PassiveDayReportSaysItUsesNeitherOutputNorSummary) {
  WriteDay("day.h5");
  const DayProgram passive = kDayPrograms[0];
  const std::string outputLine = "-o '" + File("legacy.h5") +
                                 "' is accepted, and neither written nor read: the legacy layout has no writer. The "
                                 "metrics go to the file named with -z.";
  const std::string summaryLine = "-m '" + File("summary.h5") +
                                  "' is accepted, and neither written nor read: the tremor detector takes no summary "
                                  "file.";
  struct Case {
    bool output;
    bool summary;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.output ? "-o " : "") + (c.summary ? "-m" : ""));
    std::vector<std::string> words = {"-i", "@day.h5", "-z", "@results.h5"};
    if (c.output) words.insert(words.end(), {"-o", "@legacy.h5"});
    if (c.summary) words.insert(words.end(), {"-m", "@summary.h5"});
    const testing::RunResult result = Run(passive, words);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(testing::Contains(result.standardError, outputLine + "\n"), c.output) << result.standardError;
    EXPECT_EQ(testing::Contains(result.standardError, summaryLine + "\n"), c.summary) << result.standardError;
    EXPECT_TRUE(std::filesystem::exists(File("results.h5")));
    EXPECT_FALSE(std::filesystem::exists(File("legacy.h5")));
    EXPECT_FALSE(std::filesystem::exists(File("summary.h5")));
    std::filesystem::remove(File("results.h5"));
  }

  // A refused run calls nothing accepted: only the refusal is reported.
  const testing::RunResult refused = Run(passive, {"-i", "@missing.h5", "-z", "@results.h5", "-o", "@legacy.h5"});
  EXPECT_EQ(refused.status, INVALID_FILE) << refused.standardError;
  EXPECT_FALSE(testing::Contains(refused.standardError, "is accepted")) << refused.standardError;

  const testing::RunResult help = Run(passive, {"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string usage = Words(help.standardOutput);
  EXPECT_TRUE(testing::Contains(usage,
                                "The complete file path for the output data [Accepted, and neither written nor read by "
                                "this program: the legacy layout has no writer. The metrics go to the file named "
                                "with -z.]"))
      << help.standardOutput;
  EXPECT_TRUE(testing::Contains(usage,
                                "The complete file path for the subject's summary file [Accepted, and neither "
                                "written nor read by this program: the tremor detector takes no summary file.]"))
      << help.standardOutput;

  const DayProgram continuous = kDayPrograms[1];
  const testing::RunResult run = Run(continuous, {"-i", "@day.h5", "-o", "@results.h5"});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_FALSE(testing::Contains(run.standardError, "neither written nor read")) << run.standardError;
  EXPECT_TRUE(std::filesystem::exists(File("results.h5")));
  EXPECT_FALSE(testing::Contains(Words(Run(continuous, {"--help"}).standardOutput), "neither written nor read"));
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

}  // namespace
}  // namespace qumo
