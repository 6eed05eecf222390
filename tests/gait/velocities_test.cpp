#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// An analyser whose upsampled time base has N samples at 640 Hz; the feet
// get their stance periods and earth accelerations by hand.
struct VelocityFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  VelocityFixture(arma::uword N, bool files) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
    track->derived = GaitTrackDerived::Of(track->settings, track->sampleRate);
    track->epochDays = 18000.0 + arma::regspace(0.0, N - 1.0) / (testing::kUpsampledRate * 86400.0);
    for (Foot& foot : track->feet) {
      foot.accelerationEarthFrame.zeros(N, 3);
    }
  }

  // Strides whose step of each foot runs from the end of stance k to the
  // start of stance k + 1 of that foot.
  void AddStrides(int count) {
    for (int k = 0; k < count; ++k) {
      Stride stride(2);
      for (int f = 0; f < 2; ++f) {
        const std::vector<Segment>& stances = track->feet[f].iSegments;
        stride[f].stanceBefore = stances.at(k);
        stride[f].stanceAfter = stances.at(k + 1);
        stride[f].iTransitionStart = stances.at(k).last;
        stride[f].iTransitionEnd = stances.at(k + 1).first;
      }
      track->strides.push_back(stride);
    }
  }

  // One stride whose step of foot f runs from steps[f][0] to steps[f][1].
  void AddStride(const std::array<std::array<int, 2>, 2>& steps) {
    Stride stride(2);
    for (int f = 0; f < 2; ++f) {
      stride[f].iTransitionStart = steps[f][0];
      stride[f].iTransitionEnd = steps[f][1];
    }
    track->strides.push_back(stride);
  }

  void Run() {
    track->EstimateInitialVelocities();
    track->EstimateFinalVelocities();
  }
};

// Both stages against a sample-by-sample numpy reimplementation
// (reference/make_velocities.py) on noisy accelerations whose envelope swells
// in each swing; the right foot is moving at both ends of the recording, and
// a left step spans a short stance period that only stage 9 stops at. The
// final velocities and burst marks are the same with and without a details
// file.
TEST(FootVelocities, MatchTheReferenceImplementation) {
  static const testing::ReferenceMatrices kReference("gait/reference/velocities.txt");
  for (bool files : {false, true}) {
    SCOPED_TRACE(files ? "with files" : "without files");
    const arma::uword N = kReference["acceleration0"].n_rows;
    VelocityFixture x(N, files);
    for (int f = 0; f < 2; ++f) {
      const arma::mat& stances = kReference["stance" + std::to_string(f)];
      for (arma::uword k = 0; k < stances.n_rows; ++k) {
        x.track->feet[f].iSegments.push_back(testing::StanceSegment(int(stances(k, 0)), int(stances(k, 1))));
      }
      x.track->feet[f].accelerationEarthFrame = kReference["acceleration" + std::to_string(f)];
    }
    const arma::mat& left = kReference["steps0"];
    const arma::mat& right = kReference["steps1"];
    for (arma::uword i = 0; i < left.n_rows; ++i) {
      x.AddStride({{{int(left(i, 0)), int(left(i, 1))}, {int(right(i, 0)), int(right(i, 1))}}});
    }

    x.track->EstimateInitialVelocities();
    for (int f = 0; f < 2; ++f) {
      testing::ExpectNear(x.track->feet[f].velocity, kReference["initial" + std::to_string(f)], 1e-12);
    }
    if (files) {
      const std::string group = "/Algorithms/Gait/Initial Velocities/Left Foot/";
      testing::ExpectNear(testing::DataSetMatrix(*x.run->details, group + "positionSmoothed"),
                          kReference["positionSmoothed0"], 1e-12);
      testing::ExpectNear(testing::DataSetMatrix(*x.run->details, group + "velocitySmoothed"), kReference["initial0"],
                          1e-12);
    }

    x.track->EstimateFinalVelocities();
    for (int f = 0; f < 2; ++f) {
      testing::ExpectNear(x.track->feet[f].velocity, kReference["final" + std::to_string(f)], 1e-12);
      const arma::mat& bursts = kReference["bursts" + std::to_string(f)];
      for (arma::uword i = 0; i < 3; ++i) {
        EXPECT_EQ(x.track->strides[i][f].iAccelerationBegin, bursts(i, 0));
        EXPECT_EQ(x.track->strides[i][f].iAccelerationEnd, bursts(i, 1));
      }
    }
  }
}

