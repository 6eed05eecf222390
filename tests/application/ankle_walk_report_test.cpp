// The AnkleWalkReport program run as a child process: its exit statuses on
// command lines and recordings it must refuse, what a failed ankle analysis
// leaves in the files, and the bundled example's gait figures against the
// simulator's truth.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/recording_mutator.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::AttributeDouble;
using testing::DataSetDims;
using testing::DataSetDoubles;
using testing::ErrorNotes;
using testing::GroupMembers;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::RunResult;
using testing::StraightStrideMeans;
using testing::TruthMeans;

class AnkleWalkProgram : public testing::ApplicationRunTest {
 protected:
  RunResult RunProgram(const std::vector<std::string>& words) const {
    return ApplicationRunTest::RunProgram(testing::AnkleWalkReportProgram(), words);
  }

  // The scenario simulated at `rate` Hz with the sensors' noise.
  static testing::SimulatedRecording Simulated(const testing::Scenario& scenario, double rate = 128.0) {
    testing::SimulationSettings settings;
    settings.sampling.sampleRate = rate;
    settings.errors = testing::SensorNoise();
    return testing::Simulate(scenario, settings);
  }

  // Simulates the scenario at `rate` Hz and writes it as `name`.
  std::string WriteSimulated(const std::string& name, const testing::Scenario& scenario, double rate = 128.0) const {
    testing::WriteSimulation(Simulated(scenario, rate), File(name), File(name + ".truth"));
    return File(name);
  }
};

TEST_F(AnkleWalkProgram, CommandLinesRefusedOrAnsweredBeforeAnyFileIsTouched) {
  const std::vector<std::string> before = FolderEntries();
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::string console;
  };
  for (const Case& run :
       {Case{"no arguments", {}, 1, "Required argument missing: inputFile"},
        Case{"help", {"--help"}, 0, "--skipAnkleGait"}, Case{"version", {"--version"}, 0, "version: 0.1"},
        Case{"missing input",
             {"-i", "@missing.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"},
             INVALID_FILE,
             "Could not find the input file"}}) {
    SCOPED_TRACE(run.name);
    const RunResult result = RunProgram(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    EXPECT_NE((result.standardOutput + result.standardError).find(run.console), std::string::npos)
        << result.standardOutput << result.standardError;
    EXPECT_EQ(FolderEntries(), before);
  }
}

TEST_F(AnkleWalkProgram, TheInputIsNeverWrittenUnderAnotherName) {
  const std::string input = WriteSimulated("walk.h5", testing::NamedScenario("rotation", 1));
  fs::create_symlink(input, File("symbolic.h5"));
  fs::create_hard_link(input, File("hard.h5"));
  const std::string original = ReadWholeFile(input);
  ASSERT_FALSE(original.empty());
  for (const std::string flag : {"-o", "-d", "-l"}) {
    for (const std::string alias : {"walk.h5", "symbolic.h5", "hard.h5"}) {
      SCOPED_TRACE(flag + " " + alias);
      const RunResult result = RunProgram({"-i", "@walk.h5", flag, "@" + alias});
      EXPECT_EQ(result.status, INVALID_ARGUMENT) << result.standardError;
      EXPECT_EQ(ReadWholeFile(input), original);
    }
  }
}

