// Earth accelerations, velocities, the walk distance and the backward-sensor
// correction on simulated walks, with the truth's stance periods, strides
// and exact orientation in place of the analyser's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "gait/truth_fed_walk.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "numeric/euler_angles.h"
#include "numeric/wrap_angle.h"
#include "support/hdf_read_back.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"

namespace qumo::gt {
namespace {

// Stages 8 to 10.
void RunVelocityStages(GaitTrack& track) {
  track.EstimateEarthAccelerations();
  track.EstimateInitialVelocities();
  track.EstimateFinalVelocities();
}

struct Variant {
  const char* name;
  testing::WalkingSettings settings;
};

std::vector<Variant> Variants() {
  testing::WalkingSettings walking;
  testing::WalkingSettings turns;
  turns.passes = 3;
  turns.stridesPerPass = 3;
  testing::WalkingSettings toeOut;
  toeOut.toeOutAngle = 75.0;
  testing::WalkingSettings reversed;
  reversed.reversedFootSensor = testing::Foot::Left;
  return {{"walking", walking}, {"walking-turns", turns}, {"toe-out 75", toeOut}, {"reversed left", reversed}};
}

// Samples in the middle half of a stance period.
arma::uvec MiddleHalf(const Segment& p) {
  const int quarter = (p.last - p.first) / 4;
  return arma::regspace<arma::uvec>(p.first + quarter, p.last - quarter);
}

// A foot at rest reads the simulator's gravity (9.806) turned into its axes;
// with the exact orientation its earth acceleration is (0, 0, 9.806 -
// 9.8066): on average over the middle half of every flat phase within 1e-3
// m/s2 (with noise within four standard errors of the recording's samples),
// and at every sample of the long standing phases within 1e-3 m/s2. In the
// short flat phases of walking the upsampling's interpolation still rings
// from the heel strike (up to about 0.012 m/s2 at single samples, while the
// recording's own samples there are exact), so single samples are held to
// 0.02 m/s2 there. The velocities stay exactly zero in every stance period.
TEST(FootVelocitiesOnSimulatedWalks, StillFeetReadOnlyTheGravityDifference) {
  const arma::rowvec rest = {0.0, 0.0, kRecordingGravity - testing::kFootGaitGravity};
  for (const Variant& variant : Variants()) {
    for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
      for (bool noisy : {false, true}) {
        SCOPED_TRACE(std::string(variant.name) + " seed " + std::to_string(seed) + (noisy ? " noisy" : ""));
        testing::WalkingSettings settings = variant.settings;
        settings.seed = seed;
        testing::TruthFedWalk fed = testing::FeedWalk(settings, noisy, false);
        RunVelocityStages(*fed.track);
        const double rawPerUpsampled = fed.run->monitorSet->sampleRate / fed.track->sampleRate;
        for (const Foot& foot : fed.track->feet) {
          ASSERT_GE(foot.iSegments.size(), 2u);
          for (const Segment& stance : foot.iSegments) {
            const arma::uvec middle = MiddleHalf(stance);
            const arma::mat a = foot.accelerationEarthFrame.rows(middle);
            const double meanBound =
                noisy ? 4.0 * testing::kWalkAccelerometerNoise / std::sqrt(middle.n_elem * rawPerUpsampled) : 1e-3;
            EXPECT_LT(arma::abs(arma::mean(a, 0) - rest).max(), meanBound) << stance.first;
            if (!noisy) {
              arma::mat deviation = a;
              deviation.each_row() -= rest;
              const bool standing = stance.last - stance.first > fed.track->sampleRate;
              EXPECT_LT(arma::abs(deviation).max(), standing ? 1e-3 : 0.02) << stance.first;
            }
            EXPECT_TRUE(foot.velocity.rows(stance.first, stance.last).is_zero(0.0)) << stance.first;
          }
        }
      }
    }
  }
}

// The sum of the distances between consecutive footprints of the foot.
double FootprintPath(const std::vector<testing::FootFlatTruth>& flats, testing::Foot foot) {
  double length = 0.0;
  const testing::FootFlatTruth* previous = nullptr;
  for (const testing::FootFlatTruth& flat : flats) {
    if (flat.foot != foot) continue;
    if (previous != nullptr) length += std::hypot(flat.x - previous->x, flat.y - previous->y);
    previous = &flat;
  }
  return length;
}

// One straight pass: the Walk Distance is the mean of the two feet's
// footprint path lengths within 1 % (2 % with sensor noise); it is valid and
// reaches the output file.
TEST(FootVelocitiesOnSimulatedWalks, WalkDistanceOfASinglePassIsTheFootprintPath) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    for (bool noisy : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? " noisy" : ""));
      testing::WalkingSettings settings;
      settings.seed = seed;
      testing::TruthFedWalk fed = testing::FeedWalk(settings, noisy, true);
      RunVelocityStages(*fed.track);
      fed.track->EstimateWalkingSegmentLengths();
      const std::vector<testing::FootFlatTruth>& flats = fed.walk.truth.footFlats;
      const double truth =
          (FootprintPath(flats, testing::Foot::Left) + FootprintPath(flats, testing::Foot::Right)) / 2.0;
      ASSERT_GT(truth, 5.0);
      ASSERT_EQ(fed.track->metrics.size(), 1u);
      const Metric& distance = fed.track->metrics[0];
      EXPECT_EQ(distance.validityFlags(0, 0), 0u);
      EXPECT_LT(std::abs(distance.values(0, 0) - truth), (noisy ? 0.02 : 0.01) * truth)
          << distance.values(0, 0) << " m against " << truth << " m";
      EXPECT_EQ(hdf::ReadH5Attribute(fed.run->output, "/Measures/Gait/Lower Limb/Walk Distance/nValidValues"), 1.0);
    }
  }
}

