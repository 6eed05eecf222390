/*
 * Words the notices for options that are accepted without effect; an empty value counts as not
 * given and prints nothing.
 */
#include "application/unused_options.h"

#include <iostream>

namespace qumo {

std::string UnusedInHelp(const std::string& reason) {
  return " [Accepted, and neither written nor read by this program: " + reason + "]";
}

void ReportUnusedOption(const std::string& option, const std::string& value, const std::string& reason) {
  if (!value.empty()) {
    std::cerr << option << " '" << value << "' is accepted, and neither written nor read: " << reason << std::endl;
  }
}

}  // namespace qumo