// A failed ankle analysis is kept in both files and ends the run with its
// code; the sensor arrays the analysis asked for are copied all the same.
TEST_F(AnkleWalkProgram, AFailedAnkleAnalysisEndsTheRunWithItsCode) {
  testing::Scenario shortWalk = testing::NamedScenario("ankle-walk", 1);
  shortWalk.duration = 2.9;
  WriteSimulated("lumbar.h5", testing::NamedScenario("rotation", 1));
  const testing::SimulatedRecording still = Simulated(
      testing::StandingStillScenario(20.0, {testing::SensorSite::LeftAnkle, testing::SensorSite::RightAnkle}));
  testing::WriteSimulation(still, File("still.h5"), File("still.h5.truth"));
  // The left ankle's gyroscope one row short of its time stamps: a damaged
  // file, however far the run reads it.
  testing::Recording shortGyroscope = testing::ToRecording(still);
  shortGyroscope.units[0].gyroscope.shed_row(shortGyroscope.units[0].samples - 1);
  testing::WriteRecording(File("short_gyroscope.h5"), shortGyroscope);
  WriteSimulated("short.h5", shortWalk);
  WriteSimulated("slow.h5", testing::AnkleWalkToDamage(), 100.0);
  struct Case {
    std::string input;
    MessageCode code;
    // Occurrences in each file: the recording model's requirement check
    // records its refusals where it raises them, the analyser's own checks
    // leave that to their callers.
    double occurrences;
    std::string copiedArray;
  };
  // A freshly built recording model has validated no location yet, so the
  // ankle analysis asks for the two ankles only, and only their arrays can
  // be copied.
  for (const Case& run : {Case{"lumbar.h5", NEEDED_SENSOR_MISSING, 3.0, ""},
                          Case{"still.h5", INSUFFICIENT_STEPS_DETECTED, 3.0, "Left Ankle/accelerometers"},
                          Case{"short.h5", INSUFFICIENT_RECORDING_DURATION, 2.0, "Right Ankle/gyroscopes"},
                          Case{"short_gyroscope.h5", INVALID_FILE, 4.0, "Left Ankle/accelerometers"},
                          Case{"slow.h5", INVALID_SAMPLE_RATE, 3.0, ""}}) {
    SCOPED_TRACE(run.input);
    const RunResult result =
        RunProgram({"-i", "@" + run.input, "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log", "-L", "info"});
    EXPECT_EQ(result.status, static_cast<int>(run.code)) << result.standardError;
    EXPECT_NE(result.standardError.find("Caught QUMO Error: "), std::string::npos);

    const std::string name = Message(run.code).name;
    for (const std::string& file : {File("out.h5"), File("details.h5")}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(MessageCount(file, name), run.occurrences);
      EXPECT_EQ(ErrorNotes(file), std::vector<std::string>{"Application caught an QUMO exception."});
    }
    const H5::H5File details = OpenForReading(File("details.h5"));
    EXPECT_EQ(AttributeDouble(details, "/", "errorDuringProcessing"), 1.0);
    EXPECT_FALSE(details.attrExists("finishedProcessing"));
    if (!run.copiedArray.empty()) {
      EXPECT_TRUE(PathExists(details, "/Monitors/Locations/" + run.copiedArray));
    }
    EXPECT_FALSE(PathExists(details, "/Monitors/Locations/Lumbar Spine/accelerometers"));
    const std::string log = ReadWholeFile(File("run.log"));
    EXPECT_NE(log.find("Something went wrong with the gait analysis for ankles. Continuing on."), std::string::npos);
    EXPECT_NE(log.find("Entering qumo::monitors::MonitorSet::WriteSensorData()"), std::string::npos);
    EXPECT_EQ(log.find("Leaving qumo::AnkleWalkReport::Analyze()"), std::string::npos);
  }
}

