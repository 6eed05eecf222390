// How the ankle gait analyser refuses recordings it cannot analyse: a missing
// ankle, another sample rate, a segment shorter than 3 s and a recording
// without steps, and the names and texts it reports them with.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_track_fixture.h"
#include "ankle_walk_fixture.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace {

struct Input {
  qumo::testing::TempDirectory folder;
  std::unique_ptr<qumo::monitors::MonitorSet> set;
};

// Still units with these labels, `samples` long at `rate` Hz, with the
// sensors' noise (one reading held is a dead sensor's), with output and
// details files.
std::unique_ptr<Input> StillRecording(const std::vector<std::string>& labels, std::size_t samples, int rate = 128) {
  auto input = std::make_unique<Input>();
  qumo::testing::Recording recording;
  for (std::size_t u = 0; u < labels.size(); ++u) {
    recording.units.push_back(qumo::testing::StillUnit("SI-00000" + std::to_string(u + 1), labels[u], samples, rate));
    recording.units.back().hardwareId = 4096 + static_cast<int>(u);
    qumo::testing::AddSensorNoise(recording.units.back(), 2 * u + 1);
  }
  input->set = std::make_unique<qumo::monitors::MonitorSet>(
      qumo::testing::WriteAndOpen(input->folder, "input.h5", recording),
      qumo::testing::CreateFile(input->folder, "output.h5"), qumo::testing::CreateFile(input->folder, "details.h5"));
  return input;
}

TEST(AnkleTrackFailures, AMissingAnkleIsTheRecordingsRequirementMessage) {
  auto input = StillRecording({"Left Ankle"}, 2560);
  qumo::AnkleTrack track(*input->set);
  const qumo::Message message = qumo::testing::ThrownMessage([&] { track.Analyze(); });
  EXPECT_EQ(message.code, qumo::NEEDED_SENSOR_MISSING);
  EXPECT_TRUE(track.steps.empty());
}

TEST(AnkleTrackFailures, OnlyRecordingsAt128HzAreAnalysed) {
  auto input = StillRecording({"Left Ankle", "Right Ankle"}, 2000, 100);
  qumo::AnkleTrack track(*input->set);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { track.Analyze(); }).code, qumo::INVALID_SAMPLE_RATE);
}

TEST(AnkleTrackFailures, SegmentsShorterThanThreeSecondsAreRefused) {
  // 380 samples last 379 / 128 = 2.96 s, printed as 3.0.
  auto shortInput = StillRecording({"Left Ankle", "Right Ankle"}, 380);
  qumo::AnkleTrack shortTrack(*shortInput->set);
  qumo::testing::LogCapture log(2);
  const qumo::Message message = qumo::testing::ThrownMessage([&] { shortTrack.Analyze(); });
  EXPECT_EQ(message.code, qumo::INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.origination, "qumo::AnkleTrack::CheckRequirements()");
  EXPECT_EQ(message.specificMessage,
            "The gait analysis algorithm for ankles requires that the recording be at least 3 seconds in duration. "
            "This recording was 3.0.");
  EXPECT_TRUE(log.Contains("qumo::AnkleTrack::Analyze() ended with message INSUFFICIENT_RECORDING_DURATION."));
  EXPECT_TRUE(log.Contains("Leaving  qumo::AnkleTrack::Analyze() (failed)"));

  // Exactly 3 s passes the duration check and fails later, on the steps.
  auto exact = StillRecording({"Left Ankle", "Right Ankle"}, 385);
  qumo::AnkleTrack exactTrack(*exact->set);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { exactTrack.Analyze(); }).code, qumo::INSUFFICIENT_STEPS_DETECTED);
}

TEST(AnkleTrackFailures, AStillRecordingHasTooFewCycles) {
  auto input = StillRecording({"Left Ankle", "Right Ankle", "Lumbar"}, 20 * 128);
  {
    qumo::AnkleTrack track(*input->set);
    const qumo::Message message = qumo::testing::ThrownMessage([&] { track.Analyze(); });
    EXPECT_EQ(message.code, qumo::INSUFFICIENT_STEPS_DETECTED);
    EXPECT_EQ(static_cast<int>(message.code), 12);
    EXPECT_EQ(message.specificMessage, "Insufficient cycles found during initial step detection");
    EXPECT_EQ(message.origination, "qumo::AnkleTrack::DetectInitialSteps()");
    EXPECT_TRUE(track.steps.empty());
  }
  input->set.reset();
  const H5::H5File details = qumo::testing::OpenForReading(input->folder.File("details.h5"));
  EXPECT_EQ(qumo::testing::AttributeDouble(details, "/Algorithms/AnkleTrack", "ankleTrackStartedProcessing"), 1.0);
  EXPECT_FALSE(details.openGroup("/Algorithms/AnkleTrack").attrExists("ankleTrackFinishedProcessing"));
  EXPECT_TRUE(details.nameExists("/Messages/INSUFFICIENT_STEPS_DETECTED"));
  const H5::H5File output = qumo::testing::OpenForReading(input->folder.File("output.h5"));
  EXPECT_TRUE(output.nameExists("/Messages/INSUFFICIENT_STEPS_DETECTED"));
}