// The acceleration of a known velocity profile that starts and ends at rest:
// trapezoid steps of it return the profile exactly, so there is no drift to
// blend away and every estimate equals the profile.
TEST(FootVelocities, DriftFreeSwingIsRecoveredByBothStages) {
  const arma::uword N = 400;
  const int s = 100;
  const int e = 300;
  VelocityFixture x(N, true);
  arma::mat truth(N, 3, arma::fill::zeros);
  for (int j = s; j <= e; ++j) {
    const double phase = arma::datum::pi * (j - s) / (e - s);
    truth.row(j) = arma::rowvec{1.5, -0.4, 0.3} * std::sin(phase) * std::sin(phase);
  }
  for (Foot& foot : x.track->feet) {
    foot.iSegments = {testing::StanceSegment(0, s), testing::StanceSegment(e, static_cast<int>(N) - 1)};
    // a(j - 1) + a(j) = 2 fs (v(j) - v(j - 1)), starting from a(s) = 0.
    for (int j = s + 1; j <= e; ++j) {
      foot.accelerationEarthFrame.row(j) =
          2.0 * testing::kUpsampledRate * (truth.row(j) - truth.row(j - 1)) - foot.accelerationEarthFrame.row(j - 1);
    }
  }
  x.AddStrides(1);
  x.track->EstimateInitialVelocities();
  testing::ExpectNear(x.track->feet[0].velocity, truth, 1e-12);
  x.track->EstimateFinalVelocities();
  testing::ExpectNear(x.track->feet[1].velocity, truth, 1e-12);
  const std::string group = "/Algorithms/Gait/Final Velocities/Right Foot/";
  testing::ExpectNear(testing::DataSetMatrix(*x.run->details, group + "velocityForward"), truth, 1e-12);
  testing::ExpectNear(testing::DataSetMatrix(*x.run->details, group + "velocityBackward"), truth, 1e-12);
  testing::ExpectNear(testing::DataSetMatrix(*x.run->details, group + "velocitySmoothed"), truth, 1e-12);
  EXPECT_EQ(testing::AttributeDouble(*x.run->details, group, "accelerationStillThreshold"), 0.01);
  // The cumulative energy of the last step, normalised to end at 1.
  const std::vector<double> cumulative =
      testing::DataSetDoubles(*x.run->details, group + "accelerationCumulativeForward");
  ASSERT_EQ(cumulative.size(), static_cast<std::size_t>(e - s + 1));
  EXPECT_EQ(cumulative.back(), 1.0);
  EXPECT_EQ(testing::DataSetDoubles(*x.run->details, group + "accelerationCumulativeBackward"), cumulative);
}