// A walk of six strides per leg ends with 12 and the message's fixed text,
// "No steps detected for Left Ankle", although steps were found: the
// standard error adds, after the recommended action, the steps found on each
// leg and how many each needs (the numbers the details file holds), and the
// files keep the message as it was raised.
TEST_F(AnkleWalkProgram, AWalkTooShortForTheTemplatesGivesTheStepsFoundOnEachLeg) {
  testing::WalkingSettings walking;
  walking.seed = 1;
  walking.passes = 1;
  walking.stridesPerPass = 6;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  WriteSimulated("short_walk.h5", testing::AnkleWalkingScenario(walking));
  const RunResult result = RunProgram({"-i", "@short_walk.h5", "-d", "@details.h5"});
  ASSERT_EQ(result.status, static_cast<int>(INSUFFICIENT_STEPS_DETECTED)) << result.standardError;
  const std::string& text = result.standardError;
  EXPECT_TRUE(testing::Contains(text, "No steps detected for Left Ankle\n")) << text;

  std::smatch counts;
  ASSERT_TRUE(std::regex_search(text, counts,
                                std::regex("\nRecommended action: [^\n]*\nSteps found: ([0-9]+) on Left Ankle, "
                                           "([0-9]+) on Right Ankle; each ankle needs at least ([0-9]+) to learn its "
                                           "step template \\(a walk of at least \\3 strides of each leg\\)\\.\n")))
      << text;
  const H5::H5File details = OpenForReading(File("details.h5"));
  const std::string stage = "/Algorithms/AnkleTrack/03 Template Detection/";
  EXPECT_EQ(std::stod(counts[1]), AttributeDouble(details, stage + "Left Ankle", "nStepsFound"));
  EXPECT_EQ(std::stod(counts[2]), AttributeDouble(details, stage + "Right Ankle", "nStepsFound"));
  EXPECT_EQ(std::stod(counts[3]), AttributeDouble(details, stage + "Left Ankle", "nStepsNeeded"));
  EXPECT_FALSE(testing::Contains(
      testing::AttributeString(details, "/Messages/INSUFFICIENT_STEPS_DETECTED", "recommendedAction"), "Steps found"));
}

// The program's address space, limited for the runs of damaged recordings:
// far above what an ankle walk needs, far below what the damaged sizes ask.
constexpr long long kRunAddressSpace = 2LL << 30;

// Stored sizes rewritten in the header of an ankle unit's accelerometer and
// time stamps: every run ends with INVALID_FILE, refused before memory is
// asked for the size (the allocator's refusal would name the memory).
TEST_F(AnkleWalkProgram, DeclaredSizesEndAsInvalidFileBeforeMemoryIsAskedForThem) {
  testing::SimulationSettings settings;
  testing::WriteSimulation(testing::Simulate(testing::AnkleWalkToDamage(), settings), File("clean.h5"),
                           File("clean.h5.truth"), 4);
  const auto limited = [&](const std::string& input) {
    const std::vector<std::string> run{"-i", "@" + input, "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"};
    if (testing::SanitizedBuild()) {
      // The address sanitizer reserves terabytes of shadow address space, so no
      // address-space limit can hold it; its allocator reports any request past
      // its own limit instead, which fails the exit status checked below.
      return ApplicationRunTest::RunProgram(testing::AnkleWalkReportProgram(), run);
    }
    std::vector<std::string> arguments{"--as=" + std::to_string(kRunAddressSpace), testing::AnkleWalkReportProgram()};
    arguments.insert(arguments.end(), run.begin(), run.end());
    return ApplicationRunTest::RunProgram("/usr/bin/prlimit", arguments);
  };
  const RunResult clean = limited("clean.h5");
  ASSERT_EQ(clean.status, 0) << clean.standardError;

  std::vector<testing::Damage> damages;
  std::string unit;
  for (const testing::Damage& damage : testing::ListDamages(File("clean.h5"))) {
    const bool resized = damage.kind == testing::Damage::Kind::DataSetDeclaredRows ||
                         damage.kind == testing::Damage::Kind::DataSetDeclaredColumns;
    const std::size_t slash = damage.path.find('/', 1);
    if (unit.empty() && resized && slash != std::string::npos) {
      unit = damage.path.substr(0, slash);
    }
    if (resized && (damage.path == unit + "/Calibrated/Accelerometers" || damage.path == unit + "/Time")) {
      damages.push_back(damage);
    }
  }
  ASSERT_EQ(damages.size(), 8u) << unit;
  for (const testing::Damage& damage : damages) {
    SCOPED_TRACE(damage.Describe());
    testing::WriteDamagedCopy(File("clean.h5"), damage, File("damaged.h5"));
    const RunResult result = limited("damaged.h5");
    EXPECT_EQ(result.status, static_cast<int>(INVALID_FILE)) << result.standardError;
    // A size refused while the input is first opened ends the run before the
    // log file is set up: then the reason is on standard error only.
    const std::string log = ReadWholeFile(File("run.log")) + result.standardError;
    EXPECT_NE(log.find("the data set " + damage.path + " declares "), std::string::npos);
    EXPECT_EQ(log.find("does not fit in memory"), std::string::npos);
    EXPECT_EQ(log.find("its stored size was refused"), std::string::npos);
  }
}

