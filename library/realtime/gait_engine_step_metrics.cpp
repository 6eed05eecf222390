// Per-step pipeline: the run over a newly accepted step, its metrics for the
// feedback and its details group.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

constexpr char kStepMetricsName[] = "qumo::realtime::gait::GaitTrackImplementation::CalculateMetrics";
// Stands for a metric that could not be measured; it is still appended, so the step keeps its
// entry.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pitch is reported in degrees with its sign inverted: toe up positive.
constexpr double kReportedPitchPerRadian = -kDegreesPerRadian;

// A code that no metric in the feedback carries is dropped silently.
void AppendEntry(Feedback& feedback, rtMetricCode code, double time, double value, int flag) {
  for (Metric& metric : feedback.Metrics) {
    if (metric.id == code) {
      metric.Append(time, value, flag);
    }
  }
}

// The vertical (0, 0, 1) in the frame of every orientation, after the
// quaternions have been turned into their conjugates in place.
arma::mat VerticalInSensorFrame(arma::mat& orientation) {
  AssertCondition(orientation.n_cols == 4, kStepMetricsName, INVALID_OBJECT);
  // Negating the vector part of a unit quaternion inverts its rotation. The caller's matrix stays
  // conjugated, so a second call on the same step would turn it back.
  orientation.cols(1, 3) *= -1.0;
  return RotateVector(arma::vec{0.0, 0.0, 1.0}, orientation);
}

double Sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

}  // namespace

// Works on at most one step per call, looking at the left foot first. The operations share the
// Step: each leaves its rows and codes there for the next, and the outcome decides whether the
// templates learn from it.
void GaitTrackImplementation::RunStepPipeline() {
  const DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  CircularBuffer<Step>* history = nullptr;
  if (info.newTemplateStep[0] && !unpairedStepsL.empty()) {
    history = &unpairedStepsL;
  } else if (info.newTemplateStep[1] && !unpairedStepsR.empty()) {
    history = &unpairedStepsR;
  }
  if (history == nullptr) {
    return;
  }
  // The step is worked on in its history, where the other foot's next step
  // finds its contacts.
  Step& step = history->Newest();
  using Operation = void (GaitTrackImplementation::*)(Step&);
  // The order is a dependency chain: toe-off needs the stances, the contacts need toe-off,
  // mid-swing needs the final contact, and the metrics need them all.
  static const Operation kPipeline[] = {
      &GaitTrackImplementation::FindStancePeriod,    &GaitTrackImplementation::EstimateEarthAccelerations,
      &GaitTrackImplementation::CalculateVelocities, &GaitTrackImplementation::CalculateStepTrajectory,
      &GaitTrackImplementation::DetectToeOff,        &GaitTrackImplementation::DetectInitialContact,
      &GaitTrackImplementation::DetectMidswing,      &GaitTrackImplementation::DetectTurn,
      &GaitTrackImplementation::CalculateMetrics};
  bool metricsDone = false;
  try {
    for (const Operation operation : kPipeline) {
      // Checked before every operation, so a step rejected with code 4 by FindStancePeriod goes no
      // further, while a turn, code 1, still reaches the metrics.
      if (step.valid >= 2) {
        break;
      }
      (this->*operation)(step);
      // Set after the call returns, so an exception within CalculateMetrics leaves it false.
      metricsDone = operation == &GaitTrackImplementation::CalculateMetrics;
    }
  } catch (const std::bad_alloc&) {
    throw;  // the engine's call fails, not the step
  } catch (const std::exception& e) {
    // One unusable step must not stop the stream: it is kept, marked, and
    // written like any other rejected step.
    QUMO_LOG_ERROR << "Step " << step.stepNumber << " could not be processed: " << e.what();
    step.valid = 6;
  }
  // Turns are left out as well, since their code is 1: the templates adapt to straight steps with
  // complete metrics.
  if (metricsDone && step.valid == 0) {
    UpdateTemplates(info.iLastStep[step.side], step.side);
  }
  WriteStep(step);
}

