/*
 * Checks the process-wide table that ties sensor location codes to labels, with lookups in both
 * directions and edits from the command line. An argument "CODE=label" replaces the labels of a
 * code and "CODE+=label" appends one; the tests then read the result back through GetLabels and
 * GetLocationCodeFromLabel. A label leads back to one code, so giving it to another code takes it
 * from the first. Because the table outlives a single test, the fixture resets it on both sides of
 * each test.
 */
#include "foundation/label_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/run_concurrently.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using Labels = std::vector<std::string>;

// The reset before a test drops edits left by earlier code; the reset after it leaves the defaults
// for tests without this fixture, such as the thread test that counts the default labels.
class LabelMapTest : public ::testing::Test {
 protected:
  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }
  static Labels LabelsOf(const std::string& code) { return LabelMap::Instance()->GetLabels(code); }
};

TEST_F(LabelMapTest, DefaultTableHoldsTwentyCodesInOrder) {
  const auto* map = LabelMap::Instance();
  ASSERT_EQ(map->codes.size(), 20u);
  EXPECT_EQ(map->codes.front(), "RIGHT_FOOT");
  EXPECT_EQ(map->codes[6], "LUMBAR");
  EXPECT_EQ(map->codes.back(), "LEFT_ANKLE");
  EXPECT_EQ(LabelsOf("STERNUM"), (Labels{"Sternum", "Trunk", "Chest"}));
  EXPECT_EQ(LabelsOf("LEFT_WRIST"), (Labels{"Left Wrist", "Left Arm"}));
  EXPECT_TRUE(map->customizedCodes.empty());
  // Every default label belongs to exactly one code.
  for (const auto& code : map->codes) {
    // Looking each label up again would return another code if two codes shared it.
    for (const auto& label : LabelsOf(code)) {
      EXPECT_EQ(GetLocationCodeFromLabel(label), code) << label;
    }
  }
}

// Surrounding blanks and case do not matter, but the whole label must match: "Foot" does not find
// "Right Foot". An unknown label gives an empty code, not an exception.
TEST_F(LabelMapTest, LabelLookupIgnoresCaseAndBlanksButNotPrefixes) {
  EXPECT_EQ(GetLocationCodeFromLabel("  right foot \t"), "RIGHT_FOOT");
  EXPECT_EQ(GetLocationCodeFromLabel("Head"), "FOREHEAD");
  EXPECT_EQ(GetLocationCodeFromLabel("Foot"), "");
  EXPECT_EQ(GetLocationCodeFromLabel(""), "");
}

// An unknown or empty code is simply not valid, but a code with a blank at its edge throws
// INVALID_ARGUMENT. Callers must therefore trim a code before asking.
TEST_F(LabelMapTest, CodesAreExactAndUntrimmed) {
  EXPECT_TRUE(IsValidLocationCode("LUMBAR"));
  EXPECT_FALSE(IsValidLocationCode("right_foot"));
  EXPECT_FALSE(IsValidLocationCode(""));
  EXPECT_FALSE(IsValidLocationCode("Lumbar"));
  const Message thrown = testing::ThrownMessage([] { IsValidLocationCode(" LUMBAR"); });
  EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
  EXPECT_EQ(thrown.origination, "bool qumo::IsValidLocationCode(const std::string &locationCode)");
  EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
  EXPECT_TRUE(LabelsOf("NOT_A_CODE").empty());
}

// Blanks inside the text stay; vertical tab, form feed and carriage return count as blanks at the
// edges.
TEST_F(LabelMapTest, TrimWhitespace) {
  EXPECT_EQ(TrimWhitespace("\t Right  Foot \n"), "Right  Foot");
  EXPECT_EQ(TrimWhitespace("   "), "");
  EXPECT_EQ(TrimWhitespace(""), "");
  EXPECT_EQ(TrimWhitespace("\v\f\rx\r"), "x");
}

// The expected state after one argument. The code is the one whose labels are inspected, which
// need not be the one named in the argument; refused arguments are checked by finding LUMBAR
// unchanged.
struct ArgumentCase {
  std::string argument;
  int result;
  std::string code;
  Labels labels;
  bool customized;
};

