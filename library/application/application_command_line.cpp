// The application object and its command line: the 26 options every test
// program shares. Parse errors, --help and --version are the parser's own
// business and end the process before any file is touched.
#include <tclap/CmdLine.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/command_line_rules.h"
#include "application/program_process.h"
#include "application/run/run_files.h"
#include "foundation/build_info.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// -i, -o, -d and -l: one file per recording. For a program that reads one
// recording the usage shows one value, not a list (several are still parsed,
// and refused by the run).
class FileListArg : public TCLAP::MultiArg<std::string> {
 public:
  FileListArg(bool oneValue, const std::string& flag, const std::string& name, const std::string& description,
              bool required)
      : TCLAP::MultiArg<std::string>(flag, name, description, required, kStringValueType), oneValue_(oneValue) {}
  std::string shortID(const std::string& value) const override {
    return oneValue_ ? Arg::shortID(_typeDesc) : TCLAP::MultiArg<std::string>::shortID(value);
  }
  std::string longID(const std::string& value) const override {
    return oneValue_ ? Arg::longID(_typeDesc) : TCLAP::MultiArg<std::string>::longID(value);
  }

 private:
  bool oneValue_;
};

// --help ends with the program's closing text (its exit statuses), and
// --version names the commit the program was built from beside the version.
class TestProgramOutput : public ProgramOutput {
 public:
  TestProgramOutput(std::string description, std::string closing)
      : ProgramOutput(std::move(description)), closing_(std::move(closing)) {}

  void usage(TCLAP::CmdLineInterface& commandLine) override {
    ProgramOutput::usage(commandLine);
    // One paragraph per line of the text, the lines after its first indented.
    for (std::size_t start = 0; start < closing_.size();) {
      const std::size_t end = std::min(closing_.find('\n', start), closing_.size());
      spacePrint(std::cout, closing_.substr(start, end - start), 75, 0, 3);
      start = end + 1;
    }
    if (!closing_.empty()) {
      std::cout << std::endl;
    }
  }

  void version(TCLAP::CmdLineInterface& commandLine) override {
    TCLAP::StdOutput::version(commandLine);
    std::cout << "Built from commit " << build::Identifier() << " on " << build::Date() << "." << std::endl;
  }

 private:
  std::string closing_;
};

// The description of an option, marked when the program does not read it.
std::string Described(const std::vector<std::string>& optionsRead, const std::string& option, const std::string& text) {
  const bool ignored =
      !optionsRead.empty() && std::find(optionsRead.begin(), optionsRead.end(), option) == optionsRead.end();
  return ignored ? text + " [Ignored by this program.]" : text;
}

// The options that name files.
struct FileOptions {
  explicit FileOptions(const std::vector<std::string>& read)
      : inputArg(!read.empty(), "i", "inputFile", "The source file to perform analysis on (required)", true),
        outputArg(!read.empty(), "o", "outputFile", Described(read, "o", "The file to write analysis results to"),
                  false),
        detailsArg(!read.empty(), "d", "detailsFile",
                   Described(read, "d", "The file to write detailed and intermediate analysis results to (optional)"),
                   false),
        logArg(!read.empty(), "l", "logFile",
               Described(read, "l", "Direct logging to a specified file (output to stdout by default)"), false),
        summaryArg(
            "U", "summaryFilename",
            Described(read, "U",
                      "The summary detailed file that includes analysis across all of the recordings (optional)."),
            false, "", kStringValueType),
        templateArg("t", "templateFile",
                    Described(read, "t", "A template file to load if the realtime algorithm is used"), false, "",
                    kStringValueType),
        configArg("c", "configFile",
                  Described(read, "c", "The file containing configuration parameters for the TUG algorithm."), false,
                  "", kStringValueType) {}

  // A program that reads every option takes several recordings.
  FileListArg inputArg;
  FileListArg outputArg;
  FileListArg detailsArg;
  FileListArg logArg;
  TCLAP::ValueArg<std::string> summaryArg;
  TCLAP::ValueArg<std::string> templateArg;
  TCLAP::ValueArg<std::string> configArg;
};