// A unit's orientation that the ankle analysis does not use, with values that
// are not finite: the analysis completes, the arrays are copied as recorded,
// and the run ends 0.
TEST_F(AnkleWalkProgram, ANonFiniteSignalTheAnalysisDoesNotUseLeavesTheRunComplete) {
  const std::string clean = WriteSimulated("clean.h5", testing::AnkleWalkToDamage());
  std::vector<testing::Damage> damages;
  for (const testing::Damage& damage : testing::ListDamages(clean)) {
    if ((damage.kind == testing::Damage::Kind::SignalAllNaN ||
         damage.kind == testing::Damage::Kind::SignalInfinityInTheMiddle) &&
        damage.path.size() > 12 && damage.path.rfind("/Orientation") == damage.path.size() - 12) {
      damages.push_back(damage);
    }
  }
  ASSERT_FALSE(damages.empty());
  for (const testing::Damage& damage : damages) {
    SCOPED_TRACE(damage.Describe());
    testing::WriteDamagedCopy(clean, damage, File("damaged.h5"));
    const RunResult result = RunProgram({"-i", "@damaged.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"});
    EXPECT_EQ(result.status, 0) << result.standardError;
    const H5::H5File details = OpenForReading(File("details.h5"));
    EXPECT_EQ(AttributeDouble(details, "/", "finishedProcessing"), 1.0);
    EXPECT_FALSE(details.attrExists("errorDuringProcessing"));
    EXPECT_GT(DataSetDoubles(OpenForReading(File("out.h5")), "/Measures/Gait/Ankles/Stride Length/values").size(), 0u);
    bool copiedAsRecorded = false;
    for (const std::string ankle : {"Left Ankle", "Right Ankle"}) {
      const std::vector<double> copied = DataSetDoubles(details, "/Monitors/Locations/" + ankle + "/orientation");
      copiedAsRecorded = copiedAsRecorded ||
                         std::any_of(copied.begin(), copied.end(), [](double value) { return !std::isfinite(value); });
    }
    EXPECT_TRUE(copiedAsRecorded);
  }
}

TEST_F(AnkleWalkProgram, TheBundledExampleAgainstItsTruth) {
  const std::string example = QUMO_ANKLE_WALK_EXAMPLE;
  const RunResult result = RunProgram({"-i", example, "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");

  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_TRUE(output.attrExists("BuildVersion"));
  const std::string gait = "/Measures/Gait/Ankles/";
  const std::vector<hsize_t> dims = DataSetDims(output, gait + "Stride Length/values");
  ASSERT_EQ(dims.size(), 2u);
  EXPECT_GE(dims[0], 20u);
  EXPECT_EQ(dims[1], 2u);
  EXPECT_EQ(DataSetDoubles(output, gait + "Walk Distance/values").size(), 1u);

  const TruthMeans truth = StraightStrideMeans(testing::ReadGroundTruth(testing::TruthPathFor(example)));
  const double cadence = testing::Mean(DataSetDoubles(output, gait + "Step Cadence/values"));
  const double duration = testing::Mean(DataSetDoubles(output, gait + "Stride Duration/values"));
  const double length = testing::Mean(DataSetDoubles(output, gait + "Stride Length/values"));
  EXPECT_NEAR(cadence, truth.cadence, 0.03 * truth.cadence);
  EXPECT_NEAR(duration, truth.duration, 0.03 * truth.duration);
  EXPECT_NEAR(length, truth.length, 0.10 * truth.length);

  const H5::H5File details = OpenForReading(File("details.h5"));
  EXPECT_EQ(AttributeDouble(details, "/", "startedProcessing"), 1.0);
  EXPECT_EQ(AttributeDouble(details, "/", "finishedProcessing"), 1.0);
  EXPECT_FALSE(details.attrExists("errorDuringProcessing"));
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/AnkleTrack", "ankleTrackStartedProcessing"), 1.0);
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/AnkleTrack", "ankleTrackFinishedProcessing"), 1.0);
  const std::vector<std::string> stages = GroupMembers(details, "/Algorithms/AnkleTrack");
  for (const std::string stage : {"02", "03", "04", "14"}) {
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [&](const std::string& member) {
      return member.rfind(stage, 0) == 0;
    })) << stage;
  }
  EXPECT_TRUE(PathExists(details, "/Metrics/Gait/Ankles"));
  for (const std::string ankle : {"Left Ankle", "Right Ankle"}) {
    for (const std::string array : {"accelerometers", "gyroscopes", "orientation"}) {
      EXPECT_TRUE(PathExists(details, "/Monitors/Locations/" + ankle + "/" + array)) << ankle << " " << array;
    }
  }
}

