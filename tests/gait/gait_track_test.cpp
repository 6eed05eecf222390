/*
 * Pins down a new foot gait analyser and its first stages: what it holds once built, which
 * recordings its constructor refuses, how turns are stored, how long a recording must be and how
 * signals are upsampled. Tests that need an analyser open their own run on a recording of still
 * feet, altered first where a case calls for it, and build on that run's monitor set, so they
 * share no state. Recordings that cannot be analysed raise a message, while refused turns only
 * leave entries in both files. Upsampling is checked in the analyser's fields and again in the
 * details file.
 */
#include "gait/gait_track.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

TEST(GaitTrack, NewAnalyserHasTwoFeetAndNoResults) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const GaitTrack track(*run->monitorSet);
  EXPECT_EQ(track.nFeet, 2u);
  ASSERT_EQ(track.feet.size(), 2u);
  EXPECT_EQ(track.feet[0].location, monitors::LeftFoot);
  EXPECT_EQ(track.feet[1].location, monitors::RightFoot);
  // Not a number, rather than zero, marks the rate as unset; Upsample fills it in.
  EXPECT_TRUE(std::isnan(track.sampleRate));
  // A goal, not the rate reached: 600 / 128 is about 4.69, and the upsampling test below gets a
  // whole factor of 5, hence 640 Hz.
  EXPECT_EQ(track.targetSampleRate, 600.0);
  EXPECT_EQ(track.detailsPrefix, "/Algorithms/Gait");
  EXPECT_TRUE(track.turnEpochDays.is_empty());
  EXPECT_TRUE(track.epochDays.is_empty());
  EXPECT_TRUE(track.strides.empty());
  EXPECT_TRUE(track.footTurns.empty());
  EXPECT_TRUE(track.validityCriteria.empty());
  EXPECT_TRUE(track.GetLinkedStrides().is_empty());
  EXPECT_EQ(track.GetNoValidLinkedStrides(), 0u);
  // With no rows these matrices still have their columns, so a caller can take column 1 without a
  // special case. On a plain 0 x 0 matrix that access would be out of bounds.
  const arma::mat steps = track.GetStepEpochDays();
  EXPECT_EQ(steps.n_rows, 0u);
  EXPECT_EQ(steps.n_cols, 2u);
  const arma::mat linked = track.GetValidLinkedStepEpochDays();
  EXPECT_EQ(linked.n_rows, 0u);
  EXPECT_EQ(linked.n_cols, 2u);
  const arma::mat pairs = track.GetValidStridePairEpochDays();
  EXPECT_EQ(pairs.n_rows, 0u);
  EXPECT_EQ(pairs.n_cols, 4u);
  EXPECT_TRUE(track.GetAllStepsEpochDays().is_empty());
}

TEST(GaitTrack, DefaultRecordsAreZeroAndStepsCopyTheirArraysDeeply) {
  const Step blank;
  EXPECT_EQ(blank.iStep, 0);
  EXPECT_EQ(blank.iNextStepDetected, 0);
  EXPECT_EQ(blank.valid, 0u);
  EXPECT_FALSE(blank.nextStepPartOfBout);
  EXPECT_FALSE(blank.gaitTurn);
  EXPECT_TRUE(blank.position.is_empty() && blank.velocity.is_empty() && blank.acceleration.is_empty() &&
              blank.pitch.is_empty() && blank.heading.is_empty() && blank.heightForward.is_empty() &&
              blank.heightBackward.is_empty() && blank.epochDays.is_empty());
  EXPECT_EQ(blank.stanceBefore.first, 0);
  EXPECT_EQ(blank.stanceAfter.lastRaw, 0);
  const Foot foot;
  EXPECT_EQ(foot.location, monitors::LeftFoot);
  EXPECT_TRUE(foot.iSteps.empty() && foot.iSegments.empty() && foot.accelerometers.is_empty());

  Step step;
  step.position = arma::mat(3, 3, arma::fill::ones);
  step.epochDays = arma::vec{1.0, 2.0, 3.0};
  Step copy = step;
  // The source changes only after the copy is taken. If the two shared memory, the copy would read
  // 5 and 7 instead of 1 and 2.
  step.position(0, 0) = 5.0;
  step.epochDays(1) = 7.0;
  EXPECT_EQ(copy.position(0, 0), 1.0);
  EXPECT_EQ(copy.epochDays(1), 2.0);
}

