#include "application/motion_command_line.h"

namespace qumo {
namespace {

constexpr char kString[] = "string";
constexpr char kDouble[] = "double";

}  // namespace

MotionCommandLine::MotionCommandLine(const std::string& description, const std::string& version,
                                     const MotionOptionTexts& texts)
    : output_(""),
      commandLine(description, ' ', version, true),
      input("i", "inputFile", texts.input, true, "", kString),
      output("o", "outputFile", texts.output, true, "", kString),
      details("d", texts.detailsName, texts.details, false, "", kString),
      startDelay("s", "startDelay", "The start delay before the walking portion of the trial", false, 0.0, kDouble),
      endDelay("e", "endDelay", "The end delay after the walking portion of the trial", false, 0.0, kDouble),
      logFile("l", "logFile", "Direct logging to a specified file (output to stdout by default)", false, "", kString),
      logLevel("L", "logLevel", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\"",
               false, "warn", &logLevelRule_),
      sensorLabel("S", "sensorLabel", texts.sensorLabel, false, &sensorLabelRule_),
      configuration("c", "configFile", texts.configuration, false, "", kString) {
  commandLine.setOutput(&output_);
}

void MotionCommandLine::Parse(int argc, char** argv, std::initializer_list<TCLAP::Arg*> order) {
  for (TCLAP::Arg* argument : order) {
    commandLine.add(argument);
  }
  commandLine.parse(argc, argv);
}

MotionProgramFiles MotionCommandLine::Files() const {
  MotionProgramFiles files;
  files.input = input.getValue();
  files.output = output.getValue();
  files.details = details.getValue();
  files.log = logFile.getValue();
  files.logLevel = logLevel.getValue();
  files.configuration = configuration.getValue();
  files.sensorLabels = sensorLabel.getValue();
  files.startDelay = startDelay.getValue();
  files.endDelay = endDelay.getValue();
  return files;
}

}  // namespace qumo
