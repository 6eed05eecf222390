#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_file.h"
#include "numeric/kernel_filter.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// A foot movement squeezed into one sample: a rotation about y and a forward
// acceleration sized so that the 4 Hz magnitudes of the stage peak at `rate`
// (rad/s) and `acceleration` (m/s2) on that sample. Every magnitude then
// peaks on the sample itself, so the detected step is exactly there as long
// as no other movement of the same foot lies within the 2 Hz kernel.
struct Spike {
  int sample;
  double rate = 3.0;
  double acceleration = 13.0;
};

void Draw(const std::vector<Spike>& spikes, arma::uword N, arma::mat& accelerometers, arma::mat& gyroscopes) {
  const arma::vec kernel = DesignLowpassKernelFilter(testing::kUpsampledRate, 4.0);
  const double centre = kernel(kernel.n_elem / 2);
  accelerometers = arma::zeros(N, 3);
  accelerometers.col(2).fill(testing::kFootGaitGravity);
  gyroscopes = arma::zeros(N, 3);
  for (const Spike& s : spikes) {
    const arma::uword n = static_cast<arma::uword>(s.sample);
    gyroscopes(n, 1) = std::sqrt(s.rate * s.rate / centre);
    accelerometers(n, 0) =
        std::sqrt((s.acceleration * s.acceleration - testing::kFootGaitGravity * testing::kFootGaitGravity) / centre);
  }
}

int At(double seconds) { return static_cast<int>(std::lround(seconds * testing::kUpsampledRate)); }

std::vector<Spike> Every(double first, double step, int count, double rate = 3.0, double acceleration = 13.0) {
  std::vector<Spike> spikes;
  for (int k = 0; k < count; ++k) {
    spikes.push_back({At(first + k * step), rate, acceleration});
  }
  return spikes;
}

std::vector<int> Samples(const std::vector<Spike>& spikes) {
  std::vector<int> c;
  for (const Spike& s : spikes) c.push_back(s.sample);
  return c;
}

struct InitialStepCase {
  const char* name;
  double seconds;
  std::vector<Spike> left;
  std::vector<Spike> right;
  std::vector<int> expectedLeft;
  std::vector<int> expectedRight;
  double leftRotationThreshold;  // transition threshold of the attempt whose steps stay
  double rightRotationThreshold;
  const char* failure;  // nullptr: no failure
  // A steady rotation of the right foot about its z axis (rad/s) beside its
  // movements.
  double rightTurningRate = 0.0;
};

std::vector<InitialStepCase> InitialStepCases() {
  std::vector<InitialStepCase> cases;
  {
    // Alternating feet: every movement is one step.
    const auto left = Every(1.0, 1.0, 8);
    const auto right = Every(1.5, 1.0, 8);
    cases.push_back({"alternating", 12.0, left, right, Samples(left), Samples(right), 1.5, 1.5, nullptr});
  }
  {
    // Two left movements 0.70 s apart with a right movement between them.
    const std::vector<Spike> left = {{At(1.0)}, {At(2.0)}, {At(2.0) + 448}, {At(3.7)}, {At(4.7)}};
    const std::vector<Spike> right = {{At(1.5)}, {At(2.0) + 224}, {At(3.2)}, {At(4.2)}};
    cases.push_back({"0.70 s apart stay", 12.0, left, right, Samples(left), Samples(right), 1.5, 1.5, nullptr});
  }
  {
    // 0.69 s apart: merged into the one with the larger smoothed rate.
    const std::vector<Spike> left = {{At(1.0)}, {At(2.0), 2.5}, {At(2.0) + 441, 3.0}, {At(3.7)}, {At(4.7)}};
    const std::vector<Spike> right = {{At(1.5)}, {At(2.0) + 220}, {At(3.2)}, {At(4.2)}};
    cases.push_back({"0.69 s apart, later larger",
                     12.0,
                     left,
                     right,
                     {At(1.0), At(2.0) + 441, At(3.7), At(4.7)},
                     Samples(right),
                     1.5,
                     1.5,
                     nullptr});
    std::vector<Spike> earlierLarger = left;
    earlierLarger[1].rate = 3.0;
    earlierLarger[2].rate = 2.5;
    cases.push_back({"0.69 s apart, earlier larger",
                     12.0,
                     earlierLarger,
                     right,
                     {At(1.0), At(2.0), At(3.7), At(4.7)},
                     Samples(right),
                     1.5,
                     1.5,
                     nullptr});
  }
  {
    // 1.5 s apart but the right foot still in between: one step.
    const std::vector<Spike> left = {{At(1.0)}, {At(2.0), 2.5}, {At(3.5), 3.0}, {At(4.5)}, {At(5.5)}};
    const std::vector<Spike> right = {{At(1.5)}, {At(4.0)}, {At(5.0)}, {At(6.0)}};
    cases.push_back({"other foot still between",
                     12.0,
                     left,
                     right,
                     {At(1.0), At(3.5), At(4.5), At(5.5)},
                     Samples(right),
                     1.5,
                     1.5,
                     nullptr});
    // With equal movements the tie removes the earlier one.
    std::vector<Spike> equal = left;
    equal[1].rate = 3.0;
    cases.push_back({"tie keeps the later",
                     12.0,
                     equal,
                     right,
                     {At(1.0), At(3.5), At(4.5), At(5.5)},
                     Samples(right),
                     1.5,
                     1.5,
                     nullptr});
  }
  {
    // A 60 s walk calls for 12 steps per foot; with 10 the thresholds are
    // relaxed twice, and as no attempt finds 12 the one that found the most
    // stays: the first, which also keeps the slow first left movement that
    // the third attempt's faster threshold leaves out.
    std::vector<Spike> left = Every(2.0, 3.0, 10, 7.0, 21.0);
    left[0].rate = 3.0;
    const auto right = Every(3.5, 3.0, 10, 7.0, 21.0);
    cases.push_back(
        {"relaxed twice, the most found stays", 60.0, left, right, Samples(left), Samples(right), 1.5, 1.5, nullptr});
    // The right foot turning at 1 rad/s throughout is never still enough for
    // the first attempt's left steps: the second finds them all, and the
    // third, finding as many, does not replace it.
    InitialStepCase turning = cases.back();
    turning.name = "a later attempt finds more";
    turning.left = Every(2.0, 3.0, 10, 7.0, 21.0);
    turning.expectedLeft = Samples(turning.left);
    turning.leftRotationThreshold = 4.0;
    turning.rightTurningRate = 1.0;
    cases.push_back(turning);
  }
  {
    // Enough steps at once on a 60 s walk: no retry.
    const auto left = Every(2.0, 4.0, 13);
    const auto right = Every(4.0, 4.0, 13);
    cases.push_back({"enough at once", 60.0, left, right, Samples(left), Samples(right), 1.5, 1.5, nullptr});
  }
  {
    // Two right movements: fails after both feet's details are written.
    const auto left = Every(1.0, 1.0, 4, 7.0, 21.0);
    const std::vector<Spike> right = {{At(1.5), 7.0, 21.0}, {At(3.5), 7.0, 21.0}};
    cases.push_back({"two right steps",
                     12.0,
                     left,
                     right,
                     {},
                     Samples(right),
                     1.5,
                     1.5,
                     "The algorithm did not detect enough (3) steps on the right foot."});
  }
  {
    // The left foot never moves: no candidate in any attempt.
    const auto right = Every(1.5, 1.0, 8);
    cases.push_back({"left foot still",
                     12.0,
                     {},
                     right,
                     {},
                     {},
                     1.5,
                     1.5,
                     "The algorithm did not detect enough (3) steps on the left foot."});
  }
  return cases;
}