// A swing of three samples: both passes have run one sample, so stage 9
// averages them; stage 10 weighs them equally too.
TEST(FootVelocities, ThreeSampleSwingAveragesTheTwoPasses) {
  const arma::uword N = 20;
  const int s = 8;
  VelocityFixture x(N, false);
  const arma::mat a = arma::reshape(arma::regspace(1.0, 3.0 * N), N, 3) / 7.0;
  for (Foot& foot : x.track->feet) {
    foot.iSegments = {testing::StanceSegment(0, s), testing::StanceSegment(s + 2, static_cast<int>(N) - 1)};
    foot.accelerationEarthFrame = a;
  }
  x.AddStrides(1);
  const arma::rowvec expected = ((a.row(s) + a.row(s + 1)) / (2.0 * testing::kUpsampledRate) -
                                 (a.row(s + 1) + a.row(s + 2)) / (2.0 * testing::kUpsampledRate)) /
                                2.0;
  x.track->EstimateInitialVelocities();
  for (const Foot& foot : x.track->feet) {
    testing::ExpectNear(foot.velocity.row(s + 1), expected, 1e-15);
    EXPECT_EQ(arma::accu(arma::abs(foot.velocity)), arma::accu(arma::abs(foot.velocity.row(s + 1))));
  }
  x.track->EstimateFinalVelocities();
  testing::ExpectNear(x.track->feet[0].velocity.row(s + 1), expected, 1e-15);
}

// Stance over the whole recording, or no acceleration at all, leaves every
// velocity at zero. A step of two samples (e = s + 1) gets its burst marks
// but changes no velocity row.
TEST(FootVelocities, StillFeetAndTwoSampleStepsKeepZeroVelocity) {
  const arma::uword N = 300;
  {
    VelocityFixture x(N, false);
    x.track->feet[0].iSegments = {testing::StanceSegment(0, N - 1)};
    x.track->feet[0].accelerationEarthFrame.fill(3.0);
    x.Run();
    for (const Foot& foot : x.track->feet) {
      EXPECT_TRUE(foot.velocity.is_zero(0.0));
      EXPECT_EQ(foot.velocity.n_rows, N);
    }
  }
  {
    VelocityFixture x(N, false);
    for (Foot& foot : x.track->feet) {
      foot.iSegments = {testing::StanceSegment(0, 120), testing::StanceSegment(121, N - 1)};
      foot.accelerationEarthFrame.fill(2.0);
    }
    x.AddStrides(1);
    x.Run();
    for (int f = 0; f < 2; ++f) {
      EXPECT_TRUE(x.track->feet[f].velocity.is_zero(0.0));
      EXPECT_EQ(x.track->strides[0][f].iAccelerationBegin, 120);
      EXPECT_EQ(x.track->strides[0][f].iAccelerationEnd, 121);
    }
  }
}

// Burst marks: 1 % and 99 % of the step's cumulative energy, widened by
// 0.05 s (32 samples) and kept inside the step.
TEST(FootVelocities, BurstMarksFollowTheAccelerationEnergy) {
  struct Case {
    int s, e, burstFirst, burstLast, begin, end;
  };
  const std::vector<Case> cases = {
      {0, 100, 40, 59, 8, 90},         // evenly spread over 40..59: b = 40, t = 58
      {200, 400, 210, 229, 200, 260},  // close to the start: clipped to s
      {200, 400, 380, 399, 348, 400},  // close to the end: clipped to e
      {200, 400, 300, 300, 268, 332},  // one sample: b = t = 300
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burstFirst);
    VelocityFixture x(500, false);
    for (Foot& foot : x.track->feet) {
      foot.iSegments = {testing::StanceSegment(0, c.s), testing::StanceSegment(c.e, 499)};
      foot.accelerationEarthFrame.rows(c.burstFirst, c.burstLast).col(1).fill(2.0);
    }
    x.AddStrides(1);
    x.Run();
    EXPECT_EQ(x.track->strides[0][0].iAccelerationBegin, c.begin);
    EXPECT_EQ(x.track->strides[0][0].iAccelerationEnd, c.end);
  }
}