TEST(GaitTrack, StrideListsAreFilteredWithDeepCopies) {
  // Each stride is marked by its index i: 10 * i in the first step's iStep and i throughout the
  // second step's position. The flags drop stride 1, so the kept ones must show 0 and 20, in their
  // old order.
  std::vector<Stride> strides(3, Stride(2));
  for (int i = 0; i < 3; ++i) {
    strides[i][0].iStep = 10 * i;
    strides[i][1].position = arma::mat(2, 3, arma::fill::value(i));
  }
  const std::vector<Stride> kept = ExtractValid(strides, {true, false, true});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0][0].iStep, 0);
  EXPECT_EQ(kept[1][0].iStep, 20);
  strides[2][1].position(0, 0) = -1.0;
  EXPECT_EQ(kept[1][1].position(0, 0), 2.0);
  // One flag per stride is required: two flags for three strides are refused, not read as a
  // shorter list.
  const Message message = testing::ThrownMessage([&] { ExtractValid(strides, {true, false}); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
}

TEST(GaitTrack, RefusesRecordingsWithoutBothFeetSynchronisedAt128Hz) {
  struct Case {
    const char* name;
    testing::Recording recording;
    MessageCode code;
    const char* reason;
  };
  testing::Recording oneFoot = testing::StillFeetRecording(640);
  oneFoot.units.pop_back();
  testing::Recording radioOff = testing::StillFeetRecording(640);
  radioOff.units[1].wirelessProtocol = 0;
  testing::Recording otherChannel = testing::StillFeetRecording(640);
  otherChannel.units[1].meshChannel = 9;
  const std::vector<Case> cases = {
      {"one foot missing", oneFoot, NEEDED_SENSOR_MISSING,
       "Required sensor location (Right Foot) is not part of the recording."},
      {"feet at 100 Hz", testing::StillFeetRecording(500, 100), INVALID_SAMPLE_RATE,
       "Sensor location (Left Foot,SI-000001) does not have the required sample rate (128.0 Hz)."},
      {"right foot radio off", radioOff, UNSYNCHRONIZED_SENSORS, nullptr},
      {"right foot on another mesh channel", otherChannel, UNSYNCHRONIZED_SENSORS, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = testing::OpenGaitRun(c.recording);
    // Building alone has to throw. The run is opened outside the lambda, so a failure to open it
    // cannot pass for a refusal.
    const Message message = testing::ThrownMessage([&] { GaitTrack track(*run->monitorSet); });
    EXPECT_EQ(message.code, c.code);
    if (c.reason != nullptr) {
      EXPECT_EQ(message.specificMessage, c.reason);
    }
  }
}

TEST(GaitTrack, SetTurnEpochDaysStoresOnlyWellFormedTurnsFromASynchronisedLumbarSensor) {
  const arma::mat prior = {{0.25, 0.5}};
  const arma::mat two = {{1.0, 1.5}, {2.0, 2.5}};
  struct Case {
    const char* name;
    std::function<void(testing::Recording&)> adjust;
    arma::mat turns;
    arma::mat expected;       // turnEpochDays afterwards
    const char* messageName;  // written to both files; nullptr: none
    int messageCount;         // occurrences in each file
    bool logged;              // the refusal line
  };
  const auto withLumbar = [](testing::Recording&) {};
  // The lumbar sensor is the last unit, at index 2, behind the two feet; these adjustments count
  // on that order.
  const auto withoutLumbar = [](testing::Recording& r) { r.units.pop_back(); };
  const auto radioOff = [](testing::Recording& r) { r.units[2].wirelessProtocol = 0; };
  const auto otherChannel = [](testing::Recording& r) { r.units[2].meshChannel = 9; };
  const arma::mat nonFinite = {{1.0, arma::datum::nan}};
  const arma::mat infinite = {{1.0, arma::datum::inf}};
  // The first row is well formed and the second runs backwards. One bad row refuses the whole
  // matrix, so the first is not stored either.
  const arma::mat reversed = {{1.0, 1.5}, {2.5, 2.0}};
  // An end equal to its start is accepted, as in 3.0 to 3.0; an earlier end is not. The 0 x 0
  // matrix leaves the prior turns in place without any message. Errors of shape or value write one
  // entry per file and no refusal line, whereas a missing or unsynchronised lumbar sensor gives
  // two entries and the line.
  const std::vector<Case> cases = {
      {"two turns", withLumbar, two, two, nullptr, 0, false},
      {"one instant", withLumbar, arma::mat{{3.0, 3.0}}, arma::mat{{3.0, 3.0}}, nullptr, 0, false},
      {"0 x 0 keeps the turns", withLumbar, arma::mat(), prior, nullptr, 0, false},
      {"K x 3", withLumbar, arma::mat(2, 3, arma::fill::ones), prior, "INVALID_OBJECT", 1, false},
      {"2 x 1", withLumbar, arma::mat(2, 1, arma::fill::ones), prior, "INVALID_OBJECT", 1, false},
      {"not a number", withLumbar, nonFinite, prior, "INVALID_OBJECT", 1, false},
      {"infinite", withLumbar, infinite, prior, "INVALID_OBJECT", 1, false},
      {"end before start", withLumbar, reversed, prior, "INVALID_OBJECT", 1, false},
      // The requirement check writes its own entry, this operation a second.
      {"without lumbar sensor", withoutLumbar, two, arma::mat(), "NEEDED_SENSOR_MISSING", 2, true},
      {"lumbar radio off", radioOff, two, arma::mat(), "UNSYNCHRONIZED_SENSORS", 2, true},
      {"lumbar on another mesh channel", otherChannel, two, arma::mat(), "UNSYNCHRONIZED_SENSORS", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Recording recording = testing::StillFeetRecording(640, 128, true);
    c.adjust(recording);
    auto run = testing::OpenGaitRun(recording);
    GaitTrack track(*run->monitorSet);
    // Cases that expect nothing skip this, so they start without turns and show that the refused
    // ones were not stored. In the first case the prior turn is replaced: the result is the two
    // new rows, not three.
    if (!c.expected.is_empty()) {
      track.SetTurnEpochDays(prior);  // what a refusal must leave in place
    }
    testing::LogCapture log(8);
    EXPECT_NO_THROW(track.SetTurnEpochDays(c.turns));
    testing::ExpectNear(track.turnEpochDays, c.expected, 0.0);
    if (c.messageName != nullptr) {
      EXPECT_EQ(testing::MessageCount(run->details, c.messageName), c.messageCount);
      EXPECT_EQ(testing::MessageCount(run->output, c.messageName), c.messageCount);
    } else {
      // Without the group there is no message of any kind, which a count by name could not show.
      EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
      EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Messages"));
    }
    EXPECT_EQ(log.Contains("Turns were detected from the lumbar spine sensor, but the sensor was not synchronized "
                           "with the foot sensors. The turns will not be included in the analysis."),
              c.logged);
    // The feet stay readable whatever happened to the turns.
    EXPECT_NO_THROW(track.Upsample());
  }
}

TEST(GaitTrack, ValidateDataNeedsThreeSecondsOfRecording) {
  // 128 Hz: 384 samples span 2.9921875 s, 385 samples exactly 3 s.
  for (const std::size_t samples : {384u, 385u, 1000u}) {
    SCOPED_TRACE(samples);
    auto run = testing::OpenGaitRun(testing::StillFeetRecording(samples));
    GaitTrack track(*run->monitorSet);
    if (samples < 385) {
      const Message message = testing::ThrownMessage([&] { track.ValidateData(); });
      EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
      EXPECT_EQ(message.origination, "ValidateData(const std::string &filename)");
      EXPECT_EQ(message.specificMessage,
                "The gait analysis algorithm requires that the recording be at least 3 seconds in duration. This "
                "recording was shorter than 3 seconds.");
      EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
    } else {
      EXPECT_NO_THROW(track.ValidateData());
    }
  }
}

TEST(GaitTrack, UpsamplesFiveFoldWithTheLastEpochDayExact) {
  const std::size_t n = 700;
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(n));
  GaitTrack track(*run->monitorSet);
  track.Upsample();
  // Each raw sample becomes five, the last included: 700 give 3500, not the 3496 that filling only
  // the 699 gaps would give.
  const std::size_t N = 5 * n;
  EXPECT_EQ(track.sampleRate, 640.0);
  const arma::vec raw = run->monitorSet->GetEpochDays();
  ASSERT_EQ(track.epochDays.n_elem, N);
  EXPECT_EQ(track.epochDays(0), raw(0));
  EXPECT_EQ(track.epochDays(N - 1), raw(n - 1));
  // First and last times equal the raw ones, so 3499 intervals share the span of 699 raw ones. One
  // interval is therefore 699 / 3499, about 0.1998 of a raw one, slightly under a fifth.
  const double spacing = (raw(n - 1) - raw(0)) / static_cast<double>(N - 1);
  // 1e-11 days is about 0.86 microseconds, small beside a spacing near 1.56 ms, and leaves room
  // for rounding in differences between large day numbers.
  testing::ExpectNear(arma::vec(arma::diff(track.epochDays)), arma::vec(N - 1, arma::fill::value(spacing)), 1e-11);
  for (const Foot& foot : track.feet) {
    ASSERT_EQ(foot.accelerometers.n_rows, N);
    ASSERT_EQ(foot.gyroscopes.n_rows, N);
    EXPECT_EQ(foot.accelerometers.n_cols, 3u);
  }

  const H5::H5File& details = *run->details;
  const std::string P = "/Algorithms/Gait";
  EXPECT_EQ(testing::AttributeDouble(details, P + "/Upsample", "upsampleRate"), 5.0);
  EXPECT_EQ(testing::AttributeDouble(details, P + "/Upsample", "gravity"), 9.8066);
  EXPECT_EQ(testing::AttributeDouble(details, P + "/Upsample", "earthsField"), 53.2);
  EXPECT_EQ(testing::AttributeDouble(details, P + "/Upsample", "sampleRateRaw"), 128.0);
  EXPECT_EQ(testing::AttributeDouble(details, P, "nSamples"), static_cast<double>(N));
  EXPECT_EQ(testing::AttributeDouble(details, P, "sampleRate"), 640.0);
  EXPECT_EQ(testing::DataSetDims(details, P + "/epochDays"), std::vector<hsize_t>{N});
  EXPECT_EQ(testing::DataSetDims(details, P + "/Upsample/epochDaysRaw"), std::vector<hsize_t>{n});
  for (const std::string foot : {"Left Foot", "Right Foot"}) {
    for (const std::string signal : {"accelerometers", "gyroscopes"}) {
      EXPECT_EQ(testing::DataSetDims(details, P + "/Upsample/" + foot + "/" + signal), (std::vector<hsize_t>{N, 3}));
      EXPECT_EQ(testing::DataSetDims(details, P + "/Upsample/" + foot + "/" + signal + "Raw"),
                (std::vector<hsize_t>{n, 3}));
    }
  }
  // The data set is read back row by row, while Armadillo stores matrices by column. Row 1000,
  // column 2 is therefore element 3 * 1000 + 2 = 3002 here, but 2 * 3500 + 1000 = 8000 in the
  // matrix's own memory.
  const std::vector<double> written = testing::DataSetDoubles(details, P + "/Upsample/Right Foot/accelerometers");
  EXPECT_EQ(written[3 * 1000 + 2], track.feet[1].accelerometers(1000, 2));
}

}  // namespace
}  // namespace qumo::gt