// A walk of six strides per leg: steps are found, too few to learn the step
// templates from. The message keeps its code and text; the analyser keeps
// each leg's count for a report, and for every leg left without steps (not
// only the one the message names) the log and the details file say how many
// steps were found and how many are needed.
TEST(AnkleTrackFailures, AWalkTooShortForTheTemplatesSaysHowManyStepsItHas) {
  qumo::testing::AnkleWalkOptions options;
  options.walking.passes = 1;
  options.walking.stridesPerPass = 6;
  qumo::testing::AnkleWalk walk(options, false);
  qumo::testing::LogCapture log(4);
  const qumo::Message message = qumo::testing::ThrownMessage([&] { walk.track().Analyze(); });
  EXPECT_EQ(message.code, qumo::INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(message.specificMessage, "No steps detected for Left Ankle");
  const std::map<qumo::AnkleTrack::Side, qumo::AnkleTrack::TemplateStepCount> counts = walk.track().templateStepCounts;
  const std::map<qumo::AnkleTrack::Side, std::vector<qumo::AnkleTrack::Step>> steps = walk.track().steps;
  walk.Close();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_FALSE(counts.at(qumo::AnkleTrack::Left).kept);
  const H5::H5File details = qumo::testing::OpenForReading(walk.DetailsPath());
  for (const auto& [side, count] : counts) {
    const std::string name = qumo::AnkleTrack::GetSideString(side) + " Ankle";
    SCOPED_TRACE(name);
    if (count.kept) {
      EXPECT_EQ(count.found, steps.at(side).size());
      continue;
    }
    const std::string group = "/Algorithms/AnkleTrack/03 Template Detection/" + name;
    EXPECT_EQ(qumo::testing::AttributeDouble(details, group, "nStepsFound"), static_cast<double>(count.found));
    EXPECT_EQ(qumo::testing::AttributeDouble(details, group, "nStepsNeeded"), 10.0);
    EXPECT_TRUE(log.Contains("qumo::AnkleTrack::DetectTemplateSteps(): " + std::to_string(count.found) +
                             " steps found for " + name + ", at least 10 needed to learn the step templates."));
    // The walk's swings, less the first and last, which the templates can't match.
    EXPECT_GE(count.found, 3u);
    EXPECT_LE(count.found, 9u);
  }
}

TEST(AnkleTrackFailures, SidesAndLocations) {
  EXPECT_EQ(qumo::AnkleTrack::GetMonitorLocation(qumo::AnkleTrack::Left), qumo::monitors::LeftAnkle);
  EXPECT_EQ(qumo::AnkleTrack::GetMonitorLocation(qumo::AnkleTrack::Right), qumo::monitors::RightAnkle);
  EXPECT_EQ(qumo::AnkleTrack::GetMonitorLocation(qumo::AnkleTrack::Side(7)), qumo::monitors::RightAnkle);
  EXPECT_EQ(qumo::AnkleTrack::GetSideString(qumo::AnkleTrack::Left), "Left");
  EXPECT_EQ(qumo::AnkleTrack::GetSideString(qumo::AnkleTrack::Right), "Right");
  const qumo::Message message =
      qumo::testing::ThrownMessage([] { qumo::AnkleTrack::GetSideString(qumo::AnkleTrack::Side(2)); });
  EXPECT_EQ(message.code, qumo::UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(message.origination, "qumo::AnkleTrack::GetSideString()");
  EXPECT_EQ(message.specificMessage, "Tried to find a string for a side that is not yet implemented: ");
}

TEST(AnkleTrackFailures, SubjectFrameRotation) {
  qumo::testing::ExpectNear(qumo::GetSubjectFrameRotation(0.0), arma::mat(arma::eye(2, 2)), 0.0);
  qumo::testing::ExpectNear(qumo::GetSubjectFrameRotation(M_PI / 2.0), arma::mat{{0.0, -1.0}, {1.0, 0.0}}, 1e-15);
}

}  // namespace
