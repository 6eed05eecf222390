// The rotation test run through the application on the simulated rotation
// test (the left wrist, then the right one): both wrists' rows side by side
// at each output path with their locations and codes, their amplitudes
// against the truth, and a missing location kept while the others are
// still written.
#include "application/analyze_rotation.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_rotation.h"

namespace qumo {
namespace {

const std::vector<std::string> kRotationPaths = {"/Measures/Rotation/Rotation Amplitude",
                                                 "/Measures/Rotation/Rotation Rate Amplitude",
                                                 "/Measures/Rotation/Rotation Intervals"};

class RotationTestRun : public testing::ApplicationRunTest {
 protected:
  void SetUp() override {
    testing::SimulationSettings settings;
    settings.sampling.sampleRate = 128.0;
    testing::GenerateRecording("rotation-test", 1, settings, File("rotation.h5"), File("rotation_truth.h5"));
  }

  testing::RunResult RunRotation(std::vector<std::string> extraWords) const {
    std::vector<std::string> words = {"-i", File("rotation.h5"), "-o", File("out.h5"), "-d", File("details.h5")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeRotation>(), words);
  }

  // Both wrists' rows at each path: left wrist (20) rows first, then the
  // right wrist (21), each row with its path's code; the amplitudes' median
  // within 2 % of each wrist's true amplitude.
  void ExpectBothWrists() const {
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    const std::vector<testing::RotationTestPhaseTruth> truth =
        testing::RotationTestTruthOf(testing::NamedRotationTestSettings());
    for (const std::string& path : kRotationPaths) {
      SCOPED_TRACE(path);
      const std::vector<double> values = testing::DataSetDoubles(output, path + "/values");
      const std::vector<unsigned long long> locations = testing::DataSetUInt64(output, path + "/locations");
      const std::vector<unsigned long long> codes = testing::DataSetUInt64(output, path + "/codes");
      ASSERT_EQ(locations.size(), values.size());
      ASSERT_EQ(codes.size(), values.size());
      ASSERT_TRUE(std::is_sorted(locations.begin(), locations.end()));
      ASSERT_EQ(locations.front(), 20u);
      ASSERT_EQ(locations.back(), 21u);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), codes.front()), static_cast<long>(codes.size()));
      if (path != kRotationPaths.front()) continue;
      for (std::size_t wrist = 0; wrist < 2; ++wrist) {
        std::vector<double> amplitudes;
        for (std::size_t row = 0; row < values.size(); ++row) {
          if (locations[row] == 20u + wrist) amplitudes.push_back(values[row]);
        }
        std::nth_element(amplitudes.begin(), amplitudes.begin() + amplitudes.size() / 2, amplitudes.end());
        EXPECT_NEAR(amplitudes[amplitudes.size() / 2], truth[wrist].amplitude, 0.02 * truth[wrist].amplitude) << wrist;
      }
    }
  }
};

TEST_F(RotationTestRun, BothWristsShareEachPathWithTheirLocationsAndCodes) {
  const testing::RunResult result = RunRotation({});
  ASSERT_EQ(result.status, 0) << result.standardError;
  ExpectBothWrists();
}

// A foot the recording lacks fails its location's stage, which is kept; the
// wrists after it are still analysed and written.
TEST_F(RotationTestRun, AMissingLocationIsKeptAndTheOthersAreStillWritten) {
  const testing::RunResult result = RunRotation({"-x", "LEFT_FOOT", "-x", "LEFT_WRIST", "-x", "RIGHT_WRIST"});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)),
                                       "/Messages/NEEDED_SENSOR_MISSING/Occurrence00001", "specificMessage"),
              "Required sensor location (Left Foot) is not part of the recording.")
        << file;
  }
  ExpectBothWrists();
}

// One wrist alone is still written with its locations.
TEST_F(RotationTestRun, OneWristAloneIsWrittenWithItsLocation) {
  const testing::RunResult result = RunRotation({"-x", "RIGHT_WRIST"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const std::vector<unsigned long long> locations =
      testing::DataSetUInt64(testing::OpenForReading(File("out.h5")), kRotationPaths.front() + "/locations");
  ASSERT_FALSE(locations.empty());
  EXPECT_EQ(std::count(locations.begin(), locations.end(), 21u), static_cast<long>(locations.size()));
}

TEST_F(RotationTestRun, AnInvalidLocationCodeEndsTheTestBeforeAnyAnalysis) {
  const testing::RunResult result = RunRotation({"-x", "LEFT_TOE"});
  EXPECT_EQ(result.status, INVALID_LOCATION_CODE) << result.standardError;
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), "/Measures/Rotation"));
}

}  // namespace
}  // namespace qumo
