// Stage 8: each foot's accelerometer turned into earth axes with the tracked
// orientation, gravity removed. With a details file the recording's stored
// orientation, heading-aligned to the tracked one, gives a second estimate
// for comparison; nothing reads it back.
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "numeric/resample.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

namespace {

// Rows of the specific force R(q_k) a_k, q_k normalised; row() is bounds
// checked, so a series shorter than `rows` throws the matrix library's error.
arma::mat SpecificForces(const arma::mat& orientation, const arma::mat& accelerometers, arma::uword rows) {
  arma::mat forces(rows, 3);
  for (arma::uword k = 0; k < rows; ++k) {
    forces.row(k) = (QuaternionToCosineMatrix(orientation.row(k).t(), true) * accelerometers.row(k).t()).t();
  }
  return forces;
}

arma::mat WithoutGravity(arma::mat forces) {
  forces.each_row() -= parameters::GravityVector().t();
  return forces;
}

}  // namespace

void GaitTrack::EstimateEarthAccelerations() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::EstimateEarthAccelerations()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const std::uint32_t N = static_cast<std::uint32_t>(epochDays.n_rows);
  const DetailsGroup root(detailsFile, detailsPrefix);
  for (std::uint32_t cFoot = 0; cFoot < nFeet; ++cFoot) {
    Foot& foot = feet.at(cFoot);
    foot.accelerationEarthFrame = WithoutGravity(SpecificForces(foot.orientation, foot.accelerometers, N));
    // The stored orientation's accelerations are for comparison only.
    if (!root.IsOpen()) {
      continue;
    }
    const std::string L = monitors::GetLocationString(foot.location);
    const DetailsGroup earthFrame = root.Child("Earth Frame/" + L);
    earthFrame.Write("accelerationGaitTrack", foot.accelerationEarthFrame);

    const int factor = UpsamplingFactor(targetSampleRate, monitorSet.sampleRate);
    arma::mat stored = Resample(monitorSet.GetSensorData(foot.location, monitors::Orientation), factor, 1);
    // The resampling filter does not keep unit length.
    stored = arma::normalise(stored, 2, 1);
    root.Child("Upsample/" + L).Write("orientation", stored);

    const double yawTracked = QuaternionToEulerAngles(foot.orientation.row(0).t(), true)(2);
    const double yawStored = QuaternionToEulerAngles(stored.row(0).t(), true)(2);
    const double delta = yawTracked - yawStored;
    const arma::vec headingTurn = {std::cos(delta / 2.0), 0.0, 0.0, std::sin(delta / 2.0)};
    const arma::uword rows = foot.accelerometers.n_rows;
    arma::mat aligned(rows, 4);
    for (arma::uword k = 0; k < rows; ++k) {
      aligned.row(k) = QuaternionMultiply(headingTurn, stored.row(k).t()).t();
    }
    const arma::mat specificForce = SpecificForces(aligned, foot.accelerometers, rows);
    earthFrame.Write("accelerationOstrel", WithoutGravity(specificForce));
    earthFrame.Write("specificForceOstrel", specificForce);
  }
}

}  // namespace qumo::gt