// Deriving from LabelMapTest starts each argument from the default table, so the cases do not
// depend on their order.
class ParseArgumentTest : public LabelMapTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ParseArgumentTest, AppliesOrRefusesOneArgument) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(LabelMap::ParseCommandLineParameter(c.argument), c.result);
  EXPECT_EQ(LabelsOf(c.code), c.labels);
  EXPECT_EQ(LabelMap::Instance()->LocationCodeCustomized(c.code), c.customized);
}

// Result 1 means a malformed argument; 0 means it was well formed, not that it changed anything.
// "LUMBAR=" has nothing after the sign and gives 1, while "LUMBAR=   " has a label that trims to
// nothing and is ignored with 0. "+=X" and "A+B+=X" also give 0, as their codes are not in the
// table. "STERNUM+=chest" replaces "Chest", since labels are compared without case.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseArgumentTest,
    ::testing::Values(ArgumentCase{"RIGHT_FOOT=R Foot", 0, "RIGHT_FOOT", {"R Foot"}, true},
                      ArgumentCase{"RIGHT_FOOT+=R Foot", 0, "RIGHT_FOOT", {"Right Foot", "R Foot"}, true},
                      ArgumentCase{"RIGHT_FOOT+=  R Foot  ", 0, "RIGHT_FOOT", {"Right Foot", "R Foot"}, true},
                      ArgumentCase{"STERNUM+=chest", 0, "STERNUM", {"Sternum", "Trunk", "chest"}, true},
                      ArgumentCase{"LEFT_FOOT=Right Foot", 0, "LEFT_FOOT", {"Right Foot"}, true},
                      ArgumentCase{"+=X", 0, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"A+B+=X", 0, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"LUMBAR=   ", 0, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"LUMBAR=", 1, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"=Lumbar", 1, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"LUMBAR=a=b", 1, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"LUMBAR", 1, "LUMBAR", {"Lumbar"}, false},
                      ArgumentCase{"", 1, "LUMBAR", {"Lumbar"}, false}));

TEST_F(LabelMapTest, IgnoredAndMalformedArgumentsAreLogged) {
  testing::LogCapture log(1);
  EXPECT_EQ(LabelMap::ParseCommandLineParameter("LUMBAR=   "), 0);
  // Two messages are expected for this argument: one announcing the addition and one from add()
  // refusing the code.
  EXPECT_EQ(LabelMap::ParseCommandLineParameter("NOWHERE+=X"), 0);
  EXPECT_EQ(LabelMap::ParseCommandLineParameter("LUMBAR=a=b"), 1);
  EXPECT_TRUE(log.Contains("LabelMap::set() called with empty label. Ignoring and not throwing an exception."));
  EXPECT_TRUE(log.Contains("Adding the invalid location code 'NOWHERE' with label 'X'"));
  EXPECT_TRUE(log.Contains(
      "LabelMap::add() called with invalid location code: 'NOWHERE'. Ignoring and not throwing an exception."));
  EXPECT_TRUE(
      log.Contains("Bad use of sensorLabel command line argument. Should be of the form: -S \"RIGHT_FOOT=R Foot\" or "
                   "\"RIGHT_FOOT+=R Foot\". Multiple equal symbols found in argument."));
}

// LEFT_FOOT loses its own "Left Foot" and takes "Right Foot" over. RIGHT_FOOT is left without
// labels, yet it does not count as customized, because no edit named it.
TEST_F(LabelMapTest, SettingAnotherCodesLabelMovesIt) {
  ASSERT_EQ(LabelMap::ParseCommandLineParameter("LEFT_FOOT=Right Foot"), 0);
  EXPECT_TRUE(LabelsOf("RIGHT_FOOT").empty());
  EXPECT_EQ(GetLocationCodeFromLabel("Right Foot"), "LEFT_FOOT");
  EXPECT_EQ(GetLocationCodeFromLabel("Left Foot"), "");
  EXPECT_FALSE(LabelMap::Instance()->LocationCodeCustomized("RIGHT_FOOT"));
}

// The held "Sternum" matches without regard to case, is taken out, and returns last in the new
// spelling.
TEST_F(LabelMapTest, AddingALabelTheCodeHoldsMovesItToTheEnd) {
  LabelMap::Instance()->add("STERNUM", "SterNUM");
  EXPECT_EQ(LabelsOf("STERNUM"), (Labels{"Trunk", "Chest", "SterNUM"}));
}

