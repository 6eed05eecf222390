/*
 * Supplies the console text and the value checks that the command-line parser calls back into. The
 * output class puts the program's description ahead of the standard usage and turns a parse error
 * into one line on standard error. The two rules accept or refuse an option's value during
 * parsing, and their texts tell the user what is allowed.
 */
#include "application/command_line_rules.h"

#include <tclap/CmdLine.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "foundation/label_map.h"

namespace qumo {

ProgramOutput::ProgramOutput(std::string description) : description_(std::move(description)) {}

void ProgramOutput::usage(TCLAP::CmdLineInterface& commandLine) {
  if (!description_.empty()) {
    std::cout << std::endl;
    spacePrint(std::cout, description_, 75, 0, 0);
  }
  TCLAP::StdOutput::usage(commandLine);
}

void ProgramOutput::failure(TCLAP::CmdLineInterface& commandLine, TCLAP::ArgException& error) {
  const std::string program = commandLine.getProgramName();
  // The library's argId() gives "Argument: " plus the option, or a single blank when no option is
  // to blame; the prefix is cut and the blank dropped.
  std::string option = error.argId();
  const std::string prefix = "Argument: ";
  if (option.rfind(prefix, 0) == 0) {
    option = option.substr(prefix.size());
  }
  std::cerr << program << ": refused command line: " << (option == " " ? "" : option + ": ") << error.error()
            << " (see " << program << " --help)" << std::endl;
  // The parser catches this and ends the process with status 1.
  throw TCLAP::ExitException(1);
}

std::string LogLevelRule::description() const { return "one of debug, info, warn, error"; }

std::string LogLevelRule::shortID() const { return "debug|info|warn|error"; }

bool LogLevelRule::check(const std::string& value) const {
  return value == "debug" || value == "info" || value == "warn" || value == "error";
}

std::string SensorLabelRule::description() const {
  std::string codes;
  for (const std::string& code : LabelMap::Instance()->codes) {
    codes += (codes.empty() ? "" : ", ") + code;
  }
  return "CODE=Label or CODE+=Label, with CODE one of " + codes + " (upper case, no blanks around the =)";
}

std::string SensorLabelRule::shortID() const { return "CODE=Label"; }

bool SensorLabelRule::check(const std::string& value) const {
  const std::size_t equal = value.find('=');
  // Exactly one '=' is allowed, so a label cannot contain one.
  if (equal == std::string::npos || value.find('=', equal + 1) != std::string::npos) {
    return false;
  }
  // For "RIGHT_FOOT+=R Foot", equal is 11 and codeEnd 10, leaving "RIGHT_FOOT"; testing equal > 0
  // first keeps "=x" from indexing before the string.
  const std::size_t codeEnd = equal > 0 && value[equal - 1] == '+' ? equal - 1 : equal;
  const std::string code = value.substr(0, codeEnd);
  const std::string label = value.substr(equal + 1);
  const std::vector<std::string>& codes = LabelMap::Instance()->codes;
  return std::find(codes.begin(), codes.end(), code) != codes.end() &&
         label.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace qumo