// Each step's problems as the details file lists them: the steps of each
// side (nSteps) and how many steps carry each problem text.
struct ListedProblems {
  std::vector<int> steps;
  std::map<std::string, int> flagged;
};

// The details group that lists each step's problems.
constexpr char kStepProblemsGroup[] = "13 Step Problems";

ListedProblems ReadListedProblems(const std::string& detailsPath) {
  const H5::H5File details = OpenForReading(detailsPath);
  const std::string stage = std::string("/Algorithms/AnkleTrack/") + kStepProblemsGroup + "/";
  ListedProblems listed;
  for (const std::string side : {"Left Ankle", "Right Ankle"}) {
    listed.steps.push_back(static_cast<int>(AttributeDouble(details, stage + side, "nSteps")));
    if (!PathExists(details, stage + side + "/Steps")) {
      continue;
    }
    for (const std::string& step : GroupMembers(details, stage + side + "/Steps")) {
      const H5::Group group = details.openGroup(stage + side + "/Steps/" + step);
      for (int k = 0; k < group.getNumAttrs(); ++k) {
        const std::string name = group.openAttribute(static_cast<unsigned int>(k)).getName();
        ++listed.flagged[testing::AttributeString(details, stage + side + "/Steps/" + step, name)];
      }
    }
  }
  return listed;
}

// Sensors 0.06 m up shanks that move as real shanks do: the orientation
// tracker tilts, every step's integrated height change fails its check, and
// the walk gives no stride pair although its steps are found.
testing::Scenario WalkWithEveryStepFlagged() {
  testing::WalkingSettings walking;
  walking.seed = 1;
  walking.passes = 1;
  walking.stridesPerPass = 12;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  walking.physiologicalShank = true;
  return testing::AnkleWalkingScenario(walking);
}