// Turns the rows found by the detectors into timed feedback entries. The flag is read once at the
// start, so all entries of a step carry the same one.
void GaitTrackImplementation::CalculateMetrics(Step& step) {
  const double fs = upsampledRate;
  const int flag = step.valid;
  const bool left = step.side == 0;
  const auto n = static_cast<int>(step.position.n_rows);

  double swingTime = step.tStep;
  double clearance = kNaN;
  // Rows count from the window's start, so iStart is added before dividing: mid-swing at row 500
  // of a window starting at 12300 is 12800 / 640 = 20 s. Without a usable row the step's own time
  // is kept and the clearance is NaN.
  if (step.iMidswing >= 0 && step.iMidswing < n && step.position.n_cols == 3) {
    swingTime = (step.iMidswing + step.iStart) / fs;
    clearance = 100.0 * step.position(step.iMidswing, 2);
  }
  AppendEntry(feedback, left ? FOOT_CLEARANCE_LEFT : FOOT_CLEARANCE_RIGHT, swingTime, clearance, flag);

  // From the other foot's last contact to this foot's contact ending the swing.
  const CircularBuffer<Step>& other = left ? unpairedStepsR : unpairedStepsL;
  step.stepTime = kNaN;
  if (!other.empty()) {
    const Step& o = other.Newest();
    const int otherContact = o.iInitialContact2 + o.iStart;
    // The other foot's step must have passed its contact detection, which codes 0 and 1 imply, and
    // its contact must not precede this stride, or the duration would span more than one step.
    if (o.valid <= 1 && otherContact >= step.iInitialContact + step.iStart) {
      // The two contacts are rows of different windows, so the window starts are part of the
      // difference: rows 900 and 800 with starts 12000 and 11750 give (100 + 250) / 640, about
      // 0.55 s. A result of zero or less becomes NaN.
      const double duration = (step.iInitialContact2 - o.iInitialContact2) / fs + (step.iStart - o.iStart) / fs;
      step.stepTime = duration > 0.0 ? duration : kNaN;
    }
  }
  AppendEntry(feedback, left ? STEP_DURATION_LEFT : STEP_DURATION_RIGHT, swingTime, step.stepTime, flag);

  step.strideLength = step.position.n_rows > 0 ? step.position(n - 1, 0) : kNaN;
  AppendEntry(feedback, left ? STRIDE_LENGTH_LEFT : STRIDE_LENGTH_RIGHT, swingTime, step.strideLength, flag);

  // A negative contact row is taken as the window's first row.
  const int a = std::max(step.iInitialContact, 0);
  const int b = step.iInitialContact2;
  AssertCondition(a <= b, kStepMetricsName, INVALID_OBJECT);
  if (armsPresent) {
    step.armRoM = ArmSwing(step, a, b);
    // The arm swing goes to the side opposite the stepping foot.
    AppendEntry(feedback, left ? ARM_SWING_RIGHT : ARM_SWING_LEFT, swingTime, step.armRoM, flag);
  }

  // The pitch entries are stamped with the instants of their own events, not with mid-swing. A
  // contact pitch of -0.35 rad is reported as about 20 degrees, toe up.
  AppendEntry(feedback, left ? PITCH_TERMINAL_CONTACT_LEFT : PITCH_TERMINAL_CONTACT_RIGHT,
              (step.iStart + step.iToeOff2) / fs, kReportedPitchPerRadian * step.pitchToeOff, flag);
  AppendEntry(feedback, left ? PITCH_INITIAL_CONTACT_LEFT : PITCH_INITIAL_CONTACT_RIGHT,
              (step.iStart + step.iInitialContact2) / fs, kReportedPitchPerRadian * step.pitchInitialContact, flag);

  if (sternumPresent) {
    const arma::mat u = VerticalInSensorFrame(step.trunkOrientation);
    // The lean of the sensor's second axis out of the horizontal plane: a vertical of (0.985,
    // 0.174, 0) gives about 10 degrees, and one along the first axis gives 0.
    step.trunkAngle = arma::atan(u.col(1) / arma::sqrt(u.col(0) % u.col(0) + u.col(2) % u.col(2)));
    AssertCondition(b < static_cast<int>(step.trunkAngle.n_elem), kStepMetricsName, INVALID_OBJECT);
    const arma::vec span = step.trunkAngle.subvec(a, b);
    step.trunkRoM = (span.max() - span.min()) * kDegreesPerRadian;
    AppendEntry(feedback, left ? TRUNK_ROM_LEFT : TRUNK_ROM_RIGHT, step.tStep, step.trunkRoM, flag);
  }
}

