// The application object and its command line: the 26 options every test
// program shares. Parse errors, --help and --version are the parser's own
// business and end the process before any file is touched.
#include <tclap/CmdLine.h>

#include <algorithm>
#include <iostream>

#include "application/application.h"
#include "application/command_line_rules.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// -i of a program that reads one recording: the usage does not offer to take
// several (several are still parsed, and refused by the run).
class OneInputArg : public TCLAP::MultiArg<std::string> {
 public:
  using TCLAP::MultiArg<std::string>::MultiArg;
  std::string shortID(const std::string&) const override { return Arg::shortID(_typeDesc); }
  std::string longID(const std::string&) const override { return Arg::longID(_typeDesc); }
};

}  // namespace

Application::Application() = default;

Application::~Application() = default;

void Application::Analyze() { AssertCondition(false, "Application::Analyze()", UNKNOWN_ERROR); }

void Application::SetInputArguments(int argc, char** argv) {
  arguments.assign(argv, argv + argc);
  ProcessCommandArguments();
}

void Application::SetInputArguments(std::vector<std::string> argumentList) {
  arguments = std::move(argumentList);
  ProcessCommandArguments();
}

void Application::ProcessCommandArguments() {
  const std::string kString = "string";
  const std::string kDouble = "double";

  // The parser keeps pointers to the arguments and does not own them; they are
  // destroyed before it, and its destructor does not touch them.
  TCLAP::CmdLine commandLine("", ' ', "0.1", true);
  ProgramOutput output(commandLineDescription);
  commandLine.setOutput(&output);
  // The description of an option, marked when the program does not read it.
  const auto described = [this](const std::string& option, const std::string& text) {
    const bool ignored =
        !optionsRead.empty() && std::find(optionsRead.begin(), optionsRead.end(), option) == optionsRead.end();
    return ignored ? text + " [Ignored by this program.]" : text;
  };
  LogLevelRule logLevelRule;
  SensorLabelRule sensorLabelRule;

  TCLAP::MultiArg<std::string> severalInputsArg("i", "inputFile", "The source file to perform analysis on (required)",
                                                true, kString);
  OneInputArg oneInputArg("i", "inputFile", "The source file to perform analysis on (required)", true, kString);
  TCLAP::MultiArg<std::string>& inputArg = optionsRead.empty() ? severalInputsArg : oneInputArg;
  TCLAP::MultiArg<std::string> outputArg("o", "outputFile", described("o", "The file to write analysis results to"),
                                         false, kString);
  TCLAP::MultiArg<std::string> detailsArg(
      "d", "detailsFile", described("d", "The file to write detailed and intermediate analysis results to (optional)"),
      false, kString);
  TCLAP::MultiArg<std::string> logArg(
      "l", "logFile", described("l", "Direct logging to a specified file (output to stdout by default)"), false,
      kString);
  TCLAP::ValueArg<std::string> summaryArg(
      "U", "summaryFilename",
      described("U", "The summary detailed file that includes analysis across all of the recordings (optional)."),
      false, "", kString);
  TCLAP::ValueArg<std::string> templateArg("t", "templateFile",
                                           described("t", "A template file to load if the realtime algorithm is used"),
                                           false, "", kString);
  TCLAP::ValueArg<std::string> configArg(
      "c", "configFile", described("c", "The file containing configuration parameters for the TUG algorithm."), false,
      "", kString);
  TCLAP::ValueArg<std::string> logLevelArg(
      "L", "logLevel",
      described("L", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\""), false,
      "warn", &logLevelRule);
  TCLAP::ValueArg<std::string> pose1Arg("p", "calibrationPose1", described("p", "Calibration pose 1"), false, "",
                                        kString);
  TCLAP::ValueArg<std::string> pose2Arg("q", "calibrationPose2", described("q", "Calibration pose 2"), false, "",
                                        kString);
  TCLAP::ValueArg<std::string> modelArg(
      "m", "model", described("m", "The model to use ('orientation' or 'UKF'). The default is 'orientation'."), false,
      "orientation", kString);
  TCLAP::SwitchArg realtimeArg("r", "realtimeAnalysis",
                               described("r", "Include to use realtime algorithm (default is false)"), false);
  TCLAP::SwitchArg kinematicsArg(
      "k", "kinematicsAnalysis",
      described("k",
                "Include to produce joint angle estimates for any joint with sensors on each "
                "connected segment (default is false)"),
      false);
  TCLAP::SwitchArg alternativeArg("a", "alternativeLocations", described("a", "Use old alternative sensor locations"),
                                  false);
  TCLAP::SwitchArg calibrationArg("n", "doCalibration", described("n", "Do Calibration"), true);
  TCLAP::SwitchArg horizontalArg("z", "horizontal",
                                 described("z", "Calculate metrics associated with head left/right rotation"), false);
  TCLAP::SwitchArg verticalArg("v", "vertical",
                               described("v", "Calculate metrics associated with head up/down rotation"), false);
  TCLAP::SwitchArg turnsArg("T", "turns", described("T", "Detect and remove portion of the trial where turns occur"),
                            false);
  TCLAP::SwitchArg skipGaitArg("g", "skipGait",
                               described("g", "Don't run gait analysis even when foot sensors are present"), false);
  TCLAP::SwitchArg skipAnkleGaitArg("", "skipAnkleGait",
                                    described("skipAnkleGait", "Don't run gait analysis with ankle sensors"), false);
  TCLAP::ValueArg<std::string> cohortArg(
      "", "Cohort", described("Cohort", "Cohort this recording belongs to {NormalWalking, ImpairedWalking}"), false,
      "NormalWalking", kString);
  TCLAP::ValueArg<double> sensorHeightArg(
      "", "SensorHeight",
      described("SensorHeight", "Height of the Lumbar Spine sensor for Lumbar Passive stride length (cm)"), false, 0.0,
      kDouble);
  TCLAP::ValueArg<double> startDelayArg("s", "startDelay",
                                        described("s", "The start delay before the walking portion of the trial"),
                                        false, 0.0, kDouble);
  TCLAP::ValueArg<double> endDelayArg(
      "e", "endDelay", described("e", "The end delay after the walking portion of the trial"), false, 0.0, kDouble);
  TCLAP::MultiArg<std::string> sensorLabelArg("S", "sensorLabel",
                                              described("S",
                                                        "A custom mapping of a sensor location to a sensor label (-S "
                                                        "\"RIGHT_FOOT=R Foot\"). The default is no custom "
                                                        "mapping(s)."),
                                              false, &sensorLabelRule);
  TCLAP::MultiArg<std::string> sensorLocationArg(
      "x", "sensorLocation", described("x", "Option included for completeness with other apps. This is ignored."),
      false, kString);

  // The usage output lists the options in this order.
  for (TCLAP::Arg* argument : std::initializer_list<TCLAP::Arg*>{
           &inputArg,       &outputArg,        &detailsArg,     &logArg,          &summaryArg,    &templateArg,
           &configArg,      &logLevelArg,      &pose1Arg,       &pose2Arg,        &modelArg,      &realtimeArg,
           &kinematicsArg,  &alternativeArg,   &calibrationArg, &horizontalArg,   &verticalArg,   &turnsArg,
           &skipGaitArg,    &skipAnkleGaitArg, &cohortArg,      &sensorHeightArg, &startDelayArg, &endDelayArg,
           &sensorLabelArg, &sensorLocationArg}) {
    commandLine.add(argument);
  }

  // The parser consumes the program name and may rewrite words in place
  // (combined switches); it gets a copy, and the stored words stay as given.
  std::vector<std::string> words = arguments;
  commandLine.parse(words);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());
  }

  inputFile = inputArg.getValue();
  outputFile = outputArg.getValue();
  detailsFile = detailsArg.getValue();
  logFile = logArg.getValue();
  summaryFilename = summaryArg.getValue();
  templateFile = templateArg.getValue();
  configFile = configArg.getValue();
  logLevel = logLevelArg.getValue();
  calibrationPose1 = pose1Arg.getValue();
  calibrationPose2 = pose2Arg.getValue();
  model = modelArg.getValue();
  startDelay = startDelayArg.getValue();
  endDelay = endDelayArg.getValue();
  realtimeAnalysis = realtimeArg.getValue();
  kinematicsAnalysis = kinematicsArg.getValue();
  alternativeLocations = alternativeArg.getValue();
  doCalibration = calibrationArg.getValue();
  horizontal = horizontalArg.getValue();
  vertical = verticalArg.getValue();
  turns = turnsArg.getValue();
  skipGait = skipGaitArg.getValue();
  skipAnkleGait = skipAnkleGaitArg.getValue();
  Cohort = cohortArg.getValue();
  SensorHeight = sensorHeightArg.getValue();
  sensorLabel = sensorLabelArg.getValue();
  sensorLocation = sensorLocationArg.getValue();
}

}  // namespace qumo
