// The --locations option of the developer tools: location codes separated by
// commas ("LEFT_WRIST,RIGHT_WRIST"); an unknown code throws
// UNDEVELOPED_FUNCTIONALITY.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "recording/location.h"

namespace qumo::tools {

inline std::vector<monitors::Location> ParseLocationList(const std::string& codes) {
  std::vector<monitors::Location> locations;
  std::istringstream list(codes);
  std::string code;
  while (std::getline(list, code, ',')) {
    locations.push_back(monitors::GetLocationFromLocationCode(code));
  }
  return locations;
}

}  // namespace qumo::tools