// A step without finite, positive acceleration energy cannot be
// normalised: INVALID_OBJECT in both files. Steps and feet already processed
// keep their final velocities; the rest keep those of stage 9. A short
// stance inside the first steps tells the two stages apart: stage 9 stops
// there, stage 10 integrates through.
TEST(FootVelocities, StepWithoutUsableEnergyIsRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double value : {0.0, inf, nan}) {
    SCOPED_TRACE(value);
    VelocityFixture x(600, true);
    for (Foot& foot : x.track->feet) {
      foot.iSegments = {testing::StanceSegment(0, 100), testing::StanceSegment(140, 150),
                        testing::StanceSegment(200, 300), testing::StanceSegment(400, 599)};
      for (int start : {130, 330}) {
        foot.accelerationEarthFrame.rows(start, start + 19).col(0).fill(1.0);
        foot.accelerationEarthFrame.rows(start + 20, start + 39).col(0).fill(-1.0);
      }
    }
    // The right foot's second step.
    Foot& right = x.track->feet[1];
    right.accelerationEarthFrame.rows(300, 400).zeros();
    right.accelerationEarthFrame(350, 2) = value;
    x.AddStride({{{100, 200}, {100, 200}}});
    x.AddStride({{{300, 400}, {300, 400}}});
    x.track->EstimateInitialVelocities();
    const arma::mat initialRight = right.velocity;
    EXPECT_EQ(initialRight(145, 0), 0.0);
    const Message failure = testing::ThrownMessage([&] { x.track->EstimateFinalVelocities(); });
    EXPECT_EQ(failure.code, INVALID_OBJECT);
    EXPECT_EQ(failure.origination, "qumo::gt::GaitTrack::EstimateFinalVelocities()");
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
    // Both steps of the left foot and the right foot's first step were done
    // before the failure.
    EXPECT_GT(x.track->feet[0].velocity(145, 0), 0.01);
    EXPECT_GT(x.track->feet[0].velocity(345, 0), 0.01);
    EXPECT_GT(right.velocity(145, 0), 0.01);
    testing::ExpectNear(right.velocity.rows(300, 599), initialRight.rows(300, 599), 0.0);
  }
}

// Shapes and indices that do not fit the time base: the assertion of the
// stage (INVALID_OBJECT) or the matrix library's bounds error.
TEST(FootVelocities, ShapesAndIndicesOutsideTheTimeBaseAreRefused) {
  struct Case {
    const char* name;
    std::function<void(VelocityFixture&)> change;
    bool initialStage;
    bool coded;  // INVALID_OBJECT rather than a bounds error
  };
  const std::vector<Case> cases = {
      {"stance past the end", [](VelocityFixture& x) { x.track->feet[1].iSegments.back().last = 200; }, true, false},
      {"reversed stance", [](VelocityFixture& x) { x.track->feet[0].iSegments[1] = testing::StanceSegment(90, 80); },
       true, false},
      {"short acceleration", [](VelocityFixture& x) { x.track->feet[1].accelerationEarthFrame.shed_row(0); }, true,
       true},
      {"short velocity", [](VelocityFixture& x) { x.track->feet[1].velocity.shed_row(0); }, false, true},
      {"step past the end", [](VelocityFixture& x) { x.track->strides[0][1].iTransitionEnd = 200; }, false, false},
      {"reversed step", [](VelocityFixture& x) { x.track->strides[0][0].iTransitionEnd = 40; }, false, false},
      {"negative step start", [](VelocityFixture& x) { x.track->strides[0][0].iTransitionStart = -1; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelocityFixture x(200, false);
    for (Foot& foot : x.track->feet) {
      foot.iSegments = {testing::StanceSegment(0, 50), testing::StanceSegment(100, 199)};
      foot.accelerationEarthFrame.col(0).fill(1.0);
    }
    x.AddStrides(1);
    if (!c.initialStage) {
      x.track->EstimateInitialVelocities();
    }
    c.change(x);
    const auto stage = [&] {
      if (c.initialStage) {
        x.track->EstimateInitialVelocities();
      } else {
        x.track->EstimateFinalVelocities();
      }
    };
    if (c.coded) {
      EXPECT_EQ(testing::ThrownMessage(stage).code, INVALID_OBJECT);
    } else {
      EXPECT_THROW(stage(), std::logic_error);
    }
  }
}

}  // namespace
}  // namespace qumo::gt
