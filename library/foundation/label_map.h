// The process-wide sensor label map: the 20 body location codes, the label
// texts accepted for each, and the codes a user re-labelled with `-S`. A
// sensor's free-text labels are turned into a location code through it.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qumo {

class LabelMap {
 public:
  // The codes fit within a string's own storage and the default labels are
  // constants: none of them takes memory while the library loads, where a
  // failure could only end the process.
  inline static const std::string RIGHT_FOOT_CODE = "RIGHT_FOOT";
  inline static const std::string LEFT_FOOT_CODE = "LEFT_FOOT";
  inline static const std::string RIGHT_LOWER_LEG_CODE = "RIGHT_LOWER_LEG";
  inline static const std::string LEFT_LOWER_LEG_CODE = "LEFT_LOWER_LEG";
  inline static const std::string RIGHT_UPPER_LEG_CODE = "RIGHT_UPPER_LEG";
  inline static const std::string LEFT_UPPER_LEG_CODE = "LEFT_UPPER_LEG";
  inline static const std::string LUMBAR_CODE = "LUMBAR";
  inline static const std::string STERNUM_CODE = "STERNUM";
  inline static const std::string FOREHEAD_CODE = "FOREHEAD";
  inline static const std::string BACK_OF_HEAD_CODE = "BACK_OF_HEAD";
  inline static const std::string RIGHT_CLAVICLE_CODE = "RIGHT_CLAVICLE";
  inline static const std::string LEFT_CLAVICLE_CODE = "LEFT_CLAVICLE";
  inline static const std::string RIGHT_UPPER_ARM_CODE = "RIGHT_UPPER_ARM";
  inline static const std::string LEFT_UPPER_ARM_CODE = "LEFT_UPPER_ARM";
  inline static const std::string RIGHT_WRIST_CODE = "RIGHT_WRIST";
  inline static const std::string LEFT_WRIST_CODE = "LEFT_WRIST";
  inline static const std::string RIGHT_HAND_CODE = "RIGHT_HAND";
  inline static const std::string LEFT_HAND_CODE = "LEFT_HAND";
  inline static const std::string RIGHT_ANKLE_CODE = "RIGHT_ANKLE";
  inline static const std::string LEFT_ANKLE_CODE = "LEFT_ANKLE";

  inline static constexpr std::array<std::string_view, 1> RIGHT_FOOT_DEFAULT_LABEL = {"Right Foot"};
  inline static constexpr std::array<std::string_view, 1> LEFT_FOOT_DEFAULT_LABEL = {"Left Foot"};
  inline static constexpr std::array<std::string_view, 2> RIGHT_LOWER_LEG_DEFAULT_LABEL = {"Right Lower Leg",
                                                                                           "Right Leg"};
  inline static constexpr std::array<std::string_view, 2> LEFT_LOWER_LEG_DEFAULT_LABEL = {"Left Lower Leg", "Left Leg"};
  inline static constexpr std::array<std::string_view, 2> RIGHT_UPPER_LEG_DEFAULT_LABEL = {"Right Upper Leg",
                                                                                           "Right Thigh"};
  inline static constexpr std::array<std::string_view, 2> LEFT_UPPER_LEG_DEFAULT_LABEL = {"Left Upper Leg",
                                                                                          "Left Thigh"};
  inline static constexpr std::array<std::string_view, 1> LUMBAR_DEFAULT_LABEL = {"Lumbar"};
  inline static constexpr std::array<std::string_view, 3> STERNUM_DEFAULT_LABEL = {"Sternum", "Trunk", "Chest"};
  inline static constexpr std::array<std::string_view, 2> FOREHEAD_DEFAULT_LABEL = {"Forehead", "Head"};
  inline static constexpr std::array<std::string_view, 1> BACK_OF_HEAD_DEFAULT_LABEL = {"Back of Head"};
  inline static constexpr std::array<std::string_view, 1> RIGHT_CLAVICLE_DEFAULT_LABEL = {"Right Clavicle"};
  inline static constexpr std::array<std::string_view, 1> LEFT_CLAVICLE_DEFAULT_LABEL = {"Left Clavicle"};
  inline static constexpr std::array<std::string_view, 1> RIGHT_UPPER_ARM_DEFAULT_LABEL = {"Right Upper Arm"};
  inline static constexpr std::array<std::string_view, 1> LEFT_UPPER_ARM_DEFAULT_LABEL = {"Left Upper Arm"};
  inline static constexpr std::array<std::string_view, 2> RIGHT_WRIST_DEFAULT_LABEL = {"Right Wrist", "Right Arm"};
  inline static constexpr std::array<std::string_view, 2> LEFT_WRIST_DEFAULT_LABEL = {"Left Wrist", "Left Arm"};
  inline static constexpr std::array<std::string_view, 1> RIGHT_HAND_DEFAULT_LABEL = {"Right Hand"};
  inline static constexpr std::array<std::string_view, 1> LEFT_HAND_DEFAULT_LABEL = {"Left Hand"};
  inline static constexpr std::array<std::string_view, 1> RIGHT_ANKLE_DEFAULT_LABEL = {"Right Ankle"};
  inline static constexpr std::array<std::string_view, 1> LEFT_ANKLE_DEFAULT_LABEL = {"Left Ankle"};

  // The process-wide table, built with the default labels on first use (once,
  // thread-safely). Reading it from several threads is safe; changing it
  // (Reset, set, add, RemoveLabel, the command-line parsers) is a set-up step
  // that must not run beside other users.
  static LabelMap* Instance();
  // Drops every customisation: the table holds the default labels again. The
  // object itself stays, so pointers from Instance() remain usable.
  static LabelMap* Reset();

  // The labels of a valid code; empty for any other text.
  std::vector<std::string> GetLabels(std::string code);
  // Makes the trimmed label the code's only label (it leaves any other code).
  void set(const std::string& code, const std::string& label);
  // Appends the trimmed label to the code's labels (it leaves any other code).
  void add(const std::string& code, const std::string& label);
  // Removes the label, compared ignoring case, from the code that holds it.
  void RemoveLabel(const std::string& labelArg);
  // Whether `set` or `add` changed the code since the table was built.
  bool LocationCodeCustomized(const std::string& code) const;

  // Applies one `-S` argument, "CODE=Label" or "CODE+=Label". Returns 0 when
  // applied (an unknown code or empty label is ignored with a warning) and 1
  // when the argument is malformed.
  static int ParseCommandLineParameter(const std::string& argument);
  // Applies the arguments in order; returns 1 at the first malformed one
  // (earlier ones stay applied), 0 otherwise.
  static int ParseCommandLineParameters(const std::vector<std::string>& arguments);

  std::vector<std::string> codes;
  std::vector<std::string> customizedCodes;
  std::map<std::string, std::vector<std::string>> labelsByCode;

 private:
  LabelMap();
  void Fill();
};

// Whether the text is exactly one of the 20 codes. A text with leading or
// trailing white space throws INVALID_ARGUMENT.
bool IsValidLocationCode(const std::string& locationCode);
// The code whose labels hold the trimmed label (ignoring case), else "".
std::string GetLocationCodeFromLabel(const std::string& label);
// The text without leading and trailing white space.
std::string TrimWhitespace(const std::string& text);

}  // namespace qumo
