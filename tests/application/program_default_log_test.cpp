// What each program's log holds at the default level (warn) after a run that
// passes its checks, by the files the run was given: the warnings of
// analyses that find no file of theirs to write to (the ankle analysis
// without an output file; each gait bout of a day, whose metrics are merged
// and written once at the end; the day's feet and turns without a results
// file; the turns without a details file) and the motion programs' line
// with the log level. With -l the lines go to the log, without it to the
// standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "writing_program_fixture.h"

namespace qumo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNoOutputFile =
    "WARNING : qumo::Algorithm::WriteHaldenOutput() had empty output filename. Doing nothing and just returning.";
const std::string kNoDetailsFile =
    "WARNING : qumo::Algorithm::WriteMetrics(const std::string &prefix) called with empty details file. Doing "
    "nothing and just returning.";
const std::string kLogLevel = "WARNING : Log Level = warn";

struct LogCase {
  // The files given, by option: the results (-o, or the day report's -z),
  // -d and -l.
  std::vector<std::string> files;
  // Each line without its time, with how often it comes; for the day
  // reports kNoOutputFile comes once more for each gait bout.
  std::map<std::string, int> lines;
};

struct ProgramLog {
  int status;
  std::vector<LogCase> cases;
};

// The lines of `text` without the time each starts with, counted.
std::map<std::string, int> CountedLines(const std::string& text) {
  std::map<std::string, int> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // "2026-01-31 12:00:00,123 WARNING : ...": the date, the time, then the level.
    const std::size_t time = line.find(' ');
    const std::size_t level = time == std::string::npos ? time : line.find(' ', time + 1);
    ++lines[level == std::string::npos ? line : line.substr(level + 1)];
  }
  return lines;
}

ProgramLog LogOf(const std::string& program) {
  const std::vector<std::string> all = {"results", "-d", "-l"};
  // Both day reports: two lines more without a results file (the feet's and
  // the turns' metrics), one more without -d (the turns' details).
  const ProgramLog day = {0,
                          {{all, {}},
                           {{"-d", "-l"}, {{kNoOutputFile, 2}}},
                           {{"-l"}, {{kNoOutputFile, 2}, {kNoDetailsFile, 1}}},
                           {{"-d"}, {{kNoOutputFile, 2}}}}};
  const std::map<std::string, ProgramLog> logs = {
      {"AnkleWalkReport",
       {0,
        {{all, {}},
         {{"-d", "-l"}, {{kNoOutputFile, 1}}},
         {{"-l"}, {{kNoOutputFile, 1}}},
         {{"-d"}, {{kNoOutputFile, 1}}}}}},
      {"SiteCheck", {0, {{all, {}}, {{"-l"}, {}}}}},
      {"PlanarMotionReport",
       {UNDEVELOPED_FUNCTIONALITY,
        {{all,
          {{kLogLevel, 1},
           {"ERROR : Message UNDEVELOPED_FUNCTIONALITY from qumo::PlanarROM::CalculatePlanarAngles() because The "
            "planar range-of-motion analysis is not part of this library.",
            1}}}}}},
      {"MotionRangeReport",
       {UNDEVELOPED_FUNCTIONALITY,
        {{all,
          {{kLogLevel, 1},
           {"ERROR : Message UNDEVELOPED_FUNCTIONALITY from qumo::rom::MotionRangeReportFile2() because The "
            "range-of-motion analysis is not part of this library.",
            1}}}}}},
      {"JointAngleReport", {0, {{all, {{kLogLevel, 1}}}, {{"results", "-l"}, {{kLogLevel, 1}}}}}},
      {"PassiveDayReport", day},
      {"ContinuousDayReport", day},
  };
  return logs.at(program);
}

class ProgramDefaultLog : public WritingProgramTest {
 protected:
  bool DayReport() const { return GetParam().name.find("DayReport") != std::string::npos; }

  // The ankle walk for AnkleWalkReport, three minutes of simulated daily
  // life with two walks for the day reports, a still lumbar sensor for the
  // others.
  void WriteInputOfRun() const {
    if (DayReport()) {
      SimulationSettings simulation;
      simulation.errors = DayNoise();
      GenerateRecording("daily-life-short", 1, simulation, File("in.h5"), File("truth.h5"));
    } else {
      WriteProgramInput();
    }
  }

  RunResult RunWith(const std::vector<std::string>& files) const {
    std::vector<std::string> words = {"-i", "@in.h5"};
    for (const std::string& file : files) {
      if (file == "results") {
        words.insert(words.end(), {GetParam().resultsOption, "@out.h5"});
      } else {
        words.insert(words.end(), {file, file == "-d" ? "@det.h5" : "@run.log"});
      }
    }
    words.insert(words.end(), GetParam().more.begin(), GetParam().more.end());
    return RunIt(words);
  }

  // The gait bouts the day reports analyse one after the other: the
  // potential bouts the feet's sensors show.
  int GaitBouts() const {
    if (!DayReport()) {
      return 0;
    }
    const RunResult reference = RunWith({"-d"});
    EXPECT_EQ(reference.status, 0) << reference.standardError;
    return static_cast<int>(
        AttributeDouble(OpenForReading(File("det.h5")), "/Algorithms/GaitWatch/Feet/Bouts", "nBoutsPotential"));
  }
};

TEST_P(ProgramDefaultLog, HoldsTheWarningsOfAnalysesWithoutTheirFiles) {
  WriteInputOfRun();
  const int bouts = GaitBouts();
  if (DayReport()) {
    EXPECT_GT(bouts, 0) << "the day shows no gait bout, whose lines the cases count";
  }
  const ProgramLog log = LogOf(GetParam().name);
  for (const LogCase& c : log.cases) {
    std::string given;
    for (const std::string& file : c.files) {
      given += " " + file;
    }
    SCOPED_TRACE(given);
    for (const std::string name : {"out.h5", "det.h5", "run.log"}) {
      fs::remove(File(name));
    }
    const RunResult result = RunWith(c.files);
    EXPECT_EQ(result.status, log.status) << result.standardError;
    std::map<std::string, int> expected = c.lines;
    if (bouts > 0) {
      expected[kNoOutputFile] += bouts;
    }
    const bool logFile = std::find(c.files.begin(), c.files.end(), "-l") != c.files.end();
    EXPECT_EQ(CountedLines(logFile ? ReadWholeFile(File("run.log")) : result.standardOutput), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramDefaultLog, ::testing::ValuesIn(WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo::testing