// Measures the arm's swing over rows a to b in degrees, or NaN. The angle is found twice: from
// orientation, which has a definite sign, and by integrating the gyroscope, which supplies the
// range returned. The first decides the direction of the second.
double GaitTrackImplementation::ArmSwing(Step& step, int a, int b) const {
  const double fs = upsampledRate;
  const arma::mat u = VerticalInSensorFrame(step.armOrientation);
  // The arm's angle from the vertical in its swing plane, from orientation.
  arma::vec angleO(u.n_rows);
  for (arma::uword i = 0; i < u.n_rows; ++i) {
    // The size is 0 with the first axis vertical and at most 90 degrees; the sign comes from the
    // second axis. A vertical of (-0.94, 0.34, 0) gives about +20 degrees.
    angleO(i) = Sign(u(i, 1)) * std::atan(std::sqrt(u(i, 1) * u(i, 1) + u(i, 2) * u(i, 2)) / std::abs(u(i, 0)));
  }
  if (step.side == 0) {
    angleO = -angleO;
  }
  AssertCondition(
      step.armGyro.n_cols == 3 && static_cast<int>(step.armGyro.n_rows) > b && static_cast<int>(angleO.n_elem) > b,
      kStepMetricsName, INVALID_OBJECT);
  const arma::vec c = angleO.subvec(a, b);
  step.armAngle = c;
  const int n = b - a + 1;
  // Contacts on neighbouring rows leave too little to find a direction or a correlation from; the
  // orientation angle has been stored by then.
  if (n < 3) {
    return kNaN;
  }
  // The swing rate: the gyroscope's cross-axis rates, turned back by the
  // integrated roll, projected on their principal direction.
  const arma::vec theta = arma::cumsum(arma::vec(step.armGyro.col(0).rows(a, b))) / fs;
  const arma::vec g1 = step.armGyro.col(1).rows(a, b);
  const arma::vec g2 = step.armGyro.col(2).rows(a, b);
  arma::mat P(n, 2);
  // A plane rotation by theta, row by row. Roll about the arm's long axis moves the swing from one
  // cross axis to the other; after a quarter turn, rates of (0, 1) become (-1, 0), so the swing
  // keeps one direction.
  P.col(0) = g1 % arma::cos(theta) - g2 % arma::sin(theta);
  P.col(1) = g1 % arma::sin(theta) + g2 % arma::cos(theta);
  arma::mat coefficients;
  // Finiteness is tested first, so the decomposition does not run on NaN or infinite rates.
  if (!P.is_finite() || !arma::princomp(coefficients, P) || coefficients.n_cols < 1) {
    QUMO_LOG_DEBUG << "princomp(): decomposition failed";
    return kNaN;
  }
  // P is projected with its mean, which princomp() removes just to find the direction, so a steady
  // part of the swing rate stays in the integrated angle.
  const arma::vec pc = P * coefficients.col(0);
  arma::vec angleG = arma::cumsum(pc) / fs;
  const arma::mat r = arma::cor(angleG, c);
  AssertCondition(r.n_elem == 1, kStepMetricsName, INVALID_OBJECT);
  // A constant series has no variance and makes the correlation undefined.
  if (!std::isfinite(r(0))) {
    return kNaN;
  }
  // The sign of a principal direction is arbitrary, so the angle is flipped when it runs against
  // the orientation's: a correlation of -0.9 becomes 0.9.
  if (r(0) < 0.0) {
    angleG = -angleG;
  }
  const auto iG = static_cast<double>(angleG.index_max());
  const auto iO = static_cast<arma::uword>(c.index_max());
  // A tenth of a second is 64 rows at 640 Hz. The difference is taken in double, as unsigned
  // indices would wrap below zero. A disagreement is logged and the result stands.
  if (std::abs(iG - static_cast<double>(iO)) > fs / 10.0) {
    QUMO_LOG_INFO << "Arm swing maximum from orientation and gyros differ by more than 0.1s";
  }
  angleG += c(iO) - angleG(iO);
  return (angleG.max() - angleG.min()) * kDegreesPerRadian;
}

