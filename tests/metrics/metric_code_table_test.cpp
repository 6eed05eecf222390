// The metric code table: its shape, the formats of telling rows, and what
// happens without a file name or without a writable file.
#include "metrics/metric_code_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "foundation/logging.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "text_table.h"

namespace qumo {
namespace {

using testing::SplitCells;
using testing::SplitLines;

// The largest finite double in "%f" form, from Python's '%f' % sys.float_info.max.
const char* const kLargestDouble =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953"
    "514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236"
    "903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000";

class MetricCodeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteMetricCodeTable(file_);
    text_ = testing::ReadWholeFile(file_);
    lines_ = SplitLines(text_);
  }

  // The cells of the line of a code (line k + 1 holds code k).
  std::vector<std::string> Row(int code) const { return SplitCells(lines_.at(code)); }

  testing::TempDirectory directory_;
  std::string file_ = directory_.File("codes.tsv");
  std::string text_;
  std::vector<std::string> lines_;
};

TEST_F(MetricCodeTable, HasAHeaderAndOneLineOfTenCellsPerCode) {
  ASSERT_FALSE(text_.empty());
  EXPECT_EQ(text_.back(), '\n');
  ASSERT_EQ(lines_.size(), 444u);
  EXPECT_EQ(lines_[0],
            "Algorithm\tName\tDescription\tUnits\tUnits (LaTeX)\tLower Limit\tUpper Limit\tLower Tolerance\t"
            "Upper Tolerance\tNon Negative");
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    EXPECT_EQ(SplitCells(lines_[line]).size(), 10u) << "line " << line + 1;
  }
}

TEST_F(MetricCodeTable, TellingRows) {
  using Cells = std::vector<std::string>;
  EXPECT_EQ(Row(1), (Cells{"Common", "Duration",
                           "The duration of the trial. Any start and/or end delay periods are not included.", "s", "s",
                           "0.000000", "30.000000", "nan", "nan", "Yes"}));
  EXPECT_EQ(Row(403),
            (Cells{"LumbarPassive", "MOBILISED_WALK_DURATION_ALL_SUM", "", "", "", "nan", "nan", "nan", "nan", "No"}));

  // Rotation limits depend on the location, so location 0 shows none.
  const Cells rotation = Row(2);
  EXPECT_EQ(Cells(rotation.begin() + 3, rotation.end()),
            (Cells{"degrees", "$\\degree$", "nan", "nan", "nan", "nan", "Yes"}));

  const Cells limited = Row(195);
  EXPECT_EQ(Cells(limited.begin() + 5, limited.end()),
            (Cells{"-10.000000", "10.000000", "-20.000000", "20.000000", "No"}));

  // An upper limit at the largest double is printed in full, not clipped or
  // in exponent form.
  const Cells unbounded = Row(205);
  EXPECT_EQ(unbounded.at(5), "0.000000");
  EXPECT_EQ(unbounded.at(6), kLargestDouble);
}

TEST(MetricCodeTableFile, ReplacesAnExistingFile) {
  testing::TempDirectory directory;
  const std::string file = directory.File("codes.tsv");
  {
    std::ofstream old(file);
    old << std::string(200000, 'x');
  }
  WriteMetricCodeTable(file);
  const std::string text = testing::ReadWholeFile(file);
  EXPECT_EQ(text.find(std::string(20, 'x')), std::string::npos);
  EXPECT_EQ(text.rfind("Algorithm\tName", 0), 0u);
  EXPECT_EQ(SplitLines(text).size(), 444u);
}

TEST(MetricCodeTableFile, EmptyNameWritesNothing) {
  testing::LogCapture log(Logging::kDebug);
  EXPECT_NO_THROW(WriteMetricCodeTable(""));
  EXPECT_EQ(log.Count("Called with empty file name"), 1);
  EXPECT_TRUE(log.Contains("Leaving qumo::WriteMetricTable(std::string filePath)"));
}

TEST(MetricCodeTableFile, UnwritableFileIsReported) {
  testing::TempDirectory directory;
  const std::string file = directory.File("missing folder/codes.tsv");
  const Message message = testing::ThrownMessage([&] { WriteMetricCodeTable(file); });
  EXPECT_EQ(message.code, INVALID_FILE);
  EXPECT_EQ(message.origination, "qumo::WriteMetricTable(std::string filePath)");
  EXPECT_EQ(message.specificMessage,
            "Was unable to open the text file '" + file + "' for writing: No such file or directory.");
}

}  // namespace
}  // namespace qumo
