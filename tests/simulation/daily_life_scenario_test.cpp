// The daily-life timeline: walks, shuffles, standing, sitting, lying and
// non-wear one after the other, with the truth of its bouts, non-wear and
// postures as written beside a recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "self_check.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

DailyLifeSettings ShortDailyLife() {
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.timeline = {{A::Standing, 10.0},    {A::Walking, 0.0, 4, 1}, {A::NonWear, 30.0},
                       {A::Shuffling, 0.0, 1}, {A::Standing, 5.0},      {A::Walking, 0.0, 3, 2}};
  return settings;
}

TEST(DailyLifeScenario, SegmentsFollowOneAnotherWithTheirTruth) {
  std::vector<DailyLifeBout> bouts;
  std::vector<std::pair<double, double>> nonWear;
  const Scenario scenario = DailyLifeScenario(ShortDailyLife(), &bouts, &nonWear);
  ASSERT_EQ(bouts.size(), 2u);
  ASSERT_EQ(nonWear.size(), 1u);
  EXPECT_GT(bouts[0].start, 10.0);
  EXPECT_LT(bouts[0].end, nonWear[0].first);
  EXPECT_DOUBLE_EQ(nonWear[0].second - nonWear[0].first, 30.0);
  EXPECT_GT(bouts[1].start, nonWear[0].second + 5.0);
  EXPECT_LE(bouts[1].end, scenario.duration);
  // Strides of the left foot, turns included: at least the straight ones.
  EXPECT_GE(bouts[0].strides, 3);
  EXPECT_GE(bouts[1].strides, 2 * 3 - 1);
  // Steps of the shuffle lie between the non-wear and the second walk; none
  // lies in the standing or the non-wear.
  int shuffleSteps = 0;
  for (const StepTruth& step : scenario.truth.steps) {
    EXPECT_FALSE(step.toeOff < nonWear[0].second && step.initialContact > nonWear[0].first) << step.toeOff;
    EXPECT_GT(step.toeOff, 10.0);
    shuffleSteps += step.toeOff > nonWear[0].second && step.initialContact < bouts[1].start ? 1 : 0;
  }
  EXPECT_GE(shuffleSteps, 2);
  EXPECT_LE(shuffleSteps, 4);
  EXPECT_EQ(scenario.sensors.size(), 4u);
}

TEST(DailyLifeScenario, TruthFileHoldsTheBoutsAndNonWear) {
  TempDirectory folder;
  const std::string truthPath = folder.File("truth.h5");
  WriteGroundTruth(truthPath, GroundTruth{});
  WriteDailyLifeTruth(truthPath, ShortDailyLife());
  std::vector<DailyLifeBout> bouts;
  std::vector<std::pair<double, double>> nonWear;
  DailyLifeScenario(ShortDailyLife(), &bouts, &nonWear);
  const H5::H5File file = OpenForReading(truthPath);
  const std::vector<double> start = DataSetDoubles(file, "/Bouts/Start");
  const std::vector<double> end = DataSetDoubles(file, "/Bouts/End");
  const std::vector<double> strides = DataSetDoubles(file, "/Bouts/Strides");
  ASSERT_EQ(start.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    EXPECT_EQ(start[b], bouts[b].start);
    EXPECT_EQ(end[b], bouts[b].end);
    EXPECT_EQ(strides[b], bouts[b].strides);
  }
  EXPECT_EQ(DataSetDoubles(file, "/NonWear/Start"), std::vector<double>{nonWear[0].first});
  EXPECT_EQ(DataSetDoubles(file, "/NonWear/End"), std::vector<double>{nonWear[0].second});
}

}  // namespace
}  // namespace qumo::testing

