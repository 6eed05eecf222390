#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

const std::string kWarning = "/Messages/SENSOR_MISORIENTED";

int StepStart(int k) { return 100 + 300 * k; }
int StepEnd(int k) { return StepStart(k) + 200; }

// Strides whose steps (201 samples, both feet alike) move the foot 1 m/s
// along earth x, at rest at both ends. Each foot's heading is 0 except at
// the ends of its steps, where a test sets it.
struct BackwardFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit BackwardFixture(int S) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
    const arma::uword N = static_cast<arma::uword>(StepStart(S));
    for (Foot& foot : track->feet) {
      foot.orientation.zeros(N, 4);
      foot.orientation.col(0).fill(0.9);  // not of unit length
      foot.velocity.zeros(N, 3);
    }
    for (int k = 0; k < S; ++k) {
      Stride stride(2);
      for (int f = 0; f < 2; ++f) {
        stride[f].iTransitionStart = StepStart(k);
        stride[f].iTransitionEnd = StepEnd(k);
        track->feet[f].velocity.submat(StepStart(k) + 1, 0, StepEnd(k) - 1, 0).fill(1.0);
      }
      track->strides.push_back(stride);
    }
  }

  // The heading of foot f at the start and the end of step k, in degrees.
  void Heading(int f, int k, double start, double end) {
    SetYaw(f, StepStart(k), start);
    SetYaw(f, StepEnd(k), end);
  }

  void SetYaw(int f, int sample, double degrees) {
    track->feet[f].orientation.row(sample) = 0.9 * arma::rowvec{std::cos(degrees * kRadiansPerDegree / 2.0), 0.0, 0.0,
                                                                std::sin(degrees * kRadiansPerDegree / 2.0)};
  }

  int Warnings(const std::shared_ptr<H5::H5File>& file) const {
    return hdf::H5AttributeExists(file, kWarning, "count")
               ? static_cast<int>(hdf::ReadH5Attribute(file, kWarning + "/count"))
               : 0;
  }
};

// q (x) (0, 0, 0, 1) for every row: half a turn about the sensor's z axis.
arma::mat HalfTurnAboutZ(const arma::mat& q) {
  return arma::join_rows(arma::join_rows(-q.col(3), q.col(2)), arma::join_rows(-q.col(1), q.col(0)));
}

struct VoteCase {
  const char* name;
  // Per foot, per stride: heading at the start and at the end of the step.
  std::vector<std::vector<std::pair<double, double>>> headings;
  bool leftBackwards;
  bool rightBackwards;
};

// Each stride votes 0.5 per end whose heading deviates from the direction
// of travel by more than a quarter turn; the foot is backwards when the
// median vote is above 0.5.
TEST(CorrectForBackwardSensors, MedianVoteDecides) {
  const std::pair<double, double> fore{0.0, 0.0}, back{180.0, 180.0}, once{0.0, 170.0};
  const std::vector<VoteCase> cases = {
      {"forwards", {{fore, fore, fore}, {fore, fore, fore}}, false, false},
      {"half the strides", {{back, back, fore, fore}, {fore, fore, fore, fore}}, false, false},
      {"one more", {{back, back, back, fore, fore}, {fore, fore, fore, fore, fore}}, true, false},
      {"all votes one half", {{once, once, once}, {once, {175.0, 10.0}, once}}, false, false},
      {"halves and ones", {{once, back, back}, {fore, fore, fore}}, true, false},
      {"just over a quarter turn", {{fore, fore}, {{91.0, -91.0}, {-92.0, 95.0}}}, false, true},
      {"just under a quarter turn", {{{89.0, -89.0}, {-80.0, 60.0}}, {fore, fore}}, false, false},
      {"both feet", {{back, back, fore}, {{-170.0, 160.0}, back, back}}, true, true},
  };
  for (const VoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int S = static_cast<int>(c.headings[0].size());
    BackwardFixture x(S);
    for (int f = 0; f < 2; ++f) {
      for (int k = 0; k < S; ++k) x.Heading(f, k, c.headings[f][k].first, c.headings[f][k].second);
    }
    const arma::mat before[2] = {x.track->feet[0].orientation, x.track->feet[1].orientation};
    x.track->CorrectForBackwardSensors();
    const bool backwards[2] = {c.leftBackwards, c.rightBackwards};
    for (int f = 0; f < 2; ++f) {
      testing::ExpectNear(x.track->feet[f].orientation, backwards[f] ? HalfTurnAboutZ(before[f]) : before[f], 0.0);
    }
    const int expected = int(c.leftBackwards) + int(c.rightBackwards);
    EXPECT_EQ(x.Warnings(x.run->details), expected);
    EXPECT_EQ(x.Warnings(x.run->output), expected);
    if (expected == 1) {
      const std::string text = std::string("The sensor on ") + (c.leftBackwards ? "left" : "right") +
                               " was detected as backwards. Correcting.";
      EXPECT_EQ(testing::AttributeString(*x.run->output, kWarning + "/Occurrence00001", "specificMessage"), text);
      EXPECT_EQ(testing::AttributeString(*x.run->details, kWarning + "/Occurrence00001", "origination"),
                "qumo::gt::GaitTrack::CorrectForBackwardSensors()");
    }
  }
}

