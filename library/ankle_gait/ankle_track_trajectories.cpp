// Step trajectories of the ankle gait analyser: each swing integrated from
// the stance before to the stance after, turned into the step's own subject
// frame (net displacement along +x), and the walk distance from their lengths.
#include <cmath>

#include "ankle_gait/ankle_step_integration.h"
#include "ankle_gait/ankle_track.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr std::int32_t kWalkDistanceCode = 204;
constexpr std::int32_t kTrajectoryAnklesLocation = 2;

// (x, y) of every row replaced by (x, y) R; z unchanged.
void RotateHorizontal(arma::mat& m, const arma::mat& R) { m.cols(0, 1) = m.cols(0, 1) * R; }

}  // namespace

// Needs the earth-frame accelerations and orientations of both legs and the stance indices of
// every step. The results stored in each step are what FindStepProblems and EstimateWalkDistance
// read afterwards.
void AnkleTrack::EstimateStepTrajectories(int stage, std::string optimizationFolder) {
  static const std::string kFunctionName = "qumo::AnkleTrack::EstimateStepTrajectories()";
  static const std::string kTitle = "Step Trajectories";
  const double fs = monitorSet.sampleRate;
  for (Side side : sides) {
    const arma::mat& earth = earthAccelerations.at(side);
    const arma::mat& orientation = orientations.at(side);
    arma::mat G;
    arma::vec r;
    // Read only to be written beside each step.
    if (detailsFile) {
      G = monitorSet.GetSensorData(GetMonitorLocation(side), monitors::Gyroscope);
      // Projects each gyroscope sample on the leg's principal axis, giving one signed rate per
      // sample.
      r = G * principalAxes.at(side);
    }
    std::vector<Step>& legSteps = steps[side];
    const DetailsGroup stepsGroup = SideGroup(stage, kTitle, side, optimizationFolder).Child("Steps");
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      Step& step = legSteps[i];
      // Guarantees at least two samples per step, so the last rows read below exist.
      AssertCondition(step.iStanceAfter > step.iStanceBefore, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      // The stance after is itself part of the step, so its index must lie strictly below both row
      // counts.
      AssertCondition(step.iStanceBefore >= 0 && step.iStanceAfter < static_cast<int>(earth.n_rows) &&
                          step.iStanceAfter < static_cast<int>(orientation.n_rows),
                      kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      const arma::uword first = static_cast<arma::uword>(step.iStanceBefore);
      const arma::uword last = static_cast<arma::uword>(step.iStanceAfter);
      // A copy of the rows, both ends included: stances at 100 and 160 give 61 rows. Rotating it
      // later leaves the leg's earth accelerations unchanged.
      arma::mat A = earth.rows(first, last);
      AnkleStepIntegration integration = IntegrateAnkleStep(A, fs);
      arma::mat& F = integration.forward;
      arma::mat& B = integration.backward;
      arma::mat& V = integration.velocity;
      arma::mat& P = integration.position;
      // Copied before P is rotated in place, to keep the earth-frame path for the details.
      const arma::mat positionEarth = P;

      // Horizontal direction of the net displacement. A final position of (1, 1) gives 0.785 rad
      // and ends up at about (1.414, 0). Without any displacement atan2 returns 0 and nothing is
      // turned.
      const double theta = std::atan2(P(P.n_rows - 1, 1), P(P.n_rows - 1, 0));
      const arma::mat Qe = orientation.rows(first, last);
      // The turn by -theta about the vertical axis as a scalar-first quaternion, hence the half
      // angles. It does for the orientations what R does for the vectors, so both must use the
      // same theta.
      const arma::rowvec qh{std::cos(theta / 2.0), 0.0, 0.0, -std::sin(theta / 2.0)};
      const arma::mat R = GetSubjectFrameRotation(theta);
      for (arma::mat* m : {&P, &V, &F, &B, &A}) {
        RotateHorizontal(*m, R);
      }
      const arma::mat Qs = MultiplyQuaternions(qh, Qe);
      arma::rowvec q0 = Qs.row(0);
      // Negating the scalar part gives the conjugate with its sign reversed, which stands for the
      // same inverse rotation. For unit quaternions the first row of Qr becomes (-1, 0, 0, 0),
      // meaning no rotation, and later rows are relative to the first sample.
      q0(0) = -q0(0);
      const arma::mat Qr = MultiplyQuaternions(Qs, q0);

      step.orientation = Qr;
      step.eulerAngles = QuaternionsToEulerAngles(Qr, true);
      step.acceleration = A;
      step.velocity = V;
      step.position = P;

      // Opened at the first step, after its checks, so that every step's group
      // is made in it rather than found again by its whole path.
      stepsGroup.Open();
      const DetailsGroup group = stepsGroup.Child(NumberToString<unsigned int>("%05u", static_cast<unsigned int>(i)));
      group.Write("positionEarth", positionEarth);
      group.Write("orientationEarth", Qe);
      group.Write("orientationSubject", Qs);
      group.Write("orientation", Qr);
      // G and r stay empty without a details file, so their rows may be taken only when there is a
      // group to write to.
      if (group.IsOpen()) {
        group.Write("gyroscopes", arma::mat(G.rows(first, last)));
        group.Write("principalRotationRate", arma::vec(r.subvec(first, last)));
      }
      group.Write("eulerAngles", step.eulerAngles);
      group.Write("acceleration", A);
      group.Write("forwardVelocity", F);
      group.Write("backwardVelocity", B);
      group.Write("velocity", V);
      group.Write("position", P);
      group.Attribute("theta", theta);
      group.Attribute("iStanceBefore", double(step.iStanceBefore));
      group.Attribute("iStanceAfter", double(step.iStanceAfter));
      group.Attribute("iStepMaximum", double(step.iMaximum));
    }
  }
}

// Uses the last position of every step, so the trajectories have to be estimated first. Without
// steps the distance is 0.
void AnkleTrack::EstimateWalkDistance(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::EstimateWalkDistance()";
  double total = 0.0;
  for (Side side : sides) {
    for (const Step& step : steps[side]) {
      AssertCondition(step.position.n_rows > 0 && step.position.n_cols >= 2, kFunctionName, outputFile, detailsFile,
                      INVALID_OBJECT);
      const arma::uword last = step.position.n_rows - 1;
      // Horizontal length only, height is left out. It is the straight line between the two
      // stances, not the length of the curved path.
      total += std::hypot(step.position(last, 0), step.position(last, 1));
    }
  }
  Metric walkDistance{Metric::Code(kWalkDistanceCode), Metric::Location(kTrajectoryAnklesLocation)};
  const double firstDay = monitorSet.GetInitialEpochDay();
  const double lastDay = monitorSet.GetLastEpochDay();
  // The single value is dated at the middle of the recording.
  const double epochDay = (firstDay + lastDay) / 2.0;
  // Each leg's steps cover the whole walk, so the sum counts it twice: 50 m from the left and 48 m
  // from the right give 49 m.
  walkDistance.values = arma::mat(1, 1, arma::fill::value(0.5 * total));
  walkDistance.validityFlags = arma::umat(1, 1, arma::fill::zeros);
  walkDistance.epochDays = arma::mat(1, 1, arma::fill::value(epochDay));
  // Seconds from the start of the recording to its middle: days 10.00 and 10.01 give 432 s.
  walkDistance.times = arma::mat(1, 1, arma::fill::value((epochDay - firstDay) * kSecondsPerDay));
  if (outputFile) {
    walkDistance.WriteHaldenOutput(outputFile);
  }
  if (detailsFile) {
    walkDistance.WriteValues(detailsFile, "/Metrics/Gait/Ankles/");
  }
}

}  // namespace qumo
