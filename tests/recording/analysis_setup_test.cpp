/*
 * Checks the steps around a run: reading key=value settings, converting them to numbers, setting
 * up logging and label mappings, and storing the analysed duration. Each test writes its inputs to
 * a temporary folder and compares the result with literal values. The log level and the label map
 * outlive a single call, so the initialization test resets both when it ends.
 */
#include "recording/analysis_setup.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/label_map.h"
#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

TEST(ParseConfigTest, KeepsTrimmedKeyValueLinesLastOneWinning) {
  testing::TempDirectory folder;
  const std::string path = folder.File("config.txt");
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // parsed. Only the first equals sign splits a line: "b==2" gives the value "=2".
  std::ofstream(path) << "# a comment = ignored\n a = 1 \nb==2\nno equals sign\n\n a=3\n";
  const auto parameters = ParseConfig(path);
  EXPECT_EQ(parameters, (std::map<std::string, std::string>{{"a", "3"}, {"b", "=2"}}));
  EXPECT_TRUE(ParseConfig("").empty());
  EXPECT_TRUE(ParseConfig(folder.File("missing.txt")).empty());
}

TEST(ConfigNumberTest, ReadsAsStrtodDoesAndKeepsTheFallbackForAMissingKey) {
  const std::map<std::string, std::string> values = {
      {"number", "2.5"}, {"exponent", "1e-4"}, {"word", "high"}, {"trailing", "3 s"}, {"empty", ""}};
  struct Case {
    std::string key;
    double expected;
  };
  // The fallback of -7 differs from 0, so a key that is present but unreadable (0) can be told
  // from an absent one (-7).
  for (const Case& c : {Case{"number", 2.5}, Case{"exponent", 1e-4}, Case{"word", 0.0}, Case{"trailing", 3.0},
                        Case{"empty", 0.0}, Case{"missing", -7.0}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ConfigNumber(values, c.key, -7.0), c.expected);
  }
}

TEST(InitializeAnalysisTest, LogsTheLevelAndAppliesLabelMappings) {
  testing::TempDirectory folder;
  const std::string logPath = folder.File("run.log");
  const auto input = testing::CreateFile(folder, "input.h5");
  EXPECT_EQ(InitializeAnalysis(input, nullptr, logPath, "warn", {"LUMBAR=Waist Belt"}), 0);
  Logging::InitError();
  const std::string text = testing::ReadWholeFile(logPath);
  EXPECT_NE(text.find("Log Level = warn"), std::string::npos) << text;
  EXPECT_EQ(text.find("Entering"), std::string::npos);
  EXPECT_EQ(LabelMap::Instance()->GetLabels("LUMBAR"), (std::vector<std::string>{"Waist Belt"}));

  // Without an input file the label map stays as it is.
  EXPECT_EQ(InitializeAnalysis(nullptr, nullptr, "", "error", {"LUMBAR=Other"}), 1);
  EXPECT_EQ(LabelMap::Instance()->GetLabels("LUMBAR"), (std::vector<std::string>{"Waist Belt"}));
  // The map is shared by the whole process; without this the mapping would leak into later tests.
  LabelMap::Reset();
  Logging::InitError();
}

TEST(WriteDurationTest, WritesTheSegmentLessTheDelaysNeverNegative) {
  struct Case {
    double startDelay, endDelay, expected;
  };
  for (const Case& c : {Case{3, 2, 5}, Case{4, 6, 0}, Case{0, 0, 10}}) {
    testing::TempDirectory folder;
    testing::Recording recording;
    // 1281 samples span 1280 intervals, and 1280 / 128 = 10; delays of 3 and 2 leave 5.
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 1281)};  // 10 s at 128 Hz
    const auto output = testing::CreateFile(folder, "output.h5");
    monitors::MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), output, nullptr);
    set.startDelay = c.startDelay;
    set.endDelay = c.endDelay;
    EXPECT_EQ(WriteDuration(set), 0);
    // The file is still open for writing, so its buffers must reach the disk before it is opened
    // again for reading.
    output->flush(H5F_SCOPE_GLOBAL);
    const auto read = testing::OpenForReading(output->getFileName());
    const auto values = testing::DataSetDoubles(read, "/Measures/Duration");
    // Stops here on an empty result, before values[0] is read.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], c.expected, 1e-4);
  }
}

}  // namespace
}  // namespace qumo
