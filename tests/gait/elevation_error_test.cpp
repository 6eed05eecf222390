#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr arma::uword kElevationSamples = 2000;

// Strides whose left and right steps cover the same samples; the vertical
// acceleration is set per step.
struct ElevationFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;
  arma::mat acceleration = arma::mat(kElevationSamples, 3, arma::fill::zeros);

  ElevationFixture() {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
  }

  // A step over [s, e] whose constant vertical acceleration ends it at
  // `height`: c (n - 1)^2 / (2 fs^2) with n = e - s + 1.
  void AddStep(int s, int e, double height, std::uint32_t valid = 0) {
    const double n = e - s + 1;
    acceleration.submat(s, 2, e, 2)
        .fill(2.0 * testing::kUpsampledRate * testing::kUpsampledRate * height / ((n - 1.0) * (n - 1.0)));
    Stride stride(2);
    for (Step& step : stride) {
      step.iTransitionStart = s;
      step.iTransitionEnd = e;
      step.valid = valid;
    }
    track->strides.push_back(stride);
  }
};

// Constant vertical acceleration c over n samples ends at c (n - 1)^2 /
// (2 fs^2); the statistics are the mean and sample deviation of those end
// heights and the mean of n / fs over the valid steps only.
TEST(CalculateElevationError, StatisticsOfTheEndHeightsOfValidSteps) {
  struct Case {
    const char* name;
    std::vector<double> heights;  // valid steps of 321 samples each
    std::vector<double> ignored;  // invalid steps of 101 samples each
    ElevationErrorStatistics expected;
  };
  const double n = 321.0;
  const std::vector<Case> cases = {
      {"level", {0.0}, {}, {0.0, 0.0, n / testing::kUpsampledRate}},
      {"one step", {0.05}, {}, {0.05, 0.0, n / testing::kUpsampledRate}},
      {"two steps", {0.01, 0.03}, {}, {0.02, std::sqrt(0.0002), n / testing::kUpsampledRate}},
      {"invalid steps left out", {0.01, 0.03}, {0.5, -0.7}, {0.02, std::sqrt(0.0002), n / testing::kUpsampledRate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElevationFixture x;
    int start = 0;
    for (double height : c.ignored) {
      x.AddStep(start, start + 100, height, HEIGHT_CHANGE);
      start += 101;
    }
    for (double height : c.heights) {
      x.AddStep(start, start + 320, height);
      start += 321;
    }
    for (unsigned foot : {0u, 1u}) {
      const ElevationErrorStatistics result = x.track->CalculateElevationError(foot, x.acceleration);
      testing::ExpectNear(result.meanElevationError, c.expected.meanElevationError, 1e-12);
      testing::ExpectNear(result.stdElevationError, c.expected.stdElevationError, 1e-12);
      testing::ExpectNear(result.meanStepDuration, c.expected.meanStepDuration, 1e-15);
    }
  }
}

// Only the step of the asked foot counts, by its own validity.
TEST(CalculateElevationError, EachFootByItsOwnSteps) {
  ElevationFixture x;
  x.AddStep(0, 320, 0.04);
  x.AddStep(400, 720, 0.08);
  x.track->strides[0][1].valid = HEADING_CHANGE;
  testing::ExpectNear(x.track->CalculateElevationError(0, x.acceleration).meanElevationError, 0.06, 1e-12);
  testing::ExpectNear(x.track->CalculateElevationError(1, x.acceleration).meanElevationError, 0.08, 1e-12);
}

// Nothing to measure, a foot that does not exist and steps outside the
// matrix are coded messages, thrown to the caller and written to no file.
TEST(CalculateElevationError, RefusesWhatItCannotMeasure) {
  struct Case {
    const char* name;
    std::function<void(ElevationFixture&)> change;
    unsigned foot;
    MessageCode code;
  };
  const std::vector<Case> cases = {
      {"no strides", [](ElevationFixture& x) { x.track->strides.clear(); }, 0, INSUFFICIENT_STEPS_DETECTED},
      {"no valid step", [](ElevationFixture& x) { x.track->strides[0][1].valid = TURN; }, 1,
       INSUFFICIENT_STEPS_DETECTED},
      {"third foot", [](ElevationFixture&) {}, 2, INVALID_ARGUMENT},
      {"reversed step", [](ElevationFixture& x) { x.track->strides[0][0].iTransitionEnd = 5; }, 0, INVALID_OBJECT},
      {"negative start", [](ElevationFixture& x) { x.track->strides[0][0].iTransitionStart = -3; }, 0, INVALID_OBJECT},
      {"beyond the matrix", [](ElevationFixture& x) { x.track->strides[0][1].iTransitionEnd = kElevationSamples; }, 1,
       INVALID_OBJECT},
      {"two columns", [](ElevationFixture& x) { x.acceleration.shed_col(2); }, 0, INVALID_OBJECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElevationFixture x;
    x.AddStep(10, 330, 0.02);
    c.change(x);
    const Message failure = testing::ThrownMessage([&] { x.track->CalculateElevationError(c.foot, x.acceleration); });
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.origination,
              "qumo::gt::GaitTrack::CalculateElevationError(unsigned cFoot,const arma::mat & earthAcceleration)");
    EXPECT_FALSE(failure.specificMessage.empty());
    EXPECT_FALSE(hdf::H5AttributeExists(x.run->details, "/Messages/" + failure.name, "count"));
    EXPECT_FALSE(hdf::H5AttributeExists(x.run->output, "/Messages/" + failure.name, "count"));
  }
}

}  // namespace
}  // namespace qumo::gt