TEST(DetectInitialSteps, FindsOneStepPerMovementOfTheOtherFoot) {
  for (const InitialStepCase& c : InitialStepCases()) {
    SCOPED_TRACE(c.name);
    auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    GaitTrack track(*run->monitorSet);
    const arma::uword N = static_cast<arma::uword>(c.seconds * testing::kUpsampledRate);
    track.sampleRate = testing::kUpsampledRate;
    track.epochDays = arma::linspace(18000.0, 18000.0 + c.seconds / 86400.0, N);
    Draw(c.left, N, track.feet[0].accelerometers, track.feet[0].gyroscopes);
    Draw(c.right, N, track.feet[1].accelerometers, track.feet[1].gyroscopes);
    track.feet[1].gyroscopes.col(2) += c.rightTurningRate;
    if (c.failure == nullptr) {
      ASSERT_NO_THROW(track.DetectInitialSteps());
      EXPECT_EQ(track.feet[0].iSteps, c.expectedLeft);
      EXPECT_EQ(track.feet[1].iSteps, c.expectedRight);
    } else {
      const Message message = testing::ThrownMessage([&] { track.DetectInitialSteps(); });
      EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
      EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::DetectInitialSteps()");
      EXPECT_EQ(message.specificMessage, c.failure);
      EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
      if (!c.expectedRight.empty()) {
        EXPECT_EQ(track.feet[1].iSteps, c.expectedRight);
      }
    }
    if (std::string(c.name) == "tie keeps the later") {
      // The case is a tie only if the smoothed rates of the two movements
      // come out of the filter exactly equal.
      const std::vector<double> S = testing::DataSetDoubles(
          *run->details, "/Algorithms/Gait/Step Detection Initial/Left Foot/primaryGyroscopeMagnitudesSmoothed");
      EXPECT_EQ(S[At(2.0)], S[At(3.5)]);
    }
    // Both feet's details are written, also before a failure.
    const H5::H5File& details = *run->details;
    const double thresholds[2] = {c.leftRotationThreshold, c.rightRotationThreshold};
    const char* names[2] = {"Left Foot", "Right Foot"};
    for (int f = 0; f < 2; ++f) {
      const std::string P = std::string("/Algorithms/Gait/Step Detection Initial/") + names[f];
      EXPECT_EQ(testing::AttributeDouble(details, P, "transitionRotationRateMin"), thresholds[f]) << names[f];
      EXPECT_EQ(testing::AttributeDouble(details, P, "stillAccelerationMin"), 9.414336);
      const std::vector<long long> written = testing::DataSetInt64(details, P + "/iSteps");
      EXPECT_EQ(std::vector<int>(written.begin(), written.end()), track.feet[f].iSteps);
      for (const char* signal : {"secondaryGyroscopeMagnitudes", "secondaryAccelerometerMagnitudes",
                                 "primaryGyroscopeMagnitudes", "primaryGyroscopeMagnitudesSmoothed"}) {
        EXPECT_EQ(testing::DataSetDims(details, P + "/" + signal), std::vector<hsize_t>{N}) << signal;
      }
    }
  }
}

}  // namespace
}  // namespace qumo::gt