// Runs for rejected steps too, so fields that the pipeline did not reach are written with whatever
// they held when it stopped.
void GaitTrackImplementation::WriteStep(Step& step) {
  const DetailsGroup g = Details(StepGroupPath(step.stepNumber));
  if (!g.IsOpen()) {
    return;
  }
  QUMO_LOG_DEBUG << "Writing step " << step.stepNumber;
  const auto data = [&](const char* name, const arma::mat& m) { g.Write(name, m); };
  const auto column = [&](const char* name, const arma::vec& v) { g.Write(name, v); };
  data("acceleration", step.acceleration);
  data("finalAcceleration", step.finalAcceleration);
  data("gyro", step.gyro);
  data("orientation", step.orientation);
  data("position", step.position);
  data("positionEarth", step.positionEarth);
  data("velocity", step.velocity);
  column("pitch", step.pitch);
  column("heading", step.heading);
  data("magnitudes", step.magnitudes);
  column("heightForward", step.heightForward);
  column("heightBackward", step.heightBackward);
  column("trunkAngle", step.trunkAngle);
  column("armAngle", step.armAngle);
  data("templateAverage", step.templateAverage);
  data("templateSigma", step.templateSigma);
  const auto attribute = [&](const char* name, double value) { g.Attribute(name, value); };
  attribute("templateError", step.templateError);
  attribute("iLastStep", step.iLastStep);
  attribute("iStart", step.iStart);
  attribute("iEnd", step.iEnd);
  attribute("iToeOff", step.iToeOff);
  attribute("iToeOff2", step.iToeOff2);
  attribute("iMidswing", step.iMidswing);
  attribute("iInitialContact", step.iInitialContact);
  attribute("iInitialContact2", step.iInitialContact2);
  attribute("pitchMidswing", step.pitchMidswing);
  attribute("tStep", step.tStep);
  attribute("itStep", step.itStep);
  attribute("pitchToeOff", step.pitchToeOff);
  attribute("pitchInitialContact", step.pitchInitialContact);
  attribute("strideLength", step.strideLength);
  attribute("trunkRoM", step.trunkRoM);
  attribute("doubleSupport", step.doubleSupport);
  attribute("stepTime", step.stepTime);
  attribute("footClearance", step.footClearance);
  attribute("lateralStepVariability", step.lateralStepVariability);
  attribute("valid", step.valid);
  // Steps rejected with code 2 or 3 leave FindStancePeriod before the periods are assigned, so
  // their size is checked before they are indexed.
  if (step.stancePeriod0.size() == 2 && step.stancePeriod1.size() == 2) {
    attribute("iStanceStart0", step.stancePeriod0[0]);
    attribute("iStanceEnd0", step.stancePeriod0[1]);
    attribute("iStanceStart1", step.stancePeriod1[0]);
    attribute("iStanceEnd1", step.stancePeriod1[1]);
  }
  attribute("side", step.side);
}

}  // namespace qumo::realtime::gait