namespace qumo::testing {
namespace {

// A rest tremor of the left wrist between standing: the wrist turns about
// its forearm (sensor x) at the tremor's frequency and amplitude while every
// other sensor rests; worn standing joins the walks' quiet ends; the truth
// file holds the tremor and the standing.
TEST(DailyLifeScenario, RestTremorOfOneWristAndWornStanding) {
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.wrists = true;
  settings.lumbar = true;
  DailyLifeSegment tremor{A::Tremor, 20.0};
  tremor.frequency = 5.5;
  tremor.rotation = 0.035;
  settings.timeline = {{A::Standing, 10.0}, {A::Walking, 0.0, 3, 1}, {A::Standing, 5.0}, tremor, {A::Standing, 5.0}};
  const SimulatedDailyLife day = SimulateDailyLife(settings);
  ASSERT_EQ(day.simulation.sensors.size(), 7u);
  ASSERT_EQ(day.tremors.size(), 1u);
  const DailyLifeTremor& truth = day.tremors[0];
  EXPECT_EQ(truth.wrist, Foot::Left);
  EXPECT_DOUBLE_EQ(truth.end - truth.start, 20.0);
  EXPECT_DOUBLE_EQ(truth.frequency, 5.5);
  // The stretch of standing after the walk ends where the tremor starts.
  ASSERT_EQ(day.standing.size(), 3u);
  EXPECT_DOUBLE_EQ(day.standing[1].second, truth.start);
  EXPECT_DOUBLE_EQ(day.standing[2].first, truth.end);
  EXPECT_LT(day.standing[0].second, day.bouts.at(0).start);
  for (const SimulatedSensor& sensor : day.simulation.sensors) {
    SCOPED_TRACE(sensor.label);
    const arma::uword from = static_cast<arma::uword>((truth.start + 1.0) * 128.0);
    const arma::uword to = static_cast<arma::uword>((truth.end - 1.0) * 128.0);
    const arma::mat rates = sensor.gyroscope.rows(from, to);
    if (sensor.site == SensorSite::LeftWrist) {
      // Peak rate about the forearm: rotation x 2 pi f.
      EXPECT_NEAR(arma::abs(rates.col(0)).max(), 0.035 * 2.0 * arma::datum::pi * 5.5, 0.02);
      EXPECT_LT(arma::abs(rates.cols(1, 2)).max(), 1e-9);
    } else {
      EXPECT_LT(arma::abs(rates).max(), 1e-9);
    }
  }
  TempDirectory folder;
  const std::string truthPath = folder.File("truth.h5");
  WriteGroundTruth(truthPath, GroundTruth{});
  WriteDailyLifeTruth(truthPath, settings);
  const H5::H5File file = OpenForReading(truthPath);
  EXPECT_EQ(DataSetDoubles(file, "/Tremor/Left Wrist/Start"), std::vector<double>{truth.start});
  EXPECT_EQ(DataSetDoubles(file, "/Tremor/Left Wrist/Frequency"), std::vector<double>{5.5});
  EXPECT_EQ(DataSetDoubles(file, "/Standing/End").size(), 3u);
  EXPECT_FALSE(file.nameExists("/Tremor/Right Wrist"));
  // A tremor needs the wrists.
  settings.wrists = false;
  EXPECT_THROW(DailyLifeScenario(settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing

namespace qumo::testing {
namespace {

// Sitting and lying between standing after a walk, noise-free: the still
// stretches of each pose (s from the recording's start) and where the pose
// puts gravity in each segment's frame (x forward, y left, z up).
struct SittingAndLying {
  DailyLifeSettings settings;
  SimulatedDailyLife day;
};

const SittingAndLying& SittingAndLyingDay() {
  static const SittingAndLying postures = [] {
    using A = DailyLifeActivity;
    SittingAndLying p;
    p.settings.lumbar = true;
    p.settings.wrists = true;
    DailyLifeSegment sleep{A::Lying, 90.0};
    sleep.sideTurn = 90.0 * kRadiansPerDegree;
    p.settings.timeline = {{A::Standing, 5.0}, {A::Walking, 0.0, 3, 1}, {A::Standing, 10.0},
                           {A::Sitting, 40.0}, {A::Standing, 10.0},     sleep,
                           {A::Standing, 10.0}};
    p.day = SimulateDailyLife(p.settings);
    return p;
  }();
  return postures;
}

struct HeldPoseStretch {
  const char* name;
  // The stretch from the posture's start (s); the posture's index in the
  // day's sitting (0) or lying (1) list, -1 for the standing before sitting.
  int posture;
  double from;
  double to;
};

// Gravity in the segment's frame while the pose is held.
arma::vec GravityInSegmentFrame(const std::string& pose, SensorSite site) {
  if (pose == "standing") return {0.0, 0.0, 1.0};
  if (pose == "lying on the back") return {1.0, 0.0, 0.0};
  if (pose == "lying on the left side") return {0.0, -1.0, 0.0};
  // Seated: the trunk leans back 20 degrees; forearms flat on the thighs,
  // palms down, their lateral side up; shanks and feet upright.
  const double lean = 20.0 * kRadiansPerDegree;
  if (site == SensorSite::LumbarSpine) return {std::sin(lean), 0.0, std::cos(lean)};
  if (site == SensorSite::LeftWrist) return {0.0, 1.0, 0.0};
  if (site == SensorSite::RightWrist) return {0.0, -1.0, 0.0};
  return {0.0, 0.0, 1.0};
}

TEST(DailyLifePostures, EverySensorReadsGravityWhereThePosePutsIt) {
  const SittingAndLying& p = SittingAndLyingDay();
  ASSERT_EQ(p.day.sitting.size(), 1u);
  ASSERT_EQ(p.day.lying.size(), 1u);
  const double sit = p.day.sitting[0].first;
  const double lie = p.day.lying[0].first;
  const std::vector<HeldPoseStretch> poses{{"standing", -1, sit - 8.0, sit - 1.0},
                                           {"seated", 0, sit + 4.0, sit + 36.0},
                                           {"lying on the back", 1, lie + 5.0, lie + 28.0},
                                           {"lying on the left side", 1, lie + 35.0, lie + 58.0}};
  const Scenario scenario = DailyLifeScenario(p.settings);
  ASSERT_EQ(p.day.simulation.sensors.size(), 7u);
  for (std::size_t s = 0; s < scenario.sensors.size(); ++s) {
    const SimulatedSensor& sensor = p.day.simulation.sensors[s];
    const arma::vec mounting =
        scenario.sensors[s].mounting.is_empty() ? SensorMounting(sensor.site) : scenario.sensors[s].mounting;
    for (const HeldPoseStretch& pose : poses) {
      SCOPED_TRACE(sensor.label + ", " + pose.name);
      const arma::uword from = static_cast<arma::uword>(pose.from * 128.0);
      const arma::uword to = static_cast<arma::uword>(pose.to * 128.0);
      const arma::rowvec mean = arma::mean(sensor.accelerometer.rows(from, to), 0);
      const arma::vec expected =
          kRecordingGravity * RotateVectors(GravityInSegmentFrame(pose.name, sensor.site), QuaternionInverse(mounting));
      EXPECT_LT(arma::norm(mean.t() - expected), 1e-6) << mean << expected.t();
      EXPECT_LT(arma::abs(sensor.gyroscope.rows(from, to)).max(), 1e-9);
    }
  }
}

// From the upright pose into the posture and back: the gyroscope integrated
// from the recorded orientation before reaches the recorded orientation at
// each still stretch, and the trunk's accelerometer integrated twice gives
// its drop onto the seat.
TEST(DailyLifePostures, TheGyroscopeIntegratedGivesEachPoseChange) {
  const SittingAndLying& p = SittingAndLyingDay();
  const double dt = 1.0 / 128.0;
  for (const SimulatedSensor& sensor : p.day.simulation.sensors) {
    SCOPED_TRACE(sensor.label);
    for (const auto& [start, end] : {p.day.sitting[0], p.day.lying[0]}) {
      const arma::uword first = static_cast<arma::uword>((start - 0.5) * 128.0);
      const arma::uword last = static_cast<arma::uword>((end + 0.5) * 128.0);
      const arma::mat q = IntegrateGyroscope(sensor.gyroscope.rows(first, last), sensor.orientation.row(first).t(), dt);
      double largest = 0.0;
      for (arma::uword j = 0; j < q.n_rows; j += 64) {
        EXPECT_LT(AngleBetween(q.row(j), sensor.orientation.row(first + j)), 2e-3) << (first + j) * dt;
        largest = std::max(largest, AngleBetween(sensor.orientation.row(first), sensor.orientation.row(first + j)));
      }
      // Seated, only the shanks and feet keep their pose.
      const bool keeps = start == p.day.sitting[0].first &&
                         (sensor.site != SensorSite::LumbarSpine && sensor.site != SensorSite::LeftWrist &&
                          sensor.site != SensorSite::RightWrist);
      EXPECT_GT(largest, keeps ? -1.0 : 0.3);
      EXPECT_LT(largest, keeps ? 1e-9 : arma::datum::pi);
    }
    if (sensor.site == SensorSite::LumbarSpine) {
      const double start = p.day.sitting[0].first;
      const arma::uword first = static_cast<arma::uword>((start - 0.5) * 128.0);
      const arma::uword last = static_cast<arma::uword>((start + 4.0) * 128.0);
      const arma::mat a =
          EarthAcceleration(sensor.accelerometer.rows(first, last), sensor.orientation.rows(first, last));
      const arma::mat position = IntegrateTwice(a, arma::zeros<arma::rowvec>(3), arma::zeros<arma::rowvec>(3), dt);
      EXPECT_NEAR(position(position.n_rows - 1, 2), -0.45, 0.01);
      EXPECT_NEAR(position(position.n_rows - 1, 0), 0.0, 0.01);
    }
  }
}

// The truth lists sitting and lying apart from worn standing, and a file
// gets them only where the timeline has them.
TEST(DailyLifePostures, TruthListsSittingAndLyingApartFromStanding) {
  const SittingAndLying& p = SittingAndLyingDay();
  EXPECT_DOUBLE_EQ(p.day.sitting[0].second - p.day.sitting[0].first, 40.0);
  EXPECT_DOUBLE_EQ(p.day.lying[0].second - p.day.lying[0].first, 90.0);
  ASSERT_EQ(p.day.standing.size(), 4u);
  EXPECT_DOUBLE_EQ(p.day.standing[1].second, p.day.sitting[0].first);
  EXPECT_DOUBLE_EQ(p.day.standing[2].first, p.day.sitting[0].second);
  EXPECT_DOUBLE_EQ(p.day.standing[2].second, p.day.lying[0].first);
  EXPECT_DOUBLE_EQ(p.day.standing[3].first, p.day.lying[0].second);
  TempDirectory folder;
  const std::string truthPath = folder.File("truth.h5");
  WriteGroundTruth(truthPath, GroundTruth{});
  WriteDailyLifeTruth(truthPath, p.settings);
  const H5::H5File file = OpenForReading(truthPath);
  EXPECT_EQ(DataSetDoubles(file, "/Sitting/Start"), std::vector<double>{p.day.sitting[0].first});
  EXPECT_EQ(DataSetDoubles(file, "/Sitting/End"), std::vector<double>{p.day.sitting[0].second});
  EXPECT_EQ(DataSetDoubles(file, "/Lying/Start"), std::vector<double>{p.day.lying[0].first});
  EXPECT_EQ(DataSetDoubles(file, "/Lying/End"), std::vector<double>{p.day.lying[0].second});
  EXPECT_EQ(DataSetDoubles(file, "/Standing/End").size(), 4u);
  const std::string plainPath = folder.File("plain_truth.h5");
  WriteGroundTruth(plainPath, GroundTruth{});
  WriteDailyLifeTruth(plainPath, ShortDailyLife());
  const H5::H5File plain = OpenForReading(plainPath);
  EXPECT_FALSE(plain.nameExists("/Sitting"));
  EXPECT_FALSE(plain.nameExists("/Lying"));
}

// A posture too short for its transitions is refused.
TEST(DailyLifePostures, TooShortForItsTransitionsIsRefused) {
  using A = DailyLifeActivity;
  DailyLifeSegment turning{A::Lying, kShortestLyingWithTurn - 1.0};
  turning.sideTurn = 1.0;
  for (const DailyLifeSegment& posture : {DailyLifeSegment{A::Sitting, kShortestSitting - 0.5},
                                          DailyLifeSegment{A::Lying, kShortestLying - 0.5}, turning}) {
    DailyLifeSettings settings;
    settings.timeline = {{A::Walking, 0.0, 3, 1}, {A::Standing, 5.0}, posture, {A::Standing, 5.0}};
    EXPECT_THROW(DailyLifeScenario(settings), std::invalid_argument);
    settings.timeline[2].duration += 1.0;
    EXPECT_NO_THROW(DailyLifeScenario(settings));
  }
}

}  // namespace
}  // namespace qumo::testing