// The options that choose what is analysed and how.
struct AnalysisOptions {
  explicit AnalysisOptions(const std::vector<std::string>& read)
      : logLevelArg(
            "L", "logLevel",
            Described(read, "L", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\""),
            false, "warn", &logLevelRule),
        pose1Arg("p", "calibrationPose1", Described(read, "p", "Calibration pose 1"), false, "", kStringValueType),
        pose2Arg("q", "calibrationPose2", Described(read, "q", "Calibration pose 2"), false, "", kStringValueType),
        modelArg("m", "model",
                 Described(read, "m", "The model to use ('orientation' or 'UKF'). The default is 'orientation'."),
                 false, "orientation", kStringValueType),
        realtimeArg("r", "realtimeAnalysis",
                    Described(read, "r", "Include to use realtime algorithm (default is false)"), false),
        kinematicsArg("k", "kinematicsAnalysis",
                      Described(read, "k",
                                "Include to produce joint angle estimates for any joint with sensors on each "
                                "connected segment (default is false)"),
                      false),
        alternativeArg("a", "alternativeLocations", Described(read, "a", "Use old alternative sensor locations"),
                       false),
        calibrationArg("n", "doCalibration", Described(read, "n", "Do Calibration"), true),
        horizontalArg("z", "horizontal",
                      Described(read, "z", "Calculate metrics associated with head left/right rotation"), false),
        verticalArg("v", "vertical", Described(read, "v", "Calculate metrics associated with head up/down rotation"),
                    false),
        turnsArg("T", "turns", Described(read, "T", "Detect and remove portion of the trial where turns occur"), false),
        skipGaitArg("g", "skipGait", Described(read, "g", "Don't run gait analysis even when foot sensors are present"),
                    false),
        skipAnkleGaitArg("", "skipAnkleGait",
                         Described(read, "skipAnkleGait", "Don't run gait analysis with ankle sensors"), false) {}

  LogLevelRule logLevelRule;  // before the option that keeps a pointer to it
  TCLAP::ValueArg<std::string> logLevelArg;
  TCLAP::ValueArg<std::string> pose1Arg;
  TCLAP::ValueArg<std::string> pose2Arg;
  TCLAP::ValueArg<std::string> modelArg;
  TCLAP::SwitchArg realtimeArg;
  TCLAP::SwitchArg kinematicsArg;
  TCLAP::SwitchArg alternativeArg;
  TCLAP::SwitchArg calibrationArg;
  TCLAP::SwitchArg horizontalArg;
  TCLAP::SwitchArg verticalArg;
  TCLAP::SwitchArg turnsArg;
  TCLAP::SwitchArg skipGaitArg;
  TCLAP::SwitchArg skipAnkleGaitArg;
};

// The options that describe the subject, the trial and the sensors.
struct SubjectOptions {
  explicit SubjectOptions(const std::vector<std::string>& read)
      : cohortArg("", "Cohort",
                  Described(read, "Cohort", "Cohort this recording belongs to {NormalWalking, ImpairedWalking}"), false,
                  "NormalWalking", kStringValueType),
        sensorHeightArg(
            "", "SensorHeight",
            Described(read, "SensorHeight", "Height of the Lumbar Spine sensor for Lumbar Passive stride length (cm)"),
            false, 0.0, kDoubleValueType),
        startDelayArg("s", "startDelay",
                      Described(read, "s", "The start delay before the walking portion of the trial"), false, 0.0,
                      kDoubleValueType),
        endDelayArg("e", "endDelay", Described(read, "e", "The end delay after the walking portion of the trial"),
                    false, 0.0, kDoubleValueType),
        sensorLabelArg("S", "sensorLabel",
                       Described(read, "S",
                                 "A custom mapping of a sensor location to a sensor label (-S "
                                 "\"RIGHT_FOOT=R Foot\"). The default is no custom "
                                 "mapping(s)."),
                       false, &sensorLabelRule),
        sensorLocationArg("x", "sensorLocation",
                          Described(read, "x", "Option included for completeness with other apps. This is ignored."),
                          false, kStringValueType) {}

  SensorLabelRule sensorLabelRule;  // before the option that keeps a pointer to it
  TCLAP::ValueArg<std::string> cohortArg;
  TCLAP::ValueArg<double> sensorHeightArg;
  TCLAP::ValueArg<double> startDelayArg;
  TCLAP::ValueArg<double> endDelayArg;
  TCLAP::MultiArg<std::string> sensorLabelArg;
  TCLAP::MultiArg<std::string> sensorLocationArg;
};

