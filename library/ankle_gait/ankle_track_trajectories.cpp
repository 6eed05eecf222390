// Step trajectories of the ankle gait analyser: each swing integrated from
// the stance before to the stance after, turned into the step's own subject
// frame (net displacement along +x), and the walk distance from their lengths.
#include <cmath>

#include "ankle_gait/ankle_step_integration.h"
#include "ankle_gait/ankle_track.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "metrics/metric.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr std::int32_t kWalkDistanceCode = 204;
constexpr std::int32_t kAnklesLocation = 2;

// (x, y) of every row replaced by (x, y) R; z unchanged.
void RotateHorizontal(arma::mat& m, const arma::mat& R) { m.cols(0, 1) = m.cols(0, 1) * R; }

}  // namespace

void AnkleTrack::EstimateStepTrajectories(int stage, std::string optimizationFolder) {
  static const std::string kFunctionName = "qumo::AnkleTrack::EstimateStepTrajectories()";
  static const std::string kTitle = " Step Trajectories";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  const double fs = monitorSet.sampleRate;
  for (Side side : sides) {
    const arma::mat& earth = earthAccelerations.at(side);
    const arma::mat& orientation = orientations.at(side);
    arma::mat G;
    arma::vec r;
    if (detailsFile) {
      G = monitorSet.GetSensorData(GetMonitorLocation(side), monitors::Gyroscope);
      r = G * principalAxes.at(side);
    }
    std::vector<Step>& legSteps = steps[side];
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      Step& step = legSteps[i];
      AssertCondition(step.iStanceAfter > step.iStanceBefore, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(step.iStanceBefore >= 0 && step.iStanceAfter < static_cast<int>(earth.n_rows) &&
                          step.iStanceAfter < static_cast<int>(orientation.n_rows),
                      kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      const arma::uword first = static_cast<arma::uword>(step.iStanceBefore);
      const arma::uword last = static_cast<arma::uword>(step.iStanceAfter);
      arma::mat A = earth.rows(first, last);
      AnkleStepIntegration integration = IntegrateAnkleStep(A, fs);
      arma::mat& F = integration.forward;
      arma::mat& B = integration.backward;
      arma::mat& V = integration.velocity;
      arma::mat& P = integration.position;
      const arma::mat positionEarth = P;

      const double theta = std::atan2(P(P.n_rows - 1, 1), P(P.n_rows - 1, 0));
      const arma::mat Qe = orientation.rows(first, last);
      const arma::rowvec qh{std::cos(theta / 2.0), 0.0, 0.0, -std::sin(theta / 2.0)};
      const arma::mat R = GetSubjectFrameRotation(theta);
      for (arma::mat* m : {&P, &V, &F, &B, &A}) {
        RotateHorizontal(*m, R);
      }
      const arma::mat Qs = MultiplyQuaternions(qh, Qe);
      arma::rowvec q0 = Qs.row(0);
      q0(0) = -q0(0);
      const arma::mat Qr = MultiplyQuaternions(Qs, q0);

      step.orientation = Qr;
      step.eulerAngles = QuaternionsToEulerAngles(Qr, true);
      step.acceleration = A;
      step.velocity = V;
      step.position = P;

      if (detailsFile) {
        const std::string group = SideGroup(stage, kTitle, side, optimizationFolder) + "/Steps/" +
                                  NumberToString<unsigned int>("%05u", static_cast<unsigned int>(i));
        hdf::WriteH5DataSet(detailsFile, group + "/positionEarth", positionEarth);
        hdf::WriteH5DataSet(detailsFile, group + "/orientationEarth", Qe);
        hdf::WriteH5DataSet(detailsFile, group + "/orientationSubject", Qs);
        hdf::WriteH5DataSet(detailsFile, group + "/orientation", Qr);
        hdf::WriteH5DataSet(detailsFile, group + "/gyroscopes", arma::mat(G.rows(first, last)));
        hdf::WriteH5DataSet(detailsFile, group + "/principalRotationRate", arma::vec(r.subvec(first, last)));
        hdf::WriteH5DataSet(detailsFile, group + "/eulerAngles", step.eulerAngles);
        hdf::WriteH5DataSet(detailsFile, group + "/acceleration", A);
        hdf::WriteH5DataSet(detailsFile, group + "/forwardVelocity", F);
        hdf::WriteH5DataSet(detailsFile, group + "/backwardVelocity", B);
        hdf::WriteH5DataSet(detailsFile, group + "/velocity", V);
        hdf::WriteH5DataSet(detailsFile, group + "/position", P);
        hdf::WriteH5Attribute(detailsFile, group + "/theta", theta);
        hdf::WriteH5Attribute(detailsFile, group + "/iStanceBefore", double(step.iStanceBefore));
        hdf::WriteH5Attribute(detailsFile, group + "/iStanceAfter", double(step.iStanceAfter));
        hdf::WriteH5Attribute(detailsFile, group + "/iStepMaximum", double(step.iMaximum));
      }
    }
  }
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

void AnkleTrack::EstimateWalkDistance(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::EstimateWalkDistance()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  double total = 0.0;
  for (Side side : sides) {
    for (const Step& step : steps[side]) {
      AssertCondition(step.position.n_rows > 0 && step.position.n_cols >= 2, kFunctionName, outputFile, detailsFile,
                      INVALID_OBJECT);
      const arma::uword last = step.position.n_rows - 1;
      total += std::hypot(step.position(last, 0), step.position(last, 1));
    }
  }
  Metric walkDistance{Metric::Code(kWalkDistanceCode), Metric::Location(kAnklesLocation)};
  const double firstDay = monitorSet.GetInitialEpochDay();
  const double lastDay = monitorSet.GetLastEpochDay();
  const double epochDay = (firstDay + lastDay) / 2.0;
  walkDistance.values = arma::mat(1, 1, arma::fill::value(0.5 * total));
  walkDistance.validityFlags = arma::umat(1, 1, arma::fill::zeros);
  walkDistance.epochDays = arma::mat(1, 1, arma::fill::value(epochDay));
  walkDistance.times = arma::mat(1, 1, arma::fill::value((epochDay - firstDay) * kSecondsPerDay));
  if (outputFile) {
    walkDistance.WriteHaldenOutput(outputFile);
  }
  if (detailsFile) {
    walkDistance.WriteValues(detailsFile, "/Metrics/Gait/Ankles/");
  }
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo
