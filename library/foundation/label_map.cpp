/*
 * Keeps one process-wide table from location codes to their accepted label texts and searches it
 * both ways. Fill writes the defaults, and edits then reach the table through set and add, either
 * called directly or from parsed command-line arguments. Both first pass code and label through
 * LabelToStore, then have RemoveLabel take the label away from its present holder, so that a label
 * belongs to one code at a time. The free functions at the end read the same table through
 * Instance(), which builds it when first needed.
 */
#include "foundation/label_map.h"

#include <algorithm>
#include <cctype>
#include <locale>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// Labels compare ignoring case through the global locale's upper-casing.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Equal lengths are settled first, so the loop can index `b` with positions of `a`.
  if (a.size() != b.size()) {
    return false;
  }
  // A default-constructed locale is a copy of the global one at this moment, so a later change of
  // the global locale counts from the next comparison on.
  const std::locale locale;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) {
      return false;
    }
  }
  return true;
}

}  // namespace

LabelMap::LabelMap() { Fill(); }

// Runs inside the first Instance() call through the constructor, so it must not use
// IsValidLocationCode or GetLocationCodeFromLabel: they call Instance() again while its static is
// still being initialised, which is undefined behaviour.
void LabelMap::Fill() {
  const auto labels = [](const auto& defaults) { return std::vector<std::string>(defaults.begin(), defaults.end()); };
  // The order of the rows becomes the order of `codes`, in which GetLocationCodeFromLabel
  // searches; the map itself sorts by code text.
  const std::pair<const std::string*, std::vector<std::string>> table[] = {
      {&RIGHT_FOOT_CODE, labels(RIGHT_FOOT_DEFAULT_LABEL)},
      {&LEFT_FOOT_CODE, labels(LEFT_FOOT_DEFAULT_LABEL)},
      {&RIGHT_LOWER_LEG_CODE, labels(RIGHT_LOWER_LEG_DEFAULT_LABEL)},
      {&LEFT_LOWER_LEG_CODE, labels(LEFT_LOWER_LEG_DEFAULT_LABEL)},
      {&RIGHT_UPPER_LEG_CODE, labels(RIGHT_UPPER_LEG_DEFAULT_LABEL)},
      {&LEFT_UPPER_LEG_CODE, labels(LEFT_UPPER_LEG_DEFAULT_LABEL)},
      {&LUMBAR_CODE, labels(LUMBAR_DEFAULT_LABEL)},
      {&STERNUM_CODE, labels(STERNUM_DEFAULT_LABEL)},
      {&FOREHEAD_CODE, labels(FOREHEAD_DEFAULT_LABEL)},
      {&BACK_OF_HEAD_CODE, labels(BACK_OF_HEAD_DEFAULT_LABEL)},
      {&RIGHT_CLAVICLE_CODE, labels(RIGHT_CLAVICLE_DEFAULT_LABEL)},
      {&LEFT_CLAVICLE_CODE, labels(LEFT_CLAVICLE_DEFAULT_LABEL)},
      {&RIGHT_UPPER_ARM_CODE, labels(RIGHT_UPPER_ARM_DEFAULT_LABEL)},
      {&LEFT_UPPER_ARM_CODE, labels(LEFT_UPPER_ARM_DEFAULT_LABEL)},
      {&RIGHT_WRIST_CODE, labels(RIGHT_WRIST_DEFAULT_LABEL)},
      {&LEFT_WRIST_CODE, labels(LEFT_WRIST_DEFAULT_LABEL)},
      {&RIGHT_HAND_CODE, labels(RIGHT_HAND_DEFAULT_LABEL)},
      {&LEFT_HAND_CODE, labels(LEFT_HAND_DEFAULT_LABEL)},
      {&RIGHT_ANKLE_CODE, labels(RIGHT_ANKLE_DEFAULT_LABEL)},
      {&LEFT_ANKLE_CODE, labels(LEFT_ANKLE_DEFAULT_LABEL)},
  };
  codes.clear();
  customizedCodes.clear();
  labelsByCode.clear();
  for (const auto& [code, defaults] : table) {
    codes.push_back(*code);
    labelsByCode[*code] = defaults;
  }
}

LabelMap* LabelMap::Instance() {
  // Built on the first call, once, whichever thread makes it; never destroyed,
  // so a pointer stays usable until the process ends.
  static LabelMap* const instance = new LabelMap();
  return instance;
}

LabelMap* LabelMap::Reset() {
  // Refilled in place: callers may still hold the pointer from Instance().
  LabelMap* map = Instance();
  map->Fill();
  return map;
}

std::vector<std::string> LabelMap::GetLabels(std::string code) {
  if (IsValidLocationCode(code)) {
    // Looked up with find, since operator[] would insert an empty entry for a missing code.
    const auto found = labelsByCode.find(code);
    return found == labelsByCode.end() ? std::vector<std::string>{} : found->second;
  }
  return {};
}

void LabelMap::RemoveLabel(const std::string& labelArg) {
  static const std::string kFunctionName = "void LabelMap::RemoveLabel(const string &labelArg)";
  const std::string label = TrimWhitespace(labelArg);
  const std::string code = GetLocationCodeFromLabel(label);
  if (code.empty()) {
    return;
  }
  auto& labels = labelsByCode[code];
  const auto found = std::find_if(labels.begin(), labels.end(),
                                  [&label](const std::string& held) { return EqualIgnoringCase(held, label); });
  // The code came from a search with the same comparison, so the label is expected among its
  // labels; erasing end() would be undefined.
  AssertCondition(found != labels.end(), kFunctionName, INVALID_ARGUMENT);
  labels.erase(found);
}

namespace {

// The trimmed label when `code` and `label` may be stored; otherwise logs why
// the call of `operation` is ignored and returns "".
std::string LabelToStore(const char* operation, const std::string& code, const std::string& label) {
  // The code is judged untrimmed: white space at either end makes IsValidLocationCode throw
  // instead of leading to this warning.
  if (!IsValidLocationCode(code)) {
    QUMO_LOG_WARNING << "LabelMap::" << operation << "() called with invalid location code: '" << code
                     << "'. Ignoring and not throwing an exception.";
    return "";
  }
  const std::string trimmed = TrimWhitespace(label);
  if (trimmed.empty()) {
    QUMO_LOG_WARNING << "LabelMap::" << operation
                     << "() called with empty label. Ignoring and not throwing an exception.";
  }
  return trimmed;
}

}  // namespace

void LabelMap::set(const std::string& code, const std::string& label) {
  const std::string trimmed = LabelToStore("set", code, label);
  if (trimmed.empty()) {
    return;
  }
  // Repeated calls append the code again, which does not matter to the membership test in
  // LocationCodeCustomized. A code that merely loses a label to this one is not recorded.
  customizedCodes.push_back(code);
  // Removal comes before storing. With set("LUMBAR", "chest"), "Chest" leaves STERNUM and LUMBAR
  // then holds just "chest"; in the reverse order the search would meet LUMBAR first and erase the
  // new label.
  RemoveLabel(trimmed);
  labelsByCode[code] = {trimmed};
}

void LabelMap::add(const std::string& code, const std::string& label) {
  const std::string trimmed = LabelToStore("add", code, label);
  if (trimmed.empty()) {
    return;
  }
  QUMO_LOG_DEBUG << "Adding the location code '" << code << "' with label '" << trimmed << "'";
  customizedCodes.push_back(code);
  // Also prevents duplicates within one code: adding "trunk" to STERNUM turns Sternum, Trunk,
  // Chest into Sternum, Chest, trunk, with the new spelling last.
  RemoveLabel(trimmed);
  labelsByCode[code].push_back(trimmed);
}