// Adds the options so that the usage lists those the program reads first,
// then the rest, each in the order of `listed`. The parser lists the last
// one added first.
void AddInUsageOrder(TCLAP::CmdLine& commandLine, const std::vector<TCLAP::Arg*>& listed,
                     const std::vector<std::string>& optionsRead) {
  const auto isRead = [&optionsRead](const TCLAP::Arg* argument) {
    const std::string& flag = argument->getFlag();
    const std::string& option = flag.empty() ? argument->getName() : flag;
    return optionsRead.empty() || std::find(optionsRead.begin(), optionsRead.end(), option) != optionsRead.end();
  };
  std::vector<TCLAP::Arg*> ordered;
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(ordered), isRead);
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(ordered),
               [&](const TCLAP::Arg* argument) { return !isRead(argument); });
  for (auto argument = ordered.rbegin(); argument != ordered.rend(); ++argument) {
    commandLine.add(*argument);
  }
}

}  // namespace

Application::Application() = default;

Application::~Application() = default;

void Application::Analyze() { AssertCondition(false, "Application::Analyze()", UNKNOWN_ERROR); }

// Memory that runs out while the command line is read ends the process as a
// refused command line does, before any file is touched, but with the
// status of memory exhaustion.
void Application::SetInputArguments(int argc, char** argv) {
  BeforeTheRun([&] {
    arguments.assign(argv, argv + argc);
    ProcessCommandArguments();
  });
}

void Application::SetInputArguments(std::vector<std::string> argumentList) {
  BeforeTheRun([&] {
    arguments = std::move(argumentList);
    ProcessCommandArguments();
  });
}

void Application::ProcessCommandArguments() {
  // The parser keeps pointers to the arguments and does not own them; they are
  // destroyed before it, and its destructor does not touch them.
  TCLAP::CmdLine commandLine("", ' ', "0.1", true);
  TestProgramOutput output(commandLineDescription, commandLineClosing);
  commandLine.setOutput(&output);
  FileOptions files(optionsRead);
  AnalysisOptions analysis(optionsRead);
  SubjectOptions subject(optionsRead);
  // The order the usage lists the options in, those the program reads first.
  AddInUsageOrder(
      commandLine,
      {&files.inputArg,         &files.outputArg,          &files.detailsArg,        &files.logArg,
       &files.summaryArg,       &files.templateArg,        &files.configArg,         &analysis.logLevelArg,
       &analysis.pose1Arg,      &analysis.pose2Arg,        &analysis.modelArg,       &analysis.realtimeArg,
       &analysis.kinematicsArg, &analysis.alternativeArg,  &analysis.calibrationArg, &analysis.horizontalArg,
       &analysis.verticalArg,   &analysis.turnsArg,        &analysis.skipGaitArg,    &analysis.skipAnkleGaitArg,
       &subject.cohortArg,      &subject.sensorHeightArg,  &subject.startDelayArg,   &subject.endDelayArg,
       &subject.sensorLabelArg, &subject.sensorLocationArg},
      optionsRead);

  // The parser consumes the program name and may rewrite words in place
  // (combined switches); it gets a copy, and the stored words stay as given.
  std::vector<std::string> words = arguments;
  commandLine.parse(words);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());
  }

  inputFile = files.inputArg.getValue();
  outputFile = files.outputArg.getValue();
  detailsFile = files.detailsArg.getValue();
  logFile = files.logArg.getValue();
  summaryFilename = files.summaryArg.getValue();
  templateFile = files.templateArg.getValue();
  configFile = files.configArg.getValue();
  logLevel = analysis.logLevelArg.getValue();
  calibrationPose1 = analysis.pose1Arg.getValue();
  calibrationPose2 = analysis.pose2Arg.getValue();
  model = analysis.modelArg.getValue();
  startDelay = subject.startDelayArg.getValue();
  endDelay = subject.endDelayArg.getValue();
  realtimeAnalysis = analysis.realtimeArg.getValue();
  kinematicsAnalysis = analysis.kinematicsArg.getValue();
  alternativeLocations = analysis.alternativeArg.getValue();
  doCalibration = analysis.calibrationArg.getValue();
  horizontal = analysis.horizontalArg.getValue();
  vertical = analysis.verticalArg.getValue();
  turns = analysis.turnsArg.getValue();
  skipGait = analysis.skipGaitArg.getValue();
  skipAnkleGait = analysis.skipAnkleGaitArg.getValue();
  Cohort = subject.cohortArg.getValue();
  SensorHeight = subject.sensorHeightArg.getValue();
  sensorLabel = subject.sensorLabelArg.getValue();
  sensorLocation = subject.sensorLocationArg.getValue();
}

}  // namespace qumo
