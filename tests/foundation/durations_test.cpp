/*
 * Checks how processor-clock readings and a parallel list of names become a printed table and a
 * group of HDF attributes. Entry i names the stage that ended at reading i, so its time is
 * ticks[i] minus ticks[i - 1], and the first entry only marks the start. Most tests fill both
 * lists by hand to get exact figures; the last one reads the clock. The expected seconds assume
 * one million ticks per second, as POSIX sets CLOCKS_PER_SEC.
 */
#include "foundation/durations.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/scratch_file.h"
#include "support/thrown_message.h"

namespace qumo::time {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeString;
using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::ScratchFile;
using qumo::testing::ThrownMessage;

// Gives "filter" 500000 ticks (0.5 s, 25% of the 2 s total) and "save" 1500000 ticks (1.5 s, 75%).
Durations Stages() {
  Durations d;
  d.ticks = {0, 500000, 2000000};
  d.functionNames = {"read", "filter", "save"};
  return d;
}

TEST(Durations, PrintsOneLinePerStageAndTheTotal) {
  LogCapture log(2);
  Stages().Print();
  // Names are padded to the longest one, here the six letters of "filter", and "Total" is padded
  // with them.
  EXPECT_TRUE(log.Contains("\nfilter:  0.50 ( 25.0%)\nsave  :  1.50 ( 75.0%)\nTotal :  2.00 (100.0%)\n")) << log.Text();
  EXPECT_FALSE(log.Contains("read"));
}

TEST(Durations, WritesEveryStageButTheStart) {
  ScratchFile scratch;
  auto file = scratch.handle();
  Stages().WriteToHDF(file);
  EXPECT_EQ(GroupMembers(*file, "/ProcessingTime"), (std::vector<std::string>{"Stage 1", "Stage 2"}));
  EXPECT_EQ(AttributeString(*file, "/ProcessingTime/Stage 1", "functionName"), "filter");
  EXPECT_DOUBLE_EQ(AttributeDouble(*file, "/ProcessingTime/Stage 1", "duration"), 0.5);
  EXPECT_DOUBLE_EQ(AttributeDouble(*file, "/ProcessingTime/Stage 1", "percent"), 25.0);
  EXPECT_EQ(AttributeString(*file, "/ProcessingTime/Stage 2", "functionName"), "save");
  EXPECT_DOUBLE_EQ(AttributeDouble(*file, "/ProcessingTime/Stage 2", "duration"), 1.5);
  EXPECT_DOUBLE_EQ(AttributeDouble(*file, "/ProcessingTime/Stage 2", "percent"), 75.0);
  EXPECT_TRUE(GroupMembers(*file, "/ProcessingTime/Stage 1").empty());  // figures are attributes
}

// Eleven readings make ten stages. Stage numbers are two characters wide, so "Stage 1" has a blank
// and "Stage10" has none; this keeps the order by name equal to the order by number.
TEST(Durations, TwoDigitStagesHaveNoBlank) {
  ScratchFile scratch;
  auto file = scratch.handle();
  Durations d;
  for (int i = 0; i <= 10; ++i) {
    d.ticks.push_back(i * 1000);
    d.functionNames.push_back("s" + std::to_string(i));
  }
  d.WriteToHDF(file);
  const auto stages = GroupMembers(*file, "/ProcessingTime");
  ASSERT_EQ(stages.size(), 10u);
  EXPECT_EQ(stages.back(), "Stage10");
  EXPECT_EQ(AttributeString(*file, "/ProcessingTime/Stage10", "functionName"), "s10");
}

// One reading closes no stage: the total is zero but its share still prints as 100%, and the HDF
// group is not even created.
TEST(Durations, SingleReadingPrintsOnlyTheTotalAndWritesNothing) {
  Durations d;
  d.ticks = {700};
  d.functionNames = {"start"};
  LogCapture log(2);
  d.Print();
  EXPECT_TRUE(log.Contains("\nTotal:  0.00 (100.0%)\n")) << log.Text();
  ScratchFile scratch;
  auto file = scratch.handle();
  d.WriteToHDF(file);
  EXPECT_FALSE(hdf::H5LinkExists(file, "/ProcessingTime"));
}

TEST(Durations, EmptyObjectIsSafe) {
  const Durations d;
  LogCapture log(2);
  d.Print();
  EXPECT_TRUE(log.Contains("\nTotal:  0.00 (100.0%)\n")) << log.Text();
  ScratchFile scratch;
  auto file = scratch.handle();
  EXPECT_NO_THROW(d.WriteToHDF(file));
  EXPECT_FALSE(hdf::H5LinkExists(file, "/ProcessingTime"));
}

// The total is zero, so the share is zero divided by zero. The duration stays a plain 0, while
// readers of the file must expect a percent that is not finite.
TEST(Durations, EqualReadingsGiveNonFiniteShares) {
  Durations d;
  d.ticks = {5, 5};
  d.functionNames = {"", "idle"};
  ScratchFile scratch;
  auto file = scratch.handle();
  d.WriteToHDF(file);
  EXPECT_EQ(AttributeDouble(*file, "/ProcessingTime/Stage 1", "duration"), 0.0);
  EXPECT_FALSE(std::isfinite(AttributeDouble(*file, "/ProcessingTime/Stage 1", "percent")));
}

TEST(Durations, LongNamesAreNotCut) {
  Durations d;
  d.ticks = {0, 1000000};
  d.functionNames = {"", std::string(5000, 'x')};
  LogCapture log(2);
  d.Print();
  EXPECT_TRUE(log.Contains(std::string(5000, 'x') + ":  1.00 (100.0%)\n"));
  // "Total" has five letters, so 4995 blanks bring it to the width of the 5000-letter name.
  EXPECT_TRUE(log.Contains("\n" + std::string("Total") + std::string(4995, ' ') + ":  1.00 (100.0%)\n"));
}

// Three readings with two names cannot be paired. WriteToHDF counts the error under /Messages in
// the same file before the exception leaves, and creates no timing group; Print accepts the same
// object without throwing.
TEST(Durations, MismatchedListsAreAnInvalidObjectReportedToTheFile) {
  Durations d;
  d.ticks = {0, 10, 20};
  d.functionNames = {"a", "b"};
  ScratchFile scratch;
  auto file = scratch.handle();
  const Message thrown = ThrownMessage([&] { d.WriteToHDF(file); });
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
  EXPECT_EQ(thrown.origination, "qumo::time::Durations::WriteToHDF");
  EXPECT_EQ(AttributeDouble(*file, "/Messages/INVALID_OBJECT", "count"), 1.0);
  EXPECT_FALSE(hdf::H5LinkExists(file, "/ProcessingTime"));
  EXPECT_NO_THROW(d.Print());
}

TEST(Durations, ReadingsComeFromTheProcessorClock) {
  const std::clock_t before = std::clock();
  Durations d("");
  ASSERT_EQ(d.ticks.size(), 1u);
  EXPECT_EQ(d.functionNames, std::vector<std::string>{""});
  // The volatile sink keeps the compiler from removing the loop, whose work lets processor time
  // pass between the two readings.
  volatile double sink = 0.0;
  for (int i = 0; i < 2000000; ++i) {
    sink = sink + std::sqrt(static_cast<double>(i));
  }
  d.Add("work");
  const std::clock_t after = std::clock();
  EXPECT_EQ(d.functionNames, (std::vector<std::string>{"", "work"}));
  EXPECT_LE(before, d.ticks[0]);
  EXPECT_LE(d.ticks[0], d.ticks[1]);
  EXPECT_LE(d.ticks[1], after);
  // The default constructor takes no reading, unlike the one given a name, even an empty name.
  EXPECT_TRUE(Durations().ticks.empty());
}

}  // namespace
}  // namespace qumo::time
