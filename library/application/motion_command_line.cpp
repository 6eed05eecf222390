/*
 * Builds the shared options in the constructor, binds them to a parser in Parse, and copies their
 * values out in Files. The three steps must run in that order: before Parse, Files returns the
 * defaults given here.
 */
#include "application/motion_command_line.h"

namespace qumo {

MotionCommandLine::MotionCommandLine(const std::string& description, const std::string& version,
                                     const MotionOptionTexts& texts)
    : output_(""),
      commandLine(description, ' ', version, true),
      input("i", "inputFile", texts.input, true, "", kStringValueType),
      output("o", "outputFile", texts.output, true, "", kStringValueType),
      details("d", texts.detailsName, texts.details, false, "", kStringValueType),
      startDelay("s", "startDelay", "The start delay before the walking portion of the trial", false, 0.0, kDoubleValueType),
      endDelay("e", "endDelay", "The end delay after the walking portion of the trial", false, 0.0, kDoubleValueType),
      logFile("l", "logFile", "Direct logging to a specified file (output to stdout by default)", false, "", kStringValueType),
      logLevel("L", "logLevel", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\"",
               false, "warn", &logLevelRule_),
      sensorLabel("S", "sensorLabel", texts.sensorLabel, false, &sensorLabelRule_),
      configuration("c", "configFile", texts.configuration, false, "", kStringValueType) {
  // The parser keeps this pointer, so output_ has to live as long as commandLine; the deleted copy
  // operations keep a copy from pointing into another object.
  commandLine.setOutput(&output_);
}

void MotionCommandLine::Parse(int argc, char** argv, std::initializer_list<TCLAP::Arg*> order) {
  // The parser stores the addresses, so each option must outlive the parse. An option left out of
  // the list is unknown on the command line and keeps its default: without configuration, Files
  // gives an empty path.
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
