/*
 * Runs the step detection on simulated walks and compares the result with the simulator's ground
 * truth and with what is written to the output and details files. Detect builds a recording from a
 * scenario and a seed, then runs the stages in order up to DetectTemplateSteps and returns the
 * track together with the truth. ExpectOneStepPerSwing matches detected steps to true swings in
 * seconds. The remaining tests look at the template spreads and at the layout of the details file.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "hdf/hdf_file.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"

namespace qumo::gt {
namespace {

struct TemplateWalk {
  // Shown in the trace message, so a failure names the walk it came from.
  const char* name;
  testing::WalkingSettings settings;
};

std::vector<TemplateWalk> TemplateWalks() {
  testing::WalkingSettings walking;
  testing::WalkingSettings turns;
  // Each variant changes one setting and leaves the others at their defaults, so a failure points
  // to that setting.
  turns.passes = 3;
  testing::WalkingSettings slow;
  slow.strideTime = 1.6;
  testing::WalkingSettings fast;
  fast.strideTime = 0.9;
  testing::WalkingSettings shortStrides;
  shortStrides.strideLength = 0.8;
  return {{"walking", walking}, {"walking-turns", turns}, {"slow", slow}, {"fast", fast}, {"short", shortStrides}};
}

testing::SimulationSettings Noisy(bool noisy) {
  testing::SimulationSettings settings;
  if (noisy) {
    settings.errors = testing::WalkNoise();
    // Set after the assignment above, which replaces the whole errors struct and would undo it.
    settings.errors.timeStampJitter = 200.0;
  }
  return settings;
}

// Stages 1 to 4 on a simulated walk.
struct DetectedWalk {
  // The track is constructed from this run's monitor set, so the run is declared first and
  // destroyed last. Both are held by pointer and keep their addresses when the struct is returned.
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;
  testing::GroundTruth truth;
};

DetectedWalk Detect(const testing::WalkingSettings& walking, std::uint64_t seed, bool noisy) {
  testing::WalkingSettings settings = walking;
  // The same seed drives the walk and the simulation, so a run can be repeated from the seed in
  // the trace message.
  settings.seed = seed;
  testing::SimulationSettings simulation = Noisy(noisy);
  simulation.seed = seed;
  const testing::SimulatedRecording recording = Simulate(WalkingScenario(settings), simulation);
  DetectedWalk walk;
  walk.truth = recording.truth;
  walk.run = testing::OpenSimulatedWalk(recording);
  walk.track = std::make_unique<GaitTrack>(*walk.run->monitorSet);
  walk.track->ValidateData();
  walk.track->Upsample();
  // The derived values depend on the sample rate, so they are computed after Upsample and before
  // the detection stages.
  walk.track->derived = GaitTrackDerived::Of(walk.track->settings, walk.track->sampleRate);
  walk.track->DetectInitialSteps();
  walk.track->DetectTemplateSteps();
  return walk;
}

// Every swing of a foot (its toe-off to its initial contact) holds exactly
// one detected step of that foot, except that the first and the last swing
// may hold none, and no detected step lies outside a swing.
void ExpectOneStepPerSwing(const DetectedWalk& walk) {
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f == 0 ? "left" : "right");
    std::vector<std::pair<double, double>> swings;
    for (const testing::StepTruth& step : walk.truth.steps) {
      // The truth holds the steps of both feet in one list, and foot values 0 and 1 match the
      // indices of track->feet.
      if (static_cast<int>(step.foot) == f) swings.emplace_back(step.toeOff, step.initialContact);
    }
    // Sorting by toe-off makes the first and last entries the swings at the ends of the walk,
    // which get the looser check below.
    std::sort(swings.begin(), swings.end());
    // The first and last swings may be empty, so with fewer than three no swing would be required
    // to hold a step. A failure here returns from this function only; the calling test goes on.
    ASSERT_GE(swings.size(), 3u);
    std::vector<double> times;
    // Sample indices become seconds to match the truth: at 640 Hz, sample 1280 is 2 s.
    for (const int iStep : walk.track->feet[f].iSteps) times.push_back(iStep / walk.track->sampleRate);
    std::vector<int> perSwing(swings.size(), 0);
    for (const double t : times) {
      bool inside = false;
      for (std::size_t s = 0; s < swings.size(); ++s) {
        // Both ends count as inside, so a step exactly at toe-off or initial contact is accepted.
        if (swings[s].first <= t && t <= swings[s].second) {
          ++perSwing[s];
          inside = true;
        }
      }
      EXPECT_TRUE(inside) << "step at " << t << " s lies outside every swing";
    }
    for (std::size_t s = 0; s < swings.size(); ++s) {
      const bool end = s == 0 || s + 1 == swings.size();
      if (end) {
        // An end swing may be missed, but two steps in it are still an error.
        EXPECT_LE(perSwing[s], 1) << "swing " << swings[s].first << " - " << swings[s].second;
      } else {
        EXPECT_EQ(perSwing[s], 1) << "swing " << swings[s].first << " - " << swings[s].second;
      }
    }
  }
}

// Two passes with 3 s of standing after the turn. The first swing after the
// pause fails the depth test (te rests at about 1 in the standing before
// it) and must come back through the gap filling, which must not put a step
// into the pause, where te rests below its gap threshold too.
TEST(DetectTemplateSteps, FindsEverySwingAroundAStandingPause) {
  testing::WalkingSettings pause;
  pause.passes = 2;
  // Standing time holds no swing, so a step placed in the pause fails the check that each step
  // lies inside one.
  pause.pauseBetweenPasses = 3.0;
  for (const bool noisy : {false, true}) {
    for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
      SCOPED_TRACE(std::string(noisy ? "noisy" : "noise-free") + " seed " + std::to_string(seed));
      ExpectOneStepPerSwing(Detect(pause, seed, noisy));
    }
  }
}

TEST(DetectTemplateSteps, FindsEverySwingOfSimulatedWalks) {
  for (const TemplateWalk& w : TemplateWalks()) {
    for (const bool noisy : {false, true}) {
      for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
        SCOPED_TRACE(std::string(w.name) + (noisy ? " noisy" : " noise-free") + " seed " + std::to_string(seed));
        const DetectedWalk walk = Detect(w.settings, seed, noisy);
        // Run first, so that the file comparison below uses steps already checked against the
        // truth.
        ExpectOneStepPerSwing(walk);
        // The output file carries the same steps as seconds.
        const H5::H5File& output = *walk.run->output;
        const char* names[2] = {"Left", "Right"};
        for (int f = 0; f < 2; ++f) {
          const std::vector<double> written =
              testing::DataSetDoubles(output, std::string("/Events/Gait/Lower Limb/All Steps ") + names[f]);
          ASSERT_EQ(written.size(), walk.track->feet[f].iSteps.size());
          for (std::size_t k = 0; k < written.size(); ++k) {
            // Compared without a tolerance: the written value has to be the index divided by the
            // rate. Multiplying by a rounded 1/640 could differ in the last bit.
            EXPECT_EQ(written[k], walk.track->feet[f].iSteps[k] / 640.0);
          }
        }
      }
    }
  }
}

TEST(DetectTemplateSteps, OnANoisyWalkOnlyTheRestingFootsRotationReachesTheSpreadFloor) {
  // Channels: 01 left acceleration, 02 left rotation, 03 right acceleration,
  // 04 right rotation. Around a step of one foot the other foot rests, and
  // its low-passed gyroscope noise varies so little from step to step that
  // the spread floor is reached there; every other channel stays above it.
  const DetectedWalk walk = Detect(testing::WalkingSettings{}, 1, true);
  const H5::H5File& details = *walk.run->details;
  for (const std::string iteration : {"Iteration01", "Iteration02"}) {
    for (const std::string foot : {"Left Foot", "Right Foot"}) {
      // A Left Foot template is cut around left steps, while the right foot rests, so its exempt
      // channel is the right rotation, and the other way round.
      const std::string restingRotation = foot == "Left Foot" ? "Channel04" : "Channel02";
      for (const std::string channel : {"Channel01", "Channel02", "Channel03", "Channel04"}) {
        const std::vector<double> sigma =
            testing::DataSetDoubles(details, "/Algorithms/Gait/Step Detection Template/Iterations/" + iteration + "/" +
                                                 foot + "/" + channel + "/sigma");
        // Must stop the test here, since the minimum of an empty vector would be read through its
        // end iterator.
        ASSERT_FALSE(sigma.empty());
        // The smallest value decides, because one sample at the floor is enough to show that the
        // floor was reached.
        const double smallest = *std::min_element(sigma.begin(), sigma.end());
        if (channel != restingRotation) {
          EXPECT_GT(smallest, 2e-3) << iteration << " " << foot << " " << channel;
        }
      }
    }
  }
}

TEST(DetectTemplateSteps, DetailsOfStagesOneToFourPathByPath) {
  const DetectedWalk walk = Detect(testing::WalkingSettings{}, 1, false);
  const GaitTrack& track = *walk.track;
  const H5::H5File& details = *walk.run->details;
  const hsize_t N = track.epochDays.n_elem;
  // Names are sorted on both sides, so the tests do not depend on the order in which the file
  // lists them. The lists must match exactly: an extra dataset fails as well as a lost one.
  const auto members = [&](const std::string& path) {
    std::vector<std::string> names = testing::GroupMembers(details, path);
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string P = "/Algorithms/Gait";
  // There is no Strides group yet, because Detect stops before FindStrides.
  EXPECT_EQ(members(P), sorted({"Step Detection Initial", "Step Detection Template", "Upsample", "epochDays"}));
  EXPECT_EQ(members(P + "/Upsample"), sorted({"Left Foot", "Right Foot", "epochDaysRaw"}));
  EXPECT_EQ(members(P + "/Upsample/Left Foot"),
            sorted({"accelerometers", "accelerometersRaw", "gyroscopes", "gyroscopesRaw"}));
  EXPECT_EQ(members(P + "/Step Detection Initial"), sorted({"Left Foot", "Right Foot"}));
  for (const std::string foot : {"Left Foot", "Right Foot"}) {
    const std::string I = P + "/Step Detection Initial/" + foot;
    EXPECT_EQ(members(I), sorted({"iSteps", "primaryGyroscopeMagnitudes", "primaryGyroscopeMagnitudesSmoothed",
                                  "secondaryAccelerometerMagnitudes", "secondaryGyroscopeMagnitudes"}));
    // The recorded limits leave a gap between the two states: still ends at 10.591128 and 0.85,
    // while transition starts at 10.78726 and 1.5.
    EXPECT_EQ(testing::AttributeDouble(details, I, "stillAccelerationMin"), 9.414336);
    EXPECT_EQ(testing::AttributeDouble(details, I, "stillAccelerationMax"), 10.591128);
    EXPECT_EQ(testing::AttributeDouble(details, I, "stillRotationRateMax"), 0.85);
    EXPECT_EQ(testing::AttributeDouble(details, I, "transitionAccelerationMin"), 10.78726);
    EXPECT_EQ(testing::AttributeDouble(details, I, "transitionRotationRateMin"), 1.5);
  }

  const std::string T = P + "/Step Detection Template";
  EXPECT_EQ(members(T), sorted({"Iterations", "magnitudes"}));
  EXPECT_EQ(testing::AttributeDouble(details, T, "templateErrorThreshold"), 2.0);
  EXPECT_EQ(testing::AttributeDouble(details, T, "templateErrorMax"), 3.0);
  EXPECT_EQ(testing::AttributeDouble(details, T, "stepDurationMax"), 5.0);
  // One row for each upsampled sample and one column for each of the four channels.
  EXPECT_EQ(testing::DataSetDims(details, T + "/magnitudes"), (std::vector<hsize_t>{N, 4}));
  EXPECT_EQ(members(T + "/Iterations"), sorted({"Iteration01", "Iteration02"}));
  const std::vector<std::string> channels = {"Channel01", "Channel02", "Channel03", "Channel04"};
  for (const std::string iteration : {"Iteration01", "Iteration02"}) {
    for (int f = 0; f < 2; ++f) {
      const std::string I = T + "/Iterations/" + iteration + (f == 0 ? "/Left Foot" : "/Right Foot");
      SCOPED_TRACE(I);
      std::vector<std::string> expected = {"epochDays", "iSteps", "templateError"};
      expected.insert(expected.end(), channels.begin(), channels.end());
      // Only the right foot's group holds the shift search, so the left one must not contain these
      // two datasets.
      if (f == 1) {
        expected.push_back("errorShift");
        expected.push_back("tErrorShift");
      }
      EXPECT_EQ(members(I), sorted(expected));
      EXPECT_EQ(testing::DataSetDims(details, I + "/templateError"), std::vector<hsize_t>{N});
      // The length of the first channel's average serves as the reference: every channel's sigma
      // must have it, so the spreads of all channels cover the same window.
      const std::vector<hsize_t> L = testing::DataSetDims(details, I + "/Channel01/average");
      for (const std::string& channel : channels) {
        EXPECT_EQ(members(I + "/" + channel), sorted({"average", "sigma"}));
        EXPECT_EQ(testing::DataSetDims(details, I + "/" + channel + "/sigma"), L);
        EXPECT_GT(testing::AttributeDouble(details, I + "/" + channel, "scale"), 0.0);
      }
      if (f == 1) {
        // 2c + 1 shifts of at most 0.25 s either way, c = 160 at 640 Hz.
        const std::vector<double> shifts = testing::DataSetDoubles(details, I + "/tErrorShift");
        ASSERT_EQ(shifts.size(), 321u);
        // 160 / 640 is exactly 0.25 in binary, so the ends of the shift range can be compared
        // without a tolerance.
        EXPECT_EQ(shifts.front(), -0.25);
        EXPECT_EQ(shifts.back(), 0.25);
        EXPECT_EQ(testing::DataSetDims(details, I + "/errorShift"), std::vector<hsize_t>{321});
      }
    }
  }
  // The second iteration's lists are the feet's final ones.
  for (int f = 0; f < 2; ++f) {
    const std::string I = T + "/Iterations/Iteration02" + (f == 0 ? "/Left Foot" : "/Right Foot");
    // Read as 64-bit integers and narrowed to int below to compare with the track's own list.
    const std::vector<long long> written = testing::DataSetInt64(details, I + "/iSteps");
    EXPECT_EQ(std::vector<int>(written.begin(), written.end()), track.feet[f].iSteps);
    const std::vector<double> days = testing::DataSetDoubles(details, I + "/epochDays");
    ASSERT_EQ(days.size(), track.feet[f].iSteps.size());
    for (std::size_t k = 0; k < days.size(); ++k) {
      // The day of a step is looked up in the upsampled time axis at the step's index, so the
      // values must match bit for bit.
      EXPECT_EQ(days[k], track.epochDays(track.feet[f].iSteps[k]));
    }
  }
}

}  // namespace
}  // namespace qumo::gt