// The code is not trimmed, so "LUMBAR " reaches the code check with its blank and throws instead
// of returning 1. The labels are untouched by then.
TEST_F(LabelMapTest, BlankBeforeTheEqualSignThrows) {
  const Message thrown = testing::ThrownMessage([] { LabelMap::ParseCommandLineParameter("LUMBAR =L"); });
  EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
  EXPECT_EQ(LabelsOf("LUMBAR"), Labels{"Lumbar"});
}

// Arguments before the malformed one stay applied and those after it are not tried; nothing is
// rolled back.
TEST_F(LabelMapTest, ArgumentListStopsAtTheFirstMalformedOne) {
  EXPECT_EQ(LabelMap::ParseCommandLineParameters({"LUMBAR=L", "bad", "STERNUM=S"}), 1);
  EXPECT_EQ(LabelsOf("LUMBAR"), Labels{"L"});
  EXPECT_EQ(LabelsOf("STERNUM"), (Labels{"Sternum", "Trunk", "Chest"}));
  EXPECT_EQ(LabelMap::ParseCommandLineParameters({}), 0);
  EXPECT_EQ(LabelMap::ParseCommandLineParameters({"LUMBAR+=Low Back", "FOREHEAD=Brow"}), 0);
  EXPECT_EQ(LabelsOf("LUMBAR"), (Labels{"L", "Low Back"}));
  // Each applied edit adds an entry, so a code edited twice is listed twice.
  EXPECT_EQ(LabelMap::Instance()->customizedCodes, (Labels{"LUMBAR", "LUMBAR", "FOREHEAD"}));
}

// RemoveLabel trims and ignores case as the lookup does, so " trunk " removes "Trunk". Removing a
// label does not mark the code as customized.
TEST_F(LabelMapTest, RemovingALabelNoCodeHoldsChangesNothing) {
  LabelMap::Instance()->RemoveLabel("Nowhere");
  LabelMap::Instance()->RemoveLabel(" trunk ");
  EXPECT_EQ(LabelsOf("STERNUM"), (Labels{"Sternum", "Chest"}));
  EXPECT_FALSE(LabelMap::Instance()->LocationCodeCustomized("STERNUM"));
}

// Reset refills the same object in place, so a pointer taken earlier sees the defaults again, and
// the marks of customized codes are gone.
TEST_F(LabelMapTest, ResetRestoresDefaultsAndKeepsEarlierPointersUsable) {
  LabelMap* before = LabelMap::Instance();
  LabelMap::ParseCommandLineParameters({"RIGHT_FOOT=R", "LUMBAR+=Low Back"});
  LabelMap* after = LabelMap::Reset();
  EXPECT_EQ(after, before);
  EXPECT_EQ(before->GetLabels("RIGHT_FOOT"), Labels{"Right Foot"});
  for (const auto& code : before->codes) {
    EXPECT_FALSE(before->LocationCodeCustomized(code)) << code;
  }
  EXPECT_EQ(before->GetLabels("LUMBAR"), Labels{"Lumbar"});
}

// Every code with its labels and the code each label leads back to, read
// through the process-wide table.
std::vector<std::string> DescribeTable() {
  std::vector<std::string> lines;
  LabelMap* map = LabelMap::Instance();
  for (const std::string& code : map->codes) {
    for (const std::string& label : map->GetLabels(code)) {
      lines.push_back(code + " " + label + " -> " + GetLocationCodeFromLabel(label));
    }
  }
  return lines;
}

// No fixture: the first use of the table must happen on the threads.
TEST(LabelMapThreads, FirstUseFromSeveralThreadsBuildsOneTable) {
  // Equal pointers from the eight threads show that one table was built and shared.
  const std::vector<LabelMap*> instances = testing::RunConcurrently<LabelMap*>(8, [] { return LabelMap::Instance(); });
  for (LabelMap* instance : instances) {
    EXPECT_EQ(instance, instances.front());
  }
  const std::vector<std::vector<std::string>> tables =
      testing::RunConcurrently<std::vector<std::string>>(8, DescribeTable);
  const std::vector<std::string> serial = DescribeTable();
  // DescribeTable writes one line per label, so the 20 default codes hold 29 labels together.
  ASSERT_EQ(serial.size(), 29u);
  EXPECT_EQ(serial.front(), "RIGHT_FOOT Right Foot -> RIGHT_FOOT");
  for (const auto& table : tables) {
    EXPECT_EQ(table, serial);
  }
}

}  // namespace
}  // namespace qumo