// The direction of travel is that of the step's horizontal displacement; a
// foot that does not move horizontally travels along atan2(0, 0) = 0.
TEST(CorrectForBackwardSensors, DirectionOfTravelFromTheDisplacement) {
  struct Case {
    arma::rowvec velocity;
    double heading;  // degrees, at both ends of every step
    bool backwards;
  };
  const std::vector<Case> cases = {
      {{0.0, 1.0, 0.0}, 0.0, false},  // travels along y: 90 degrees off is not beyond
      {{0.0, 1.0, 0.0}, -95.0, true},     {{-1.0, -1.0, 0.0}, 45.0, true},  // travels at -135 degrees
      {{-1.0, -1.0, 0.0}, -120.0, false}, {{0.0, 0.0, 0.5}, 0.0, false},    // vertical only: direction 0
      {{0.0, 0.0, 0.5}, 100.0, true},
  };
  for (const Case& c : cases) {
    BackwardFixture x(3);
    for (int k = 0; k < 3; ++k) {
      x.track->feet[0].velocity.rows(StepStart(k) + 1, StepEnd(k) - 1).each_row() = c.velocity;
      x.Heading(0, k, c.heading, c.heading);
    }
    const arma::mat before = x.track->feet[0].orientation;
    x.track->CorrectForBackwardSensors();
    EXPECT_EQ(x.Warnings(x.run->output), c.backwards ? 1 : 0) << c.heading;
    testing::ExpectNear(x.track->feet[0].orientation, c.backwards ? HalfTurnAboutZ(before) : before, 0.0);
  }
}

// Each step gets its slice of the foot's velocity and the trapezoid
// integral of it as its position.
TEST(CorrectForBackwardSensors, StepsGetVelocityAndPosition) {
  BackwardFixture x(2);
  x.track->feet[1].velocity.col(2).rows(StepStart(1) + 1, StepEnd(1) - 1).fill(-0.25);
  x.track->CorrectForBackwardSensors();
  const Step& step = x.track->strides[1][1];
  testing::ExpectNear(step.velocity, x.track->feet[1].velocity.rows(StepStart(1), StepEnd(1)), 0.0);
  ASSERT_EQ(step.position.n_rows, 201u);
  testing::ExpectNear(step.position.row(0), arma::rowvec{0.0, 0.0, 0.0}, 0.0);
  // Ramps of half a sample at both ends, whole samples between.
  testing::ExpectNear(step.position.row(200),
                      arma::rowvec{199.0 / testing::kUpsampledRate, 0.0, -0.25 * 199.0 / testing::kUpsampledRate},
                      1e-14);
  testing::ExpectNear(step.position(1, 0), 0.5 / testing::kUpsampledRate, 1e-15);
  testing::ExpectNear(step.position(100, 0), 99.5 / testing::kUpsampledRate, 1e-14);
}

TEST(CorrectForBackwardSensors, RefusesStepsThatAreNotAtRestAtTheirEnds) {
  struct Case {
    const char* name;
    std::function<void(BackwardFixture&)> change;
  };
  const std::vector<Case> cases = {
      {"moving at the start", [](BackwardFixture& x) { x.track->feet[0].velocity(StepStart(1), 1) = 1e-9; }},
      {"moving at the end", [](BackwardFixture& x) { x.track->feet[1].velocity(StepEnd(0), 2) = -0.1; }},
      {"two columns", [](BackwardFixture& x) { x.track->feet[1].velocity.shed_col(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackwardFixture x(2);
    c.change(x);
    const Message failure = testing::ThrownMessage([&] { x.track->CorrectForBackwardSensors(); });
    EXPECT_EQ(failure.code, INVALID_OBJECT);
    EXPECT_EQ(failure.origination, "qumo::gt::GaitTrack::CorrectForBackwardSensors()");
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
  }
}

TEST(CorrectForBackwardSensors, WithoutStridesNothingCanBeJudged) {
  BackwardFixture x(0);
  const Message failure = testing::ThrownMessage([&] { x.track->CorrectForBackwardSensors(); });
  EXPECT_EQ(failure.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(failure.specificMessage,
            "No steps were detected that can be used as candidates for left-right step pairs.");
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Messages"));
}

TEST(CorrectForBackwardSensors, TransitionOutsideTheSeriesIsABoundsError) {
  BackwardFixture x(2);
  x.track->strides[1][0].iTransitionEnd = StepStart(2);
  EXPECT_THROW(x.track->CorrectForBackwardSensors(), std::logic_error);
}

}  // namespace
}  // namespace qumo::gt