int Warnings(const std::shared_ptr<H5::H5File>& file) {
  return hdf::H5AttributeExists(file, "/Messages/SENSOR_MISORIENTED", "count")
             ? static_cast<int>(hdf::ReadH5Attribute(file, "/Messages/SENSOR_MISORIENTED/count"))
             : 0;
}

// Sensor heading (yaw, rad) at the middle of each stance period.
std::vector<double> StanceHeadings(const Foot& foot) {
  std::vector<double> headings;
  for (const Segment& stance : foot.iSegments) {
    const arma::uword middle = static_cast<arma::uword>((stance.first + stance.last) / 2);
    headings.push_back(QuaternionToEulerAngles(arma::vec(foot.orientation.row(middle).t()), true)(2));
  }
  return headings;
}

// A sensor worn turned half a turn about its z axis gives exactly one
// SENSOR_MISORIENTED, for that foot, in both files; afterwards its headings
// are those of the normally worn sensor of the same walk (within 0.5
// degrees), and its steps are as long (within 0.5 %) with the same toe-out
// and pitch (within 0.5 degrees). A normally worn pair gives no warning.
TEST(FootVelocitiesOnSimulatedWalks, ReversedSensorIsFoundAndTurnedBack) {
  const double halfDegree = 0.5 * arma::datum::pi / 180.0;
  for (testing::Foot reversedFoot : {testing::Foot::Left, testing::Foot::Right}) {
    for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
      for (bool noisy : {false, true}) {
        const int f = static_cast<int>(reversedFoot);
        SCOPED_TRACE("foot " + std::to_string(f) + " seed " + std::to_string(seed) + (noisy ? " noisy" : ""));
        testing::WalkingSettings settings;
        settings.seed = seed;
        testing::TruthFedWalk normal = testing::FeedWalk(settings, noisy, true);
        settings.reversedFootSensor = reversedFoot;
        testing::TruthFedWalk reversed = testing::FeedWalk(settings, noisy, true);
        for (testing::TruthFedWalk* fed : {&normal, &reversed}) {
          RunVelocityStages(*fed->track);
          fed->track->CorrectForBackwardSensors();
        }
        EXPECT_EQ(Warnings(normal.run->details), 0);
        EXPECT_EQ(Warnings(normal.run->output), 0);
        EXPECT_EQ(Warnings(reversed.run->details), 1);
        EXPECT_EQ(Warnings(reversed.run->output), 1);
        const std::string side = f == 0 ? "left" : "right";
        EXPECT_EQ(testing::AttributeString(*reversed.run->output, "/Messages/SENSOR_MISORIENTED/Occurrence00001",
                                           "specificMessage"),
                  "The sensor on " + side + " was detected as backwards. Correcting.");

        const std::vector<double> expected = StanceHeadings(normal.track->feet[f]);
        const std::vector<double> corrected = StanceHeadings(reversed.track->feet[f]);
        ASSERT_EQ(corrected.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
          EXPECT_LT(std::abs(WrapAngle(corrected[k] - expected[k])), halfDegree) << k;
        }
        ASSERT_EQ(reversed.track->strides.size(), normal.track->strides.size());
        for (std::size_t i = 0; i < normal.track->strides.size(); ++i) {
          const arma::mat& a = normal.track->strides[i][f].position;
          const arma::mat& b = reversed.track->strides[i][f].position;
          ASSERT_EQ(a.n_rows, b.n_rows);
          const double length = arma::norm(a.row(a.n_rows - 1));
          EXPECT_LT(std::abs(arma::norm(b.row(b.n_rows - 1)) - length), 0.005 * length) << i;
        }
        // The step trajectories of the turned-back sensor: the same lengths,
        // toe-out and pitch as with the normally worn one.
        normal.track->CalculateStepTrajectories();
        reversed.track->CalculateStepTrajectories();
        for (std::size_t i = 0; i < normal.track->strides.size(); ++i) {
          SCOPED_TRACE("stride " + std::to_string(i));
          const Step& a = normal.track->strides[i][f];
          const Step& b = reversed.track->strides[i][f];
          const double length = arma::norm(a.position.row(a.position.n_rows - 1));
          EXPECT_LT(std::abs(arma::norm(b.position.row(b.position.n_rows - 1)) - length), 0.005 * length);
          EXPECT_LT(std::abs(WrapAngle(b.toeOutAngleStart - a.toeOutAngleStart)), halfDegree);
          EXPECT_LT(std::abs(WrapAngle(b.toeOutAngleEnd - a.toeOutAngleEnd)), halfDegree);
          ASSERT_EQ(b.pitch.n_elem, a.pitch.n_elem);
          EXPECT_LT(arma::abs(b.pitch - a.pitch).max(), halfDegree);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qumo::gt
