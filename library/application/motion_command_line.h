// The command line that the planar, range-of-motion and joint-angle programs
// share: a TCLAP parser with the one-line refusal of command_line_rules.h,
// and the options all three have, under the texts each program gives them.
// A program adds its own options, registers every option in its order and
// parses:
//
//   qumo::MotionCommandLine line("This application ...", "0.1");
//   TCLAP::ValueArg<std::string> jointArg("j", "joint", "The joint being tested.", true, "", "string");
//   line.Parse(argc, argv, {&line.input, &line.output, &jointArg, ...});
//   qumo::MotionProgramFiles files = line.Files();
#pragma once

#include <tclap/CmdLine.h>

#include <initializer_list>
#include <string>

#include "application/command_line_rules.h"
#include "application/motion_program.h"

namespace qumo {

// The description texts of the shared options that differ between programs.
struct MotionOptionTexts {
  std::string input = "The source file to perform analysis on (required)";
  std::string output = "The file to write analysis results to (required)";
  std::string detailsName = "detailFile";
  std::string details = "The file to write detailed analysis byproducts to (optional)";
  std::string sensorLabel =
      "A custom mapping of a location code to a sensor label (-S \"RIGHT_FOOT=R Foot\"). The default is no custom "
      "mapping(s).";
  std::string configuration =
      "If present, a configuration file for setting algorithm parameters. If empty, default paramaters are used.";
};

class MotionCommandLine {
 public:
  MotionCommandLine(const std::string& description, const std::string& version, const MotionOptionTexts& texts = {});
  MotionCommandLine(const MotionCommandLine&) = delete;
  MotionCommandLine& operator=(const MotionCommandLine&) = delete;

  // Registers `order` (the usage lists the options in this order) and parses.
  // A refused command line ends the process with status 1, --help and
  // --version with 0.
  void Parse(int argc, char** argv, std::initializer_list<TCLAP::Arg*> order);
  // The parsed values (the configuration file from `configuration` when the
  // program registered it).
  MotionProgramFiles Files() const;

 private:
  ProgramOutput output_;
  LogLevelRule logLevelRule_;
  SensorLabelRule sensorLabelRule_;

 public:
  TCLAP::CmdLine commandLine;
  TCLAP::ValueArg<std::string> input;          // -i, required
  TCLAP::ValueArg<std::string> output;         // -o, required
  TCLAP::ValueArg<std::string> details;        // -d
  TCLAP::ValueArg<double> startDelay;          // -s
  TCLAP::ValueArg<double> endDelay;            // -e
  TCLAP::ValueArg<std::string> logFile;        // -l
  TCLAP::ValueArg<std::string> logLevel;       // -L
  TCLAP::MultiArg<std::string> sensorLabel;    // -S
  TCLAP::ValueArg<std::string> configuration;  // -c, for the programs that have it
};

}  // namespace qumo
