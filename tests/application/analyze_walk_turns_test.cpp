// The walk test's turn, coordination and postural-adjustment stages run
// through the application on the full simulated walk (two 180-degree turns,
// wrists, a postural adjustment before the first step): the turns and their
// steps against the truth, the arm coordination of both wrists, the stages
// in their order, and the failures the stages keep, record or ignore.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analyze_walk_fixture.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_walk_start.h"

namespace qumo {
namespace {

using testing::Contains;
using testing::DataSetDoubles;
using testing::FullWalk;
using testing::GroundTruth;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::RunResult;
using testing::SensorSite;
using testing::SimulatedRecording;
using testing::Specific;
using testing::WalkInput;
using testing::WalkTestRun;

const std::string kTurnAngles = "/Measures/Turn Analysis/Turn Angle/values";
const std::string kTurnSteps = "/Measures/Turn Analysis/No. Steps/values";
const std::string kLumbarTurnSteps = "/Measures/Turns/Steps/values";
const std::string kApaDuration = "/Measures/Anticipatory Postural Adjustment/APA Duration";
const std::string kLumbarHeadingRate = "/Algorithms/Heading Rates/Lumbar Spine/rotationalRateVertical";

// Initial contacts of both feet from the start to the end of each true turn.
std::vector<double> TruthContactsInTurns(const GroundTruth& truth) {
  std::vector<double> counts;
  for (const auto& turn : truth.turns) {
    double count = 0.0;
    for (const auto& step : truth.steps) {
      if (step.initialContact >= turn.start && step.initialContact <= turn.end) count += 1.0;
    }
    counts.push_back(count);
  }
  return counts;
}

struct FullWalkCase {
  std::uint64_t seed;
  bool noisy;
};

class WalkTurnStages : public WalkTestRun, public ::testing::WithParamInterface<FullWalkCase> {};

TEST_P(WalkTurnStages, TurnsStepsCoordinationAndAdjustmentOfTheFullWalk) {
  WalkInput input = FullWalk();
  input.seed = GetParam().seed;
  input.noisy = GetParam().noisy;
  const SimulatedRecording walk = WriteWalk(input);
  const RunResult result = RunWalk({});
  ASSERT_EQ(result.status, 0) << result.standardError;

  const H5::H5File output = OpenForReading(File("out.h5"));
  const H5::H5File details = OpenForReading(File("details.h5"));
  const std::vector<double> truthCounts = TruthContactsInTurns(walk.truth);
  ASSERT_EQ(truthCounts.size(), 2u);

  // One row per merged turn, each about half a revolution.
  const std::vector<double> angles = DataSetDoubles(output, kTurnAngles);
  ASSERT_EQ(angles.size(), truthCounts.size());
  for (const double angle : angles) {
    EXPECT_NEAR(std::abs(angle), 180.0, 10.0);
  }
  const std::vector<double> turnSteps = DataSetDoubles(output, kTurnSteps);
  const std::vector<double> lumbarSteps = DataSetDoubles(output, kLumbarTurnSteps);
  ASSERT_EQ(turnSteps.size(), truthCounts.size());
  ASSERT_EQ(lumbarSteps.size(), truthCounts.size());
  for (std::size_t t = 0; t < truthCounts.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(turnSteps[t], truthCounts[t], 1.0);
    EXPECT_NEAR(lumbarSteps[t], truthCounts[t], 1.0);
  }
  // The lumbar turns with their steps are written to the details file too.
  EXPECT_EQ(DataSetDoubles(details, kLumbarTurnSteps), lumbarSteps);

  for (const std::string wrist : {"Left Wrist", "Right Wrist"}) {
    EXPECT_TRUE(PathExists(details, "/Metrics/Coordination/" + wrist)) << wrist;
  }
  EXPECT_TRUE(PathExists(details, kLumbarHeadingRate));

  // The adjustment before the first step, as long as the true one.
  const testing::WalkingSettings walking = testing::WalkingOf(input);
  const testing::WalkStartTruth start = testing::WalkStartTruthOf(testing::WalkingScenario(walking), walking, kRate);
  const std::vector<double> apa = DataSetDoubles(output, kApaDuration + "/values");
  ASSERT_EQ(apa.size(), 1u);
  EXPECT_NEAR(apa[0], start.apaEnd - start.apaStart, input.noisy ? 0.15 : 0.1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WalkTurnStages,
                         ::testing::Values(FullWalkCase{1, false}, FullWalkCase{2, true}, FullWalkCase{3, true}),
                         [](const ::testing::TestParamInfo<FullWalkCase>& info) {
                           return "seed" + std::to_string(info.param.seed) + (info.param.noisy ? "_noisy" : "");
                         });

// Each stage's entry line, in the order the stages run.
TEST_F(WalkTestRun, TheStagesRunInTheirOrder) {
  WriteWalk(FullWalk());
  const RunResult result = RunWalk({});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const std::string log = Log();
  const std::vector<std::string> entries = {
      "Entering qumo::WriteMonitorHeadingRates",
      "Entering qumo::OrientationTrack",
      "Entering qumo::TurnDetector",
      "Entering qumo::gt::GaitTrack",
      "Entering qumo::AnkleTrack",
      "Entering qumo::CoordinationAnalysis",
      "Entering qumo::TurnDetector",
      "Entering qumo::DetectTurns",
      "Entering qumo::AnticipatoryPosturalAdjustment",
      "Entering qumo::GaitRangeOfMotion",
  };
  std::size_t from = 0;
  for (const std::string& entry : entries) {
    const std::size_t at = log.find(entry, from);
    ASSERT_NE(at, std::string::npos) << entry << " after position " << from;
    from = at;
  }
}

// Without a lumbar sensor both turn stages fail with the codes they exempt:
// written to both files, not kept; the postural adjustment's requirement
// failure is recorded only.
TEST_F(WalkTestRun, WithoutALumbarSensorTheTurnStagesAreRecordedOnly) {
  WalkInput input = FullWalk();
  input.without = {SensorSite::LumbarSpine};
  WriteWalk(input);
  const RunResult result = RunWalk({});
  EXPECT_EQ(result.status, 0) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Each turn detector writes its refusal itself; only the second one's
    // stage writes it again (the first one's failure is ignored).
    EXPECT_EQ(MessageCount(File(file), "MISSING_LUMBAR_FOR_TURN_DETECTION"), 3.0);
    // The requirement checks of the lumbar turns and of the postural
    // adjustment, each written again by its stage.
    EXPECT_EQ(MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 4.0);
  }
  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_FALSE(PathExists(output, "/Measures/Turns/Steps"));
  EXPECT_TRUE(PathExists(output, "/Measures/Gait/Lower Limb/Cadence")) << "the foot gait ran without turn intervals";
  EXPECT_FALSE(PathExists(output, "/Measures/Anticipatory Postural Adjustment"));
}

// A wrist named with -x that the recording lacks fails the coordination
// stage, which keeps it.
TEST_F(WalkTestRun, AMissingCoordinationLocationIsKept) {
  WalkInput input = FullWalk();
  input.without = {SensorSite::LeftWrist};
  WriteWalk(input);
  const RunResult result = RunWalk({"-x", "LEFT_WRIST", "-x", "RIGHT_WRIST"});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  const H5::H5File details = OpenForReading(File("details.h5"));
  EXPECT_EQ(Specific(File("details.h5"), "NEEDED_SENSOR_MISSING"),
            "Required sensor location (Left Wrist) is not part of the recording.");
  EXPECT_FALSE(PathExists(details, "/Metrics/Coordination/Right Wrist")) << "the loop ends at the failing location";
  EXPECT_TRUE(PathExists(OpenForReading(File("out.h5")), kLumbarTurnSteps)) << "the later stages still run";
}

// An invalid location code fails the coordination stage before any location
// is analysed; the failure is kept and the later stages still run.
TEST_F(WalkTestRun, AnInvalidCoordinationLocationCodeIsKept) {
  WriteWalk(FullWalk());
  const RunResult result = RunWalk({"-x", "LEFT_TOE"});
  EXPECT_EQ(result.status, INVALID_LOCATION_CODE) << result.standardError;
  EXPECT_FALSE(PathExists(OpenForReading(File("details.h5")), "/Metrics/Coordination"));
  EXPECT_TRUE(PathExists(OpenForReading(File("out.h5")), kApaDuration)) << "the later stages still run";
}

}  // namespace
}  // namespace qumo
