// The inverse maps of the definition table, from a catalogue identifier back
// to the metric code and the metric locations that produce it. Only the
// catalogue maintenance tools use them, so they are built on first use.
#include <iostream>
#include <mutex>
#include <set>

#include "foundation/message.h"
#include "metrics/metric.h"

namespace qumo {

namespace {

// Serialises the fill of both maps and the entries GetLocationsFromIdentifier
// adds, so that metrics on several threads may look identifiers up at once.
std::mutex& IdentifierMapsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::map<std::string, Metric::Code> Metric::identifierToCode;
std::map<std::string, std::vector<Metric::Location>> Metric::identifierToLocations;

void Metric::BuildMaps() {
  static const std::string kFunctionName = "void qumo::Metric::BuildMaps()";
  const std::lock_guard<std::mutex> lock(IdentifierMapsMutex());
  if (!identifierToCode.empty()) {
    return;
  }
  AssertCondition(identifierToLocations.empty(), kFunctionName, INVALID_OBJECT);

  const Code savedCode = code;
  const Location savedLocation = location;
  std::set<std::string> keys;
  for (int codeNumber = 1; codeNumber <= kLastCode; ++codeNumber) {
    std::string independentIdentifier;
    for (int locationNumber = 0; locationNumber <= kLastLocation; ++locationNumber) {
      code = Code(codeNumber);
      location = Location(locationNumber);
      Configure();
      if (locationNumber == 0) {
        const std::string key = algorithm + "-" + name;
        if (!keys.insert(key).second) {
          std::cout << "Duplicate metric key = " << key << "\n";
        }
        independentIdentifier = identifier;
      } else if (identifier == independentIdentifier) {
        // The identifier of location 0 holds for every location that gives
        // no other; only the locations with an identifier of their own (such
        // as the lumbar variants of the actigraphy codes) are added.
        continue;
      }
      if (identifier.empty()) {
        continue;
      }
      const auto known = identifierToCode.find(identifier);
      AssertCondition(known == identifierToCode.end() || known->second == code, kFunctionName, INVALID_OBJECT);
      identifierToCode[identifier] = code;
      identifierToLocations[identifier].push_back(location);
    }
  }
  code = savedCode;
  location = savedLocation;
  Configure();
}

Metric::Code Metric::GetCodeFromIdentifier(std::string identifier) {
  BuildMaps();
  AssertCondition(!identifierToCode.empty(),
                  "qumo::Metric::Code qumo::Metric::GetCodeFromIdentifier(std::string identifier)", INVALID_OBJECT);
  const auto found = identifierToCode.find(identifier);
  return found == identifierToCode.end() ? Code(0) : found->second;
}

const std::vector<Metric::Location>* Metric::GetLocationsFromIdentifier(std::string identifier) {
  BuildMaps();
  const std::lock_guard<std::mutex> lock(IdentifierMapsMutex());
  AssertCondition(!identifierToLocations.empty(),
                  "qumo::Metric::Location qumo::Metric::GetLocationsFromIdentifier(std::string identifier)",
                  INVALID_OBJECT);
  auto found = identifierToLocations.find(identifier);
  if (found == identifierToLocations.end()) {
    found = identifierToLocations.emplace(identifier, std::vector<Location>{Location(0)}).first;
  }
  return &found->second;
}

}  // namespace qumo
