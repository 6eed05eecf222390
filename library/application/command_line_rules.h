// The command-line rules every program shares, for TCLAP parsers: the usage
// that starts with the program's description, the one-line refusal of a
// command line, and the values that -L and -S accept. A refused command line
// ends the process with status 1 before any file is touched.
//
//   TCLAP::CmdLine commandLine("", ' ', "1.0", true);
//   ProgramOutput output(description);
//   commandLine.setOutput(&output);
//   LogLevelRule logLevelRule;
//   TCLAP::ValueArg<std::string> logLevelArg("L", "logLevel", text, false, "warn", &logLevelRule);
#pragma once

#include <tclap/ArgException.h>
#include <tclap/CmdLineInterface.h>
#include <tclap/Constraint.h>
#include <tclap/StdOutput.h>

#include <string>

namespace qumo {

// The type names the usage shows for an option's value.
inline constexpr char kStringValueType[] = "string";
inline constexpr char kDoubleValueType[] = "double";

// The usage starts with the program's description (when not empty); a
// refused command line is reported in one line on the standard error, naming
// the option and what it accepts, and ends the process with status 1.
class ProgramOutput : public TCLAP::StdOutput {
 public:
  explicit ProgramOutput(std::string description);

  void usage(TCLAP::CmdLineInterface& commandLine) override;
  void failure(TCLAP::CmdLineInterface& commandLine, TCLAP::ArgException& error) override;

 private:
  std::string description_;
};

// The log levels the logging set-up knows: debug, info, warn, error.
class LogLevelRule : public TCLAP::Constraint<std::string> {
 public:
  std::string description() const override;
  std::string shortID() const override;
  bool check(const std::string& value) const override;
};

// A sensor label mapping: a known location code, "=" or "+=", and a label
// that is not blank. Anything else would be skipped with a warning and the
// sensor analysed under another location, or not at all.
class SensorLabelRule : public TCLAP::Constraint<std::string> {
 public:
  std::string description() const override;
  std::string shortID() const override;
  bool check(const std::string& value) const override;
};

}  // namespace qumo