// A walk without stride pairs completes with the walk distance alone, and one
// line on the standard error says why, with what the details file lists.
TEST_F(AnkleWalkProgram, AWalkWithoutStridePairsSaysWhichProblemsLeftItsStepsOut) {
  WriteSimulated("flagged.h5", WalkWithEveryStepFlagged());
  const RunResult result = RunProgram({"-i", "@flagged.h5", "-o", "@out.h5", "-d", "@details.h5"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_EQ(DataSetDoubles(output, "/Measures/Gait/Ankles/Walk Distance/values").size(), 1u);
  EXPECT_FALSE(PathExists(output, "/Measures/Gait/Ankles/Stride Length/values"));

  const ListedProblems listed = ReadListedProblems(File("details.h5"));
  ASSERT_FALSE(listed.flagged.empty());
  const std::string& line = result.standardError;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  const std::string lead =
      "No stride pair was found, so only the walk distance was written: " + std::to_string(listed.steps[0]) +
      " left and " + std::to_string(listed.steps[1]) + " right steps were found; steps left out by ";
  const std::string tail = ". The details file '" + File("details.h5") + "' lists each step's problems (group \"" +
                           kStepProblemsGroup + "\" under /Algorithms/AnkleTrack).\n";
  ASSERT_EQ(line.rfind(lead, 0), 0u) << line;
  ASSERT_GT(line.size(), lead.size() + tail.size()) << line;
  ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  // "text": count, "text": count, ...
  std::map<std::string, int> inLine;
  std::string list = line.substr(lead.size(), line.size() - lead.size() - tail.size());
  while (!list.empty()) {
    ASSERT_EQ(list[0], '"') << list;
    const std::size_t close = list.find("\": ", 1);
    ASSERT_NE(close, std::string::npos) << list;
    const std::size_t end = std::min(list.find(", \"", close), list.size());
    inLine[list.substr(1, close - 1)] = std::stoi(list.substr(close + 3, end - close - 3));
    list.erase(0, std::min(end + 2, list.size()));
  }
  EXPECT_EQ(inLine, listed.flagged) << line;

  // Without -d the same counts, and how to keep the list.
  const RunResult withoutDetails = RunProgram({"-i", "@flagged.h5", "-o", "@out.h5"});
  ASSERT_EQ(withoutDetails.status, 0) << withoutDetails.standardError;
  EXPECT_EQ(withoutDetails.standardError, line.substr(0, line.find(". The details file")) +
                                              ". A details file (-d) would list each step's problems.\n");
  // The README names the group as the details file has it.
  EXPECT_TRUE(testing::Contains(testing::Unwrapped(ReadWholeFile(QUMO_README)),
                                std::string("group `") + kStepProblemsGroup + "` under `/Algorithms/AnkleTrack`"));
}

// Values outside a metric's tolerances are written as NaN; the attributes
// describe what is written: the rows that hold a number and their extremes.
TEST_F(AnkleWalkProgram, TheAttributesDescribeTheWrittenValues) {
  const RunResult result = RunProgram({"-i", QUMO_ANKLE_WALK_EXAMPLE, "-o", "@out.h5"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  const std::string gait = "/Measures/Gait/Ankles/";
  bool someBlanked = false;
  for (const std::string& metric : GroupMembers(output, gait)) {
    SCOPED_TRACE(metric);
    const std::string path = gait + metric;
    if (!PathExists(output, path + "/values")) {
      EXPECT_EQ(AttributeDouble(output, path, "nValidValues"), 0.0);
      continue;
    }
    const std::vector<hsize_t> dims = DataSetDims(output, path + "/values");
    const std::vector<double> values = DataSetDoubles(output, path + "/values");
    const std::size_t columns = dims.size() == 2 ? dims[1] : 1;
    double rowsWithNumbers = 0.0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (std::size_t row = 0; row < dims[0]; ++row) {
      bool number = false;
      for (std::size_t column = 0; column < columns; ++column) {
        const double v = values[row * columns + column];
        if (!std::isnan(v)) {
          number = true;
          minimum = std::min(minimum, v);
          maximum = std::max(maximum, v);
        }
      }
      rowsWithNumbers += number ? 1.0 : 0.0;
    }
    someBlanked = someBlanked || rowsWithNumbers < dims[0];
    EXPECT_EQ(AttributeDouble(output, path, "nValidValues"), rowsWithNumbers);
    if (rowsWithNumbers > 0.0) {
      EXPECT_EQ(AttributeDouble(output, path, "valuesMin"), minimum);
      EXPECT_EQ(AttributeDouble(output, path, "valuesMax"), maximum);
    } else {
      EXPECT_TRUE(std::isnan(AttributeDouble(output, path, "valuesMin")));
    }
  }
  EXPECT_TRUE(someBlanked) << "the example blanks values of at least one metric";
}

}  // namespace
}  // namespace qumo
