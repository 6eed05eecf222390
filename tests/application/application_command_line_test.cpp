// The application's command line: every option's field and default, lists
// in order, the switch that defaults to true, and the parser's own exits for
// rejected command lines, help and version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "application/application.h"

namespace qumo {
namespace {

// What a command line with only "-i in.h5" parses to.
Application Defaults() {
  // These values come from parsing, not from the constructor: a new Application has an empty
  // logLevel and doCalibration false, as StartsEmpty checks. The arguments field stays empty here,
  // so each caller fills it with the words of its own command line before comparing.
  Application expected;
  expected.inputFile = {"in.h5"};
  expected.logLevel = "warn";
  expected.model = "orientation";
  expected.Cohort = "NormalWalking";
  // The one switch that is on unless it is given: -n or --doCalibration turns it to false, while
  // the other switches go from false to true.
  expected.doCalibration = true;
  return expected;
}

// Compares field by field, so that a failure names the option that differs. A new option needs a
// line here and, if its default is not the empty value, one in Defaults(); otherwise the parsing
// tests pass without looking at it.
void ExpectSameOptions(const Application& actual, const Application& expected) {
  EXPECT_EQ(actual.arguments, expected.arguments);
  // Compared with a fixed empty text instead of the expected object: no command line in these
  // tests may fill this field. The same holds for logFilePath below, even when -l is given.
  EXPECT_EQ(actual.commandLineDescription, "");
  EXPECT_EQ(actual.inputFile, expected.inputFile);
  EXPECT_EQ(actual.outputFile, expected.outputFile);
  EXPECT_EQ(actual.detailsFile, expected.detailsFile);
  EXPECT_EQ(actual.logFile, expected.logFile);
  EXPECT_EQ(actual.logFilePath, "");
  EXPECT_EQ(actual.calibrationPose1, expected.calibrationPose1);
  EXPECT_EQ(actual.calibrationPose2, expected.calibrationPose2);
  EXPECT_EQ(actual.summaryFilename, expected.summaryFilename);
  EXPECT_EQ(actual.templateFile, expected.templateFile);
  EXPECT_EQ(actual.configFile, expected.configFile);
  EXPECT_EQ(actual.logLevel, expected.logLevel);
  EXPECT_EQ(actual.model, expected.model);
  // Exact comparison of doubles is sound here because the numbers the cases use, such as 2.5,
  // -1.25 and 170, have exact binary forms. A case with a value like 0.1 works only if parser and
  // compiler round it alike.
  EXPECT_EQ(actual.startDelay, expected.startDelay);
  EXPECT_EQ(actual.endDelay, expected.endDelay);
  EXPECT_EQ(actual.realtimeAnalysis, expected.realtimeAnalysis);
  EXPECT_EQ(actual.kinematicsAnalysis, expected.kinematicsAnalysis);
  EXPECT_EQ(actual.alternativeLocations, expected.alternativeLocations);
  EXPECT_EQ(actual.doCalibration, expected.doCalibration);
  EXPECT_EQ(actual.horizontal, expected.horizontal);
  EXPECT_EQ(actual.vertical, expected.vertical);
  EXPECT_EQ(actual.turns, expected.turns);
  EXPECT_EQ(actual.skipGait, expected.skipGait);
  EXPECT_EQ(actual.skipAnkleGait, expected.skipAnkleGait);
  EXPECT_EQ(actual.Cohort, expected.Cohort);
  EXPECT_EQ(actual.SensorHeight, expected.SensorHeight);
  EXPECT_EQ(actual.sensorLabel, expected.sensorLabel);
  EXPECT_EQ(actual.sensorLocation, expected.sensorLocation);
  // One true operand fails the whole check, so the failure does not tell which of the five handles
  // was set.
  EXPECT_FALSE(actual.h5Input || actual.h5Output || actual.h5Details || actual.h5CalibrationPose1 ||
               actual.h5CalibrationPose2)
      << "parsing opens no file";
}

// The state before any parsing. It differs from Defaults() on purpose: the text options are empty
// and doCalibration is false until SetInputArguments has run.
TEST(ApplicationConstruction, StartsEmpty) {
  const Application application;
  EXPECT_TRUE(application.arguments.empty() && application.inputFile.empty() && application.outputFile.empty() &&
              application.detailsFile.empty() && application.logFile.empty() && application.sensorLabel.empty() &&
              application.sensorLocation.empty());
  // The joined text is empty only if each part is, so one comparison covers all ten strings. On a
  // failure it prints the leftover text, but not the field it came from.
  EXPECT_EQ(application.logLevel + application.model + application.Cohort + application.calibrationPose1 +
                application.calibrationPose2 + application.summaryFilename + application.templateFile +
                application.configFile + application.logFilePath + application.commandLineDescription,
            "");
  EXPECT_EQ(application.startDelay, 0.0);
  EXPECT_EQ(application.endDelay, 0.0);
  EXPECT_EQ(application.SensorHeight, 0.0);
  EXPECT_FALSE(application.realtimeAnalysis || application.kinematicsAnalysis || application.alternativeLocations ||
               application.doCalibration || application.horizontal || application.vertical || application.turns ||
               application.skipGait || application.skipAnkleGait);
  EXPECT_FALSE(application.h5Input || application.h5Output || application.h5Details || application.h5CalibrationPose1 ||
               application.h5CalibrationPose2);
}

// One command line and the way its result differs from Defaults(). A case states only the fields
// it changes, and the rest are still checked against their defaults.
struct ParseCase {
  // Becomes the last part of the test's name, so it must be unique within the list and hold only
  // letters, digits or underscores.
  std::string name;
  // The words after the program name.
  std::vector<std::string> words;
  // Edits an object that already holds the defaults and the expected arguments. An empty function
  // therefore means that nothing but the input file was given.
  std::function<void(Application&)> expect;
};

class ApplicationParsing : public ::testing::TestWithParam<ParseCase> {};

// Builds the expected object independently of the parser, from Defaults() and the case's edits,
// then compares every listed field. This catches an option that is stored in the wrong field as
// well as one that is lost.
TEST_P(ApplicationParsing, StoresEveryField) {
  const ParseCase& parseCase = GetParam();
  std::vector<std::string> commandLine = {"AnyTest"};
  commandLine.insert(commandLine.end(), parseCase.words.begin(), parseCase.words.end());

  Application application;
  application.SetInputArguments(commandLine);

  Application expected = Defaults();
  expected.arguments = parseCase.words;  // the program name is consumed
  // Runs after the defaults and the arguments are in place, so that a case's edits win over both.
  parseCase.expect(expected);
  ExpectSameOptions(application, expected);
}

// The fields of the command lines that give every value option once.
void EveryValue(Application& e) {
  // Shared by the short and the long spelling of the same options, which must give equal results.
  // It sets no switch, so doCalibration keeps its default of true unless the case changes it.
  e.outputFile = {"out.h5"};
  e.detailsFile = {"details.h5"};
  e.logFile = {"run.log"};
  e.summaryFilename = "summary.h5";
  e.templateFile = "template.h5";
  e.configFile = "tug.cfg";
  e.logLevel = "debug";
  e.calibrationPose1 = "pose1.h5";
  e.calibrationPose2 = "pose2.h5";
  e.model = "UKF";
  e.Cohort = "ImpairedWalking";
  e.SensorHeight = 170.0;
  e.startDelay = 2.5;
  // The word "-1.25" begins with a dash but must be read as the value of -e, not as another
  // option.
  e.endDelay = -1.25;
  // The label contains a blank and arrives as a single word; it must be stored whole, with its
  // code and equal sign, not split.
  e.sensorLabel = {"RIGHT_FOOT=R Foot"};
  e.sensorLocation = {"LUMBAR"};
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ApplicationParsing,
    ::testing::Values(
        ParseCase{"OnlyInput", {"-i", "in.h5"}, [](Application&) {}},
        ParseCase{"LongInputName", {"--inputFile", "in.h5"}, [](Application&) {}},
        ParseCase{"EveryValueOption",
                  {"-i",
                   "in.h5",
                   "-o",
                   "out.h5",
                   "-d",
                   "details.h5",
                   "-l",
                   "run.log",
                   "-U",
                   "summary.h5",
                   "-t",
                   "template.h5",
                   "-c",
                   "tug.cfg",
                   "-L",
                   "debug",
                   "-p",
                   "pose1.h5",
                   "-q",
                   "pose2.h5",
                   "-m",
                   "UKF",
                   "--Cohort",
                   "ImpairedWalking",
                   "--SensorHeight",
                   "170",
                   "-s",
                   "2.5",
                   "-e",
                   "-1.25",
                   "-S",
                   "RIGHT_FOOT=R Foot",
                   "-x",
                   "LUMBAR"},
                  EveryValue},
        ParseCase{"EveryLongName",
                  {"--inputFile",
                   "in.h5",
                   "--outputFile",
                   "out.h5",
                   "--detailsFile",
                   "details.h5",
                   "--logFile",
                   "run.log",
                   "--summaryFilename",
                   "summary.h5",
                   "--templateFile",
                   "template.h5",
                   "--configFile",
                   "tug.cfg",
                   "--logLevel",
                   "debug",
                   "--calibrationPose1",
                   "pose1.h5",
                   "--calibrationPose2",
                   "pose2.h5",
                   "--model",
                   "UKF",
                   "--Cohort",
                   "ImpairedWalking",
                   "--SensorHeight",
                   "170",
                   "--startDelay",
                   "2.5",
                   "--endDelay",
                   "-1.25",
                   "--sensorLabel",
                   "RIGHT_FOOT=R Foot",
                   "--sensorLocation",
                   "LUMBAR",
                   "--realtimeAnalysis",
                   "--kinematicsAnalysis",
                   "--alternativeLocations",
                   "--doCalibration",
                   "--horizontal",
                   "--vertical",
                   "--turns",
                   "--skipGait",
                   "--skipAnkleGait"},
                  [](Application& e) {
                    // The values come first and the switches are added on top, since this command
                    // line gives both.
                    EveryValue(e);
                    e.realtimeAnalysis = e.kinematicsAnalysis = e.alternativeLocations = true;
                    e.horizontal = e.vertical = e.turns = e.skipGait = e.skipAnkleGait = true;
                    // Naming the switch turns calibration off, although its long name reads like a
                    // request for it.
                    e.doCalibration = false;
                  }},
        ParseCase{"EverySwitchShort",
                  {"-i", "in.h5", "-r", "-k", "-a", "-n", "-z", "-v", "-T", "-g"},
                  [](Application& e) {
                    // The short switches set the same fields as the long ones, except
                    // skipAnkleGait: this command line has no word for it, so it must stay false.
                    e.realtimeAnalysis = e.kinematicsAnalysis = e.alternativeLocations = true;
                    e.horizontal = e.vertical = e.turns = e.skipGait = true;
                    e.doCalibration = false;
                  }},
        ParseCase{"CalibrationSwitchOnly", {"-n", "-i", "in.h5"}, [](Application& e) { e.doCalibration = false; }},
        ParseCase{"CombinedSwitches",
                  {"-i", "in.h5", "-kn"},
                  [](Application& e) {
                    // "-kn" is one word that must act as "-k -n": k turns the kinematics analysis
                    // on and n turns calibration off. The arguments field still holds the word
                    // undivided.
                    e.kinematicsAnalysis = true;
                    e.doCalibration = false;
                  }},
        ParseCase{"ListsKeepTheirOrder",
                  {"-i", "a.h5",       "-S", "LUMBAR=x",   "-x", "RIGHT_WRIST", "-i", "b.h5",
                   "-S", "STERNUM+=y", "-x", "LEFT_WRIST", "-o", "o1.h5",       "-o", "o2.h5",
                   "-d", "d1.h5",      "-d", "d2.h5",      "-l", "l1",          "-l", "l2"},
                  [](Application& e) {
                    // The repeated options are interleaved on the command line, yet each list
                    // collects only its own values, in the order given: "a.h5" before "b.h5", with
                    // the labels and locations between them going elsewhere.
                    e.inputFile = {"a.h5", "b.h5"};
                    e.sensorLabel = {"LUMBAR=x", "STERNUM+=y"};
                    e.sensorLocation = {"RIGHT_WRIST", "LEFT_WRIST"};
                    e.outputFile = {"o1.h5", "o2.h5"};
                    e.detailsFile = {"d1.h5", "d2.h5"};
                    e.logFile = {"l1", "l2"};
                  }},
        ParseCase{"SensorHeightAndDelaysAsNumbers",
                  {"--SensorHeight", "170", "-i", "in.h5", "-s", "1e1", "-e", "0.5"},
                  [](Application& e) {
                    e.SensorHeight = 170.0;
                    // "1e1" is scientific notation, 1 times 10 to the power 1, so the delay is 10.
                    // Reading only the leading digits would give 1.
                    e.startDelay = 10.0;
                    e.endDelay = 0.5;
                  }}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The second call gives just an input, so the output file, both switches, the delay of 3 and the
// label from the first call must fall back to their defaults. The input list must hold "b.h5"
// alone, not "a.h5" followed by "b.h5".
TEST(ApplicationParsingAgain, EveryCallOverwritesEveryField) {
  Application application;
  application.SetInputArguments({"AnyTest", "-i", "a.h5", "-o", "o.h5", "-k", "-n", "-s", "3", "-S", "LUMBAR=x"});
  application.SetInputArguments({"AnyTest", "-i", "b.h5"});
  Application expected = Defaults();
  expected.inputFile = {"b.h5"};
  expected.arguments = {"-i", "b.h5"};
  ExpectSameOptions(application, expected);
}

// Covers the overload that takes a count and an array, as main receives them; the other tests here
// pass a vector of strings.
TEST(ApplicationParsingArgv, StoresEveryWordAndParsesThem) {
  const char* words[] = {"AnkleWalkReport", "-i", "walk.h5", "-x", "LEFT_ANKLE", "-k"};
  Application application;
  // The count is 6 because it includes the program name, and it must follow the array when words
  // are added, as no null pointer ends this one. The cast is needed because string literals are
  // const and the parameter is not.
  application.SetInputArguments(6, const_cast<char**>(words));
  Application expected = Defaults();
  expected.inputFile = {"walk.h5"};
  expected.sensorLocation = {"LEFT_ANKLE"};
  expected.kinematicsAnalysis = true;
  // Five words remain of the six, as the program name is left out here too.
  expected.arguments = {"-i", "walk.h5", "-x", "LEFT_ANKLE", "-k"};
  ExpectSameOptions(application, expected);
}

// The parser remembers "--" process-wide for the rest of the process, so
// this one runs in a child process of its own.
TEST(ApplicationParsingEndMarker, WordsAfterItAreNotOptions) {
  // The child reports through its exit status: 3 if the words after the marker were left alone, 2
  // if one was parsed. Both differ from the parser's own 0 and 1, so an exit inside
  // SetInputArguments cannot pass for a result.
  EXPECT_EXIT(
      {
        Application application;
        application.SetInputArguments({"AnyTest", "-i", "in.h5", "--", "-k", "-o", "out.h5"});
        const bool parsedAfterMarker = application.kinematicsAnalysis || !application.outputFile.empty();
        std::exit(parsedAfterMarker ? 2 : 3);
      },
      ::testing::ExitedWithCode(3), "");
}

// A command line on which SetInputArguments does not return. Here commandLine includes the program
// name, unlike the words of ParseCase, so that a case can consist of the name alone.
struct ExitCase {
  std::string name;
  std::vector<std::string> commandLine;
  // 1 for a refused command line, 0 for help and version.
  int status;
  // Matched against the standard error, to which the standard output is
  // joined in these cases.
  std::string output;
};

// One line naming the option and what it accepts.
const char kLogLevelRefusal[] =
    "^AnyTest: refused command line: -L \\(--logLevel\\): Value '[^']*' does not meet constraint: one of debug, "
    "info, warn, error \\(see AnyTest --help\\)\n$";
// A regular expression, hence the escaped parentheses and plus sign. The quoted part accepts any
// value without a single quote, so one pattern serves all the label cases, and ".*" skips the
// codes between the first and LEFT_ANKLE.
const char kSensorLabelRefusal[] =
    "^AnyTest: refused command line: -S \\(--sensorLabel\\): Value '[^']*' does not meet constraint: CODE=Label or "
    "CODE\\+=Label, with CODE one of RIGHT_FOOT, .*LEFT_ANKLE .*\n$";

class ApplicationParserExit : public ::testing::TestWithParam<ExitCase> {};

// Each case runs in a child process, since the parser ends the process it runs in. If
// SetInputArguments returned instead, the child would not exit with the expected status and the
// test would fail.
TEST_P(ApplicationParserExit, EndsTheProcess) {
  const ExitCase& exitCase = GetParam();
  // EXPECT_EXIT matches only the standard error. The redirection must therefore come before the
  // parsing, and as it happens in the child, the test program's own standard output is untouched.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Application application;
        application.SetInputArguments(exitCase.commandLine);
      },
      ::testing::ExitedWithCode(exitCase.status), exitCase.output);
}

// The expected texts are regular expressions too: the dot of "0\\.1" is escaped, and " +" allows
// one or more blanks before "version". Some pairs differ in one detail only, such as "LUMBAR"
// without an equal sign and "LUMBAR=Back=Waist" with two; both are refused with the same message.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ApplicationParserExit,
    ::testing::Values(
        ExitCase{"OnlyTheProgramName", {"AnyTest"}, 1, "Required argument missing: inputFile"},
        ExitCase{"NoInput", {"AnyTest", "-o", "out.h5"}, 1, "Required argument missing: inputFile"},
        ExitCase{"UnknownOption", {"AnyTest", "-i", "in.h5", "-Q", "x"}, 1, "Couldn't find match for argument"},
        ExitCase{"ValueGivenTwice", {"AnyTest", "-i", "in.h5", "-s", "2.5", "-s", "3"}, 1, "already set"},
        ExitCase{"SwitchGivenTwice", {"AnyTest", "-i", "in.h5", "-k", "-k"}, 1, "already set"},
        ExitCase{"NotANumber", {"AnyTest", "-i", "in.h5", "-s", "abc"}, 1, "abc"},
        ExitCase{"MissingValue", {"AnyTest", "-i", "in.h5", "-o"}, 1, "Missing a value"},
        ExitCase{"LogLevelWarning", {"AnyTest", "-i", "in.h5", "-L", "warning"}, 1, kLogLevelRefusal},
        ExitCase{"LogLevelInCapitals", {"AnyTest", "-i", "in.h5", "-L", "DEBUG"}, 1, kLogLevelRefusal},
        ExitCase{"LogLevelVerbose", {"AnyTest", "-i", "in.h5", "-L", "verbose"}, 1, kLogLevelRefusal},
        ExitCase{"LogLevelEmpty", {"AnyTest", "-i", "in.h5", "-L", ""}, 1, kLogLevelRefusal},
        ExitCase{"SensorLabelUnknownCode", {"AnyTest", "-i", "in.h5", "-S", "FOO=bar"}, 1, kSensorLabelRefusal},
        ExitCase{"SensorLabelCodeInLowerCase",
                 {"AnyTest", "-i", "in.h5", "-S", "left_ankle=L Shank"},
                 1,
                 kSensorLabelRefusal},
        ExitCase{"SensorLabelBlanksAroundEqualSign",
                 {"AnyTest", "-i", "in.h5", "-S", "LEFT_ANKLE = L Shank"},
                 1,
                 kSensorLabelRefusal},
        ExitCase{"SensorLabelWithoutEqualSign", {"AnyTest", "-i", "in.h5", "-S", "LUMBAR"}, 1, kSensorLabelRefusal},
        ExitCase{"SensorLabelWithTwoEqualSigns",
                 {"AnyTest", "-i", "in.h5", "-S", "LUMBAR=Back=Waist"},
                 1,
                 kSensorLabelRefusal},
        ExitCase{"SensorLabelBlank", {"AnyTest", "-i", "in.h5", "-S", "LUMBAR+= "}, 1, kSensorLabelRefusal},
        ExitCase{"Help", {"AnyTest", "--help"}, 0, "--SensorHeight <double>"},
        ExitCase{"ShortHelp", {"AnyTest", "-h"}, 0, "-i <string>"},
        ExitCase{"Version", {"AnyTest", "--version"}, 0, "AnyTest +version: 0\\.1"},
        ExitCase{"VersionWithOtherOptions", {"AnyTest", "-i", "in.h5", "--version"}, 0, "version: 0\\.1"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