bool LabelMap::LocationCodeCustomized(const std::string& code) const {
  return std::find(customizedCodes.begin(), customizedCodes.end(), code) != customizedCodes.end();
}

int LabelMap::ParseCommandLineParameter(const std::string& argument) {
  QUMO_LOG_DEBUG << "parseCommandLineParameter called with: " << argument;
  static const std::string kUsage =
      "Bad use of sensorLabel command line argument. Should be of the form: -S \"RIGHT_FOOT=R Foot\" or "
      "\"RIGHT_FOOT+=R Foot\".";
  const auto reject = [](const char* reason) {
    QUMO_LOG_ERROR << kUsage << reason;
    return 1;
  };
  if (argument.empty()) {
    return reject(" Argument is empty.");
  }
  const std::size_t equal = argument.find('=');
  if (equal == std::string::npos) {
    return reject(" No equal symbol found in argument.");
  }
  // Besides refusing an empty code, this keeps `equal - 1` below from wrapping around.
  if (equal == 0) {
    return reject(" Equal symbol found at beginning of argument.");
  }
  if (equal == argument.size() - 1) {
    return reject(" Equal symbol found at end of argument.");
  }
  if (argument.find('=', equal + 1) != std::string::npos) {
    return reject(" Multiple equal symbols found in argument.");
  }

  const std::string label = argument.substr(equal + 1);
  // The first plus must stand right before the equal sign. "RIGHT_FOOT+=R Foot" has them at 10 and
  // 11, so the code is the first 10 characters and the label is added; "RIGHT_FOOT=R+L" has its
  // plus at 12, after the equal sign at 10, so it sets the label "R+L".
  if (argument.find('+') == equal - 1) {
    const std::string code = argument.substr(0, equal - 1);
    if (!IsValidLocationCode(code)) {
      QUMO_LOG_DEBUG << "Adding the invalid location code '" << code << "' with label '" << label << "'";
    }
    Instance()->add(code, label);
  } else {
    const std::string code = argument.substr(0, equal);
    if (!IsValidLocationCode(code)) {
      QUMO_LOG_DEBUG << "Setting the invalid location code '" << code << "' with label '" << label << "'";
    }
    Instance()->set(code, label);
  }
  return 0;
}

int LabelMap::ParseCommandLineParameters(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (ParseCommandLineParameter(argument) != 0) {
      return 1;
    }
  }
  return 0;
}

bool IsValidLocationCode(const std::string& locationCode) {
  static const std::string kFunctionName = "bool qumo::IsValidLocationCode(const std::string &locationCode)";
  AssertCondition(locationCode == TrimWhitespace(locationCode), kFunctionName, INVALID_ARGUMENT);
  const auto& codes = LabelMap::Instance()->codes;
  // Codes match exactly, case included, unlike labels: "right_foot" is not valid.
  return std::find(codes.begin(), codes.end(), locationCode) != codes.end();
}

std::string GetLocationCodeFromLabel(const std::string& label) {
  const std::string trimmed = TrimWhitespace(label);
  LabelMap* map = LabelMap::Instance();
  for (const auto& code : map->codes) {
    // GetLabels returns a copy, which the range-for keeps alive for the whole loop.
    for (const auto& held : map->GetLabels(code)) {
      if (EqualIgnoringCase(held, trimmed)) {
        return code;
      }
    }
  }
  return "";
}

std::string TrimWhitespace(const std::string& text) {
  // The cast matters: isspace is undefined for negative values other than EOF, which a plain char
  // may hold for non-ASCII bytes.
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string result = text;
  while (!result.empty() && isSpace(result.back())) {
    result.pop_back();
  }
  std::size_t first = 0;
  while (first < result.size() && isSpace(result[first])) {
    ++first;
  }
  // `first` is at most the size, so substr cannot throw; text of white space alone is already
  // empty after the first loop and gives "".
  return result.substr(first);
}

}  // namespace qumo
