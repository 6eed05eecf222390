// Options a program accepts and does not use: the note its --help adds to
// such an option's text, and the line on the standard error when one is
// given, so that nobody waits for a file that is never written or expects a
// setting that is never read.
#pragma once

#include <string>

namespace qumo {

// The note that follows an unused option's help text:
// " [Accepted, and neither written nor read by this program: <reason>]".
std::string UnusedInHelp(const std::string& reason);

// One line on the standard error when `value` is not empty:
// "<option> '<value>' is accepted, and neither written nor read: <reason>".
// A program prints it only once its checks have passed, so that a refused
// run shows its refusal alone.
void ReportUnusedOption(const std::string& option, const std::string& value, const std::string& reason);

}  // namespace qumo
