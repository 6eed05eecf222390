// Steps: trains of pulses along gravity give all but seven of their pulses
// (one lost to periodicity, two to similarity, four to continuity), at 30 Hz
// and resampled; a still sensor and a short train give none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

// Five minutes of a wrist with `trains`, still between them; with `noisy`,
// with the noise of a worn sensor on its accelerometer and gyroscope.
std::unique_ptr<testing::LumbarRun> OpenSteps(int rate, const std::vector<testing::StepTrain>& trains,
                                              const arma::vec3& gravity = {0.0, 0.0, 1.0}, bool noisy = false) {
  testing::ActivitySettings settings;
  settings.duration = 300.0;
  settings.sampleRate = rate;
  settings.units[0].steps = trains;
  settings.units[0].gravity = gravity;
  testing::Recording recording = testing::ActivityRecording(settings);
  if (noisy) testing::AddSensorNoise(recording.units[0], 1);
  return testing::OpenLumbarRecording(recording);
}

TEST(ActigraphySteps, EachTrainGivesAllButSevenOfItsPulses) {
  struct StepCase {
    int rate;
    arma::vec3 gravity;
  };
  for (const StepCase& c :
       {StepCase{30, {0.0, 0.0, 1.0}}, StepCase{128, {0.0, 0.0, 1.0}}, StepCase{100, {0.6, 0.0, 0.8}}}) {
    const auto run = OpenSteps(c.rate, {{20.0, 20}}, c.gravity);
    Actigraphy actigraphy(*run->set);
    actigraphy.SetLocation(monitors::LeftWrist);
    actigraphy.DetectSteps();
    ASSERT_EQ(actigraphy.iSteps.n_elem, 13u) << c.rate << " Hz";
    // The first train's steps are its pulses 3 … 15, half a second apart.
    for (arma::uword k = 0; k < 13; ++k) {
      const double pulseMiddle = (20.0 + 0.5 * (k + 3) + 0.125) * 30.0;
      EXPECT_NEAR(static_cast<double>(actigraphy.iSteps(k)), pulseMiddle, 1.0) << c.rate << " Hz, step " << k;
    }
  }
}

TEST(ActigraphySteps, TrainsInOneRecordingJoinAcrossTheStillGap) {
  // The stretch from the last peak of one train to the first of the next
  // holds movement, and the heights two apart still match: only the first
  // train's last pulse (periodicity) is lost between them, so 20 + 41 pulses
  // give 61 - 8 steps.
  const auto run = OpenSteps(30, {{20.0, 20}, {100.0, 41}});
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.DetectSteps();
  EXPECT_EQ(actigraphy.iSteps.n_elem, 53u);
}

// Both at rest as a worn sensor is, with its noise: 0.001 g a sample, far
// below the peaks' threshold.
TEST(ActigraphySteps, AStillSensorAndAShortTrainHaveNone) {
  const arma::vec3 flat = {0.0, 0.0, 1.0};
  const auto run = OpenSteps(30, {{50.0, 4}}, flat, true);
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  // Steps of another location are not kept.
  actigraphy.iSteps = {1, 2, 3};
  actigraphy.DetectSteps();
  EXPECT_EQ(actigraphy.iSteps.n_elem, 0u);
  const auto still = OpenSteps(30, {}, flat, true);
  Actigraphy quiet(*still->set);
  quiet.SetLocation(monitors::LeftWrist);
  quiet.DetectSteps();
  EXPECT_EQ(quiet.iSteps.n_elem, 0u);
  still->Close();
  const H5::H5File details(still->DetailsPath(), H5F_ACC_RDONLY);
  EXPECT_TRUE(details.nameExists("/Algorithms/Actigraphy/Left Wrist/StepCount/accMagnitude"));
  EXPECT_TRUE(details.nameExists("/Algorithms/Actigraphy/Left Wrist/StepCount/iPeaksPeriodicity"));
  EXPECT_FALSE(details.nameExists("/Algorithms/Actigraphy/Left Wrist/StepCount/Similarity"));
}

}  // namespace
}  // namespace qumo
