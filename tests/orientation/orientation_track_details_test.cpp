// The data sets the orientation tracker leaves in the details file, path by
// path, on one short run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orientation/joint_angles_fixture.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_fixture.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"

namespace qumo::testing {
namespace {

// Row count of each per-sample series. At the 128 Hz that kWriterSampleRate stands for, 400
// samples last 3.125 s.
constexpr arma::uword kSamples = 400;

// The data set at `path`, which must hold kSamples rows of `columns` values
// (a vector for 0 columns); empty when it does not.
arma::mat ReadSeries(const H5::H5File& file, const std::string& path, arma::uword columns) {
  const std::vector<hsize_t> dims = DataSetDims(file, path);
  // 0 columns asks for a one-dimensional set of shape {400}, 3 columns for {400, 3}. A 400 x 1
  // matrix would therefore not pass as a vector.
  const std::vector<hsize_t> expected =
      columns == 0 ? std::vector<hsize_t>{kSamples} : std::vector<hsize_t>{kSamples, columns};
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void. The early return below takes its place.
  EXPECT_EQ(dims, expected) << path;
  if (dims != expected) {
    return {};
  }
  return qumo::testing::DataSetMatrix(file, path);
}

// R(q) a - g for each row, with q normalised.
arma::mat EarthFrame(const arma::mat& q, const arma::mat& acc, const arma::rowvec& gravity) {
  // The matrix below is a pure rotation only for a unit quaternion; otherwise it also scales by
  // the squared length.
  const arma::mat unit = NormalisedRows(q);
  arma::mat earth(acc.n_rows, 3);
  for (arma::uword i = 0; i < acc.n_rows; ++i) {
    const double q0 = unit(i, 0), q1 = unit(i, 1), q2 = unit(i, 2), q3 = unit(i, 3);
    // Turns sensor axes into earth axes. For q = (1, 0, 0, 0) it is the identity, so a sample
    // (0.2, -0.1, 9.8) less gravity (0, 0, 9.8066) gives (0.2, -0.1, -0.0066).
    const arma::mat33 r = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q0 * q2 + q1 * q3)},
                           {2 * (q0 * q3 + q1 * q2), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                           {2 * (q1 * q3 - q0 * q2), 2 * (q0 * q1 + q2 * q3), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
    earth.row(i) = (r * acc.row(i).t()).t() - gravity;
  }
  return earth;
}

TEST(OrientationTrackDetails, LayoutAndContents) {
  const arma::vec t = arma::regspace(0, kSamples - 1) / kWriterSampleRate;
  arma::mat acc = arma::repmat(arma::rowvec{0.2, -0.1, 9.8}, kSamples, 1);
  // Keeps the z reading moving between 9.4 and 10.2, so that a series stored in reversed or
  // shifted order would differ from the input.
  acc.col(2) += 0.4 * arma::sin(9.0 * t);
  arma::mat gyr(kSamples, 3, arma::fill::zeros);
  gyr.col(0) = 0.6 * arma::sin(2.0 * t);
  gyr.col(2).fill(0.3);
  OpenRecording open = OpenUnit(acc, gyr, true);
  OrientationTrack tracker(*open.set);
  // Must be set before Estimate: the default location is Unknown, which Estimate refuses.
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  // The same open file handle that the MonitorSet was given, so nothing is reopened for reading.
  const H5::H5File& details = *open.details;

  // The whole member list is compared, here and below, so an unexpected extra data set fails as
  // well as a missing one. Capitals sort before lower case in these lists.
  EXPECT_EQ(GroupMembers(details, "/Algorithms/OrientationTrack"),
            (std::vector<std::string>{"Acceleration Earth Frame", "Orientations"}));
  // The group is named after the tracker's location, not after the unit's own label, which the
  // fixture sets to "Lumbar".
  const std::string base = "/Algorithms/OrientationTrack/Orientations/Lumbar Spine";
  EXPECT_EQ(GroupMembers(details, "/Algorithms/OrientationTrack/Orientations"),
            std::vector<std::string>{"Lumbar Spine"});
  EXPECT_EQ(GroupMembers(details, base), (std::vector<std::string>{"Backward", "Forward", "Smoothed"}));
  EXPECT_EQ(GroupMembers(details, "/Algorithms/OrientationTrack/Acceleration Earth Frame/Lumbar Spine"),
            (std::vector<std::string>{"accelerationBackward", "accelerationForward"}));

  // Outlives the loop so that the Backward turn can compare with what the Forward turn stored;
  // Forward must come first.
  arma::vec sigmaOfForward;
  for (const std::string pass : {"Forward", "Backward"}) {
    const std::string prefix = base + "/" + pass;
    EXPECT_EQ(GroupMembers(details, prefix), (std::vector<std::string>{"Measurements", "accelerometersHat",
                                                                       "accelerometersHatSigma", "qHat", "qHatSigma"}))
        << pass;
    EXPECT_EQ(GroupMembers(details, prefix + "/Measurements"),
              (std::vector<std::string>{"accelerometers", "accelerometersSigma"}))
        << pass;
    // Zero tolerance: the samples are stored unaltered, and the backward pass also stores them in
    // time order, first sample in row 0.
    ExpectNear(ReadSeries(details, prefix + "/Measurements/accelerometers", 3), acc, 0.0);
    const arma::vec sigma = ReadSeries(details, prefix + "/Measurements/accelerometersSigma", 0);
    // Stops the test before min() is taken of the empty series that ReadSeries returns on a wrong
    // shape.
    ASSERT_EQ(sigma.n_elem, kSamples);
    EXPECT_GT(sigma.min(), 0.0);
    // The variance signal is the same in every pass.
    if (pass == "Forward") {
      sigmaOfForward = sigma;
    } else {
      ExpectNear(sigma, sigmaOfForward, 0.0);
    }
    const arma::mat qHat = ReadSeries(details, prefix + "/qHat", 4);
    // Filtered quaternions are normalised after each update.
    ExpectNear(arma::vec(arma::sqrt(arma::sum(arma::square(qHat), 1))), arma::vec(kSamples, arma::fill::ones), 1e-14);
    EXPECT_GT(ReadSeries(details, prefix + "/qHatSigma", 4).min(), 0.0) << pass;
    const arma::mat predicted = ReadSeries(details, prefix + "/accelerometersHat", 3);
    // The mean of gravity seen from the sigma points: just under g long.
    const arma::vec predictedNorm = arma::sqrt(arma::sum(arma::square(predicted), 1));
    // Each sigma point predicts a vector of length g, and a mean of such vectors cannot be longer
    // than g. The 1e-12 only allows for rounding.
    EXPECT_LT(predictedNorm.max(), 9.8066 + 1e-12) << pass;
    EXPECT_GT(predictedNorm.min(), 9.0) << pass;
    // The innovation spread includes the measurement noise.
    const arma::mat innovationSigma = ReadSeries(details, prefix + "/accelerometersHatSigma", 3);
    for (arma::uword c = 0; c < 3; ++c) {
      // One noise value per sample serves all three axes, so each column is held against the same
      // vector.
      EXPECT_TRUE(arma::all(innovationSigma.col(c) >= sigma)) << pass;
    }
    // Recomputed from this pass's filtered quaternions, not the smoothed ones, with the tracker's
    // own gravity; the tolerance covers a different order of arithmetic.
    ExpectNear(ReadSeries(details,
                          "/Algorithms/OrientationTrack/Acceleration Earth Frame/Lumbar Spine/acceleration" + pass, 3),
               EarthFrame(qHat, acc, tracker.gravityVector.t()), 1e-12);
  }
  EXPECT_EQ(GroupMembers(details, base + "/Smoothed"), (std::vector<std::string>{"qHat", "qHatSigma"}));
  // The file keeps the run whose result is in `orientation`.
  ExpectNear(ReadSeries(details, base + "/Smoothed/qHat", 4), tracker.orientation, 0.0);
  EXPECT_GT(ReadSeries(details, base + "/Smoothed/qHatSigma", 4).min(), 0.0);
}

TEST(OrientationTrackDetails, PrefixIsTheDetailsPath) {
  OpenRecording open = OpenConstantUnit(kSamples, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0}, true);
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  // Replaces the default "/Algorithms/OrientationTrack" and has to be in place before Estimate
  // writes.
  tracker.detailsPath = "/Elsewhere/Tracker";
  tracker.Estimate();
  const H5::H5File& details = *open.details;
  EXPECT_EQ(GroupMembers(details, "/Elsewhere/Tracker"),
            (std::vector<std::string>{"Acceleration Earth Frame", "Orientations"}));
  const std::vector<std::string> root = GroupMembers(details, "/");
  // Looks for the first component of the default path at the root, so even an empty group left
  // there would fail.
  EXPECT_EQ(std::count(root.begin(), root.end(), "Algorithms"), 0);
}

}  // namespace
}  // namespace qumo::testing
