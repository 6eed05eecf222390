/*
 * Models the body as a tree of segments rooted at the lumbar sensor and computes each segment's
 * motion from prescribed joint angles. A table holds each joint's geometry, signs and angle
 * motions; the evaluation walks it in order, appends a joint's three rotations to those of its
 * parent and carries the position on through the joint centre. Scenario, segment motion, joint
 * truth and specific force all come from this one evaluation, so they agree for equal settings and
 * times. Sensors report orientations in the walking frame, while joint quaternions use the segment
 * frame.
 */
#include "support/motion_simulator_joints.h"

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include "foundation/units.h"
#include "numeric/quaternion.h"

namespace qumo::testing {
namespace {

// cos 45 = sin 45 degrees, which makes the quaternion below a quarter turn about x. It takes y to
// up and z to the right, and kSegmentAxes must describe the same turn.
constexpr double kH = 0.7071067811865476;
// Walking frame (x forward, y left, z up) to segment frame (x forward, y up,
// z right).
const arma::vec kWalkingToSegment{kH, kH, 0.0, 0.0};
// The segment axes x, y, z in the walking frame.
const std::array<arma::vec, 3> kSegmentAxes = {arma::vec{1.0, 0.0, 0.0}, arma::vec{0.0, 0.0, 1.0},
                                               arma::vec{0.0, -1.0, 0.0}};
// Metres; the height of the lumbar sensor, to which the bounce is added during motion.
constexpr double kJointScenarioPelvisHeight = 1.0;

// One anatomical angle in motion: centre + amplitude * sin(2 pi f t + phase).
struct AngleMotion {
  // Centre and amplitude are in the unit of the channel: degrees for the joint angles and the
  // pelvis yaw, metres for the bounce. The frequency is in Hz and the phase in radians.
  double centre;
  double amplitude;
  double frequency;
  double phase = 0.0;
};

// The joint centre lies at the proximal sensor plus proximalToJoint, and the distal sensor at the
// centre minus distalToJoint. For the left hip upright this puts the thigh sensor at (0, -0.12,
// -0.18) - (0, 0.33, 0.05) = (0, -0.45, -0.23): 45 cm below the lumbar sensor and 23 cm to its
// left.
struct JointModel {
  JointDefinition definition;
  arma::vec proximalToJoint;   // m, from the proximal sensor, proximal frame
  arma::vec distalToJoint;     // m, from the distal sensor, distal frame
  std::array<double, 3> sign;  // rotation angle = sign * anatomical angle, about x, y, z
  // Selects the order of the three rotations: y, z, x if true, otherwise y, x, z.
  bool wrist;
  std::array<AngleMotion, 3> motion;  // X, Y, Z
};

const char* const kFlexion = "flexion/extension (+/-)";
const char* const kAbduction = "abduction/adduction (+/-)";
const char* const kRotation = "internal/external rotation (+/-)";

// Parents before children.
const std::vector<JointModel>& Joints() {
  // The order matters twice: a joint's proximal segment must already have been placed by an
  // earlier entry, and the position in the list enters the phase of the angles, so moving an entry
  // changes the motion.
  static const std::vector<JointModel> joints = [] {
    using S = SensorSite;
    // The zero amplitude and centre keep the angle at zero; the frequency has no effect.
    const AngleMotion none{0.0, 0.0, 0.1};
    const std::array<std::string, 3> ankle = {"eversion/inversion (+/-)", kAbduction,
                                              "dorsiflexion/plantarflexion (+/-)"};
    const std::array<std::string, 3> knee = {"valgus/varus (+/-)", kRotation, kFlexion};
    const std::array<std::string, 3> hip = {kAbduction, kRotation, kFlexion};
    const std::array<std::string, 3> elbow = {"", "supination/pronation (+/-)", kFlexion};
    const std::array<std::string, 3> wrist = {kFlexion, "", "radial/ulnar deviation (+/-)"};
    const std::array<std::string, 3> trunk = {"right/left lateral bending (+/-)", "right/left rotation (+/-)",
                                              kFlexion};
    // Where the signs of a left and a right joint differ, equal anatomical angles turn the two
    // sides in opposite senses about that axis. A phase of -pi / 2 starts a centred motion at its
    // lowest point: the knee's 35 + 35 sin(...) begins at 0 and runs between 0 and 70 degrees.
    return std::vector<JointModel>{
        {{"Back/Middle", S::LumbarSpine, S::Sternum, trunk},
         {-0.12, 0.01, 0.0},
         {-0.132, -0.22, 0.0},
         {1, -1, -1},
         false,
         {{{0, 15, 0.16}, {0, 15, 0.25}, {0, 20, 0.2}}}},
        {{"Neck/Middle", S::Sternum, S::Forehead, trunk},
         {0.0, 0.0, 0.0},
         {-0.14, -0.22, 0.0},
         {1, -1, -1},
         false,
         {{{0, 15, 0.22}, {0, 30, 0.18}, {0, 20, 0.3}}}},
        {{"Hip/Left", S::LumbarSpine, S::LeftUpperLeg, hip},
         {0.0, -0.12, -0.18},
         {0.0, 0.33, 0.05},
         {1, -1, 1},
         false,
         {{{0, 10, 0.19}, {0, 10, 0.27}, {15, 25, 0.33}}}},
        {{"Hip/Right", S::LumbarSpine, S::RightUpperLeg, hip},
         {0.0, -0.12, 0.18},
         {0.0, 0.33, -0.05},
         {-1, 1, 1},
         false,
         {{{0, 10, 0.21}, {0, 10, 0.24}, {15, 25, 0.3}}}},
        {{"Knee/Left", S::LeftUpperLeg, S::LeftLowerLeg, knee},
         {0.0, -0.15, 0.08},
         {0.0, 0.31, -0.05},
         {1, -1, -1},
         false,
         {{{0, 5, 0.17}, {0, 8, 0.29}, {35, 35, 0.37, -kPi / 2}}}},
        {{"Knee/Right", S::RightUpperLeg, S::RightLowerLeg, knee},
         {0.0, -0.15, -0.08},
         {0.0, 0.31, 0.05},
         {-1, 1, -1},
         false,
         {{{0, 5, 0.15}, {0, 8, 0.26}, {35, 35, 0.34, -kPi / 2}}}},
        {{"Ankle/Left", S::LeftLowerLeg, S::LeftFoot, ankle},
         {0.0, -0.09, -0.05},
         {-0.1, 0.05, 0.0},
         {1, 1, 1},
         false,
         {{{0, 10, 0.23}, {0, 5, 0.31}, {0, 20, 0.41}}}},
        {{"Ankle/Right", S::RightLowerLeg, S::RightFoot, ankle},
         {0.0, -0.09, 0.05},
         {-0.1, 0.05, 0.0},
         {-1, -1, 1},
         false,
         {{{0, 10, 0.2}, {0, 5, 0.28}, {0, 20, 0.44}}}},
        {{"Shoulder/Left", S::Sternum, S::LeftUpperArm, hip},
         {-0.132, 0.02, -0.179},
         {0.0, 0.19, -0.04},
         {1, -1, 1},
         false,
         {{{0, 20, 0.21}, {0, 15, 0.26}, {0, 30, 0.31}}}},
        {{"Shoulder/Right", S::Sternum, S::RightUpperArm, hip},
         {-0.132, 0.02, 0.179},
         {0.0, 0.19, -0.04},
         {-1, 1, 1},
         false,
         {{{0, 20, 0.18}, {0, 15, 0.23}, {0, 30, 0.28}}}},
        {{"Elbow/Left", S::LeftUpperArm, S::LeftWrist, elbow},
         {0.0, -0.16, -0.04},
         {0.0, 0.22, -0.02},
         {1, 1, 1},
         false,
         {{none, {0, 40, 0.24}, {50, 50, 0.35, -kPi / 2}}}},
        {{"Elbow/Right", S::RightUpperArm, S::RightWrist, elbow},
         {0.0, -0.16, -0.04},
         {0.0, 0.22, -0.02},
         {1, -1, 1},
         false,
         {{none, {0, 40, 0.22}, {50, 50, 0.32, -kPi / 2}}}},
        {{"Wrist/Left", S::LeftWrist, S::LeftHand, wrist},
         {0.0, -0.05, -0.02},
         {0.0, 0.05, -0.02},
         {-1, 1, 1},
         true,
         {{{0, 30, 0.28}, none, {0, 15, 0.39}}}},
        {{"Wrist/Right", S::RightWrist, S::RightHand, wrist},
         {0.0, -0.05, -0.02},
         {0.0, 0.05, -0.02},
         {1, 1, 1},
         true,
         {{{0, 30, 0.25}, none, {0, 15, 0.36}}}},
    };
  }();
  return joints;
}

// The reference points into the static table and stays valid after the call.
const JointModel& FindJoint(const std::string& name) {
  for (const JointModel& j : Joints()) {
    if (j.definition.name == name) {
      return j;
    }
  }
  throw std::invalid_argument("unknown joint '" + name + "'");
}

// Value, rate and curvature of a smooth step from 0 to 1 over [a, b].
std::array<double, 3> Ramp(double t, double a, double b) {
  // The early returns also keep an empty interval, a = b, from reaching the division by h.
  if (t <= a) {
    return {0.0, 0.0, 0.0};
  }
  if (t >= b) {
    return {1.0, 0.0, 0.0};
  }
  const double h = b - a;
  const double u = (t - a) / h;
  // The quintic 10u^3 - 15u^4 + 6u^5 has zero rate and curvature at both ends, so it joins the
  // constant parts without a jump in acceleration. Halfway through a 2 s ramp it gives 0.5, a rate
  // of 1.875 / 2 = 0.9375 and no curvature.
  return {u * u * u * (10.0 - 15.0 * u + 6.0 * u * u), 30.0 * u * u * (1.0 - u) * (1.0 - u) / h,
          60.0 * u * (1.0 - 3.0 * u + 2.0 * u * u) / (h * h)};
}

// A channel that follows the motion within [start, start + duration], faded
// in and out over 2 s, with exact value, rate and curvature at knots every
// 0.1 s; at rest outside.
SmoothChannel MovingChannel(const AngleMotion& m, double phase, double start, double duration) {
  SmoothChannel channel;
  const double fade = 2.0;
  // The knot count is rounded and the knots are spread over the whole duration, so the last one
  // falls on its end even if the duration is no multiple of 0.1 s.
  const int knots = static_cast<int>(std::round(duration / 0.1));
  const double w = 2.0 * kPi * m.frequency;
  for (int k = 0; k <= knots; ++k) {
    const double t = start + duration * k / knots;
    const std::array<double, 3> in = Ramp(t, start, start + fade);
    const std::array<double, 3> out = Ramp(t, start + duration - fade, start + duration);
    // The envelope is the fade-in times one minus the fade-out; e1 and e2 are its first and second
    // derivatives. For a duration under 4 s the two ramps overlap and the envelope stays below 1.
    const double e = in[0] * (1.0 - out[0]);
    const double e1 = in[1] * (1.0 - out[0]) - in[0] * out[1];
    const double e2 = in[2] * (1.0 - out[0]) - 2.0 * in[1] * out[1] - in[0] * out[2];
    const double arg = w * (t - start) + m.phase + phase;
    const double g = m.centre + m.amplitude * std::sin(arg);
    const double g1 = m.amplitude * w * std::cos(arg);
    const double g2 = -m.amplitude * w * w * std::sin(arg);
    // Product rule for envelope times motion. All three values must belong to the same function,
    // or the angular rates and accelerations would not match the angles.
    channel.AddKnot(t, e * g, e1 * g + e * g1, e2 * g + 2.0 * e1 * g1 + e * g2);
  }
  return channel;
}

// The anatomical angles (degrees) of one joint, X, Y, Z.
std::array<SmoothChannel, 3> JointChannels(const JointMotionSettings& s, const JointModel& joint, std::size_t index) {
  std::array<SmoothChannel, 3> channels;
  if (s.pose == JointPose::Motion) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Distinct phases per joint, angle and seed.
      const double phase =
          0.7 * static_cast<double>(index) + 1.3 * static_cast<double>(c) + 0.37 * static_cast<double>(s.seed);
      const AngleMotion& m = joint.motion[c];
      // Centred motions start at zero.
      const double offset = m.centre != 0.0 ? 0.0 : phase;
      // A motion with a centre gets no extra phase, so hip, knee and elbow flexion are the same
      // for every seed. The others are shifted: the first angle of the fifth joint (index 4) with
      // seed 1 starts at 2.8 + 0.37 = 3.17 rad.
      channels[c] = MovingChannel(m, offset, s.neutralStart, s.motion);
    }
    return channels;
  }
  const std::string& name = joint.definition.name;
  const bool sitting = s.pose == JointPose::Sitting;
  // rfind(prefix, 0) == 0 tests for a leading prefix, so both sides match. Hip and knee flexion
  // have opposite signs about z: the thigh turns by +90 degrees and the lower leg by -90 relative
  // to it, which leaves the lower leg upright.
  const double flexion = sitting && (name.rfind("Hip/", 0) == 0 || name.rfind("Knee/", 0) == 0) ? 90.0 : 0.0;
  channels = {SmoothChannel(0.0), SmoothChannel(0.0), SmoothChannel(flexion)};
  return channels;
}

// The two orientations of a segment differ only by the fixed turn kWalkingToSegment.
struct Body {
  // Per site: the segment's motion (orientation segment to earth) at the
  // sensor's position, and the walking-frame orientation of the segment.
  std::map<SensorSite, BodyMotion> segments;
  std::map<SensorSite, arma::mat> walkingOrientation;
  // Per joint name: motion of the joint centre as a point of the proximal segment.
  std::map<std::string, BodyMotion> centres;
};

// Works outwards from the pelvis. `factors` holds each segment's full list of rotations from the
// earth on, so a child starts from a copy of its parent's list and every orientation is composed
// from the whole chain.
Body EvaluateBody(const JointMotionSettings& s, const arma::vec& times) {
  const arma::uword n = times.n_elem;
  Body body;
  std::map<SensorSite, std::vector<AxisRotation>> factors;

  std::vector<AxisRotation> pelvis;
  SmoothChannel yaw(0.0);
  SmoothChannel bounce(0.0);
  if (s.pose == JointPose::Motion) {
    // The pelvis turns by up to 30 degrees at 0.05 Hz and bobs by up to 3 cm at 0.8 Hz, in the
    // same time window as the joints. In the other poses both channels stay zero.
    yaw = MovingChannel({0.0, 30.0, 0.05}, 0.0, s.neutralStart, s.motion);
    bounce = MovingChannel({0.0, 0.03, 0.8}, 0.0, s.neutralStart, s.motion);
  }
  pelvis.push_back({arma::vec{0.0, 0.0, 1.0}, Scaled(yaw.Evaluate(times), kRadiansPerDegree)});
  if (s.pose == JointPose::TiltTable) {
    // Leaning back: a positive turn about the segments' z (right) axis.
    pelvis.push_back({kSegmentAxes[2], Scaled(SmoothChannel(40.0).Evaluate(times), kRadiansPerDegree)});
  }
  factors[SensorSite::LumbarSpine] = pelvis;

  // Needs factors[site] to be filled first. It stores the walking-frame orientation on the way and
  // returns the segment-frame one; multiplying on the right changes only the axes the segment is
  // described in, not its motion.
  auto segmentOf = [&](SensorSite site) {
    BodyMotion m = ComposeRotations(arma::vec{1.0, 0.0, 0.0, 0.0}, factors[site], n);
    body.walkingOrientation[site] = m.orientation;
    m.orientation = RotateQuaternions(m.orientation, kWalkingToSegment);
    return m;
  };
  BodyMotion lumbar = segmentOf(SensorSite::LumbarSpine);
  const SmoothChannel::Values height = bounce.Evaluate(times);
  // Position, velocity and acceleration are set together so that they describe the same vertical
  // motion.
  lumbar.position.col(2) = kJointScenarioPelvisHeight + height.value;
  lumbar.velocity.col(2) = height.rate;
  lumbar.acceleration.col(2) = height.curvature;
  body.segments[SensorSite::LumbarSpine] = lumbar;

  const std::vector<JointModel>& joints = Joints();
  for (std::size_t j = 0; j < joints.size(); ++j) {
    const JointModel& joint = joints[j];
    const std::array<SmoothChannel, 3> channels = JointChannels(s, joint, j);
    std::array<AxisRotation, 3> rotations;
    for (std::size_t c = 0; c < 3; ++c) {
      // One factor converts degrees to radians and turns the anatomical sense into the sense of
      // rotation about the axis.
      rotations[c] = {kSegmentAxes[c], Scaled(channels[c].Evaluate(times), joint.sign[c] * kRadiansPerDegree)};
    }
    // at() throws if the proximal segment has not been reached yet, which exposes a wrongly
    // ordered table.
    std::vector<AxisRotation> chain = factors.at(joint.definition.proximal);
    if (joint.wrist) {
      chain.insert(chain.end(), {rotations[1], rotations[2], rotations[0]});
    } else {
      // Both orders must match those in ComposeJointQuaternions, or the angles would no longer
      // reproduce the joint quaternions.
      chain.insert(chain.end(), {rotations[1], rotations[0], rotations[2]});
    }
    factors[joint.definition.distal] = chain;
    const BodyMotion& proximal = body.segments.at(joint.definition.proximal);
    const BodyMotion centre = AttachPoint(proximal, proximal, joint.proximalToJoint);
    // Only the rotation of this result counts; the position comes from the joint centre on the
    // next line. The offset is negated there because distalToJoint points from the sensor to the
    // joint.
    const BodyMotion distalRotation = segmentOf(joint.definition.distal);
    body.segments[joint.definition.distal] = AttachPoint(centre, distalRotation, -joint.distalToJoint);
    body.centres[joint.definition.name] = centre;
  }
  return body;
}

}  // namespace

// Keeps the order of the joint table, which is also the order of the entries JointMotionTruth
// returns.
const std::vector<JointDefinition>& BodyJoints() {
  static const std::vector<JointDefinition> definitions = [] {
    std::vector<JointDefinition> d;
    for (const JointModel& j : Joints()) {
      d.push_back(j.definition);
    }
    return d;
  }();
  return definitions;
}

// The motion pose lasts for its three phases together; poseDuration counts only for the static
// poses.
double JointScenarioDuration(const JointMotionSettings& settings) {
  return settings.pose == JointPose::Motion ? settings.neutralStart + settings.motion + settings.stillEnd
                                            : settings.poseDuration;
}

Scenario JointMotionScenario(const JointMotionSettings& settings) {
  Scenario scenario;
  scenario.name = "joint motion";
  scenario.duration = JointScenarioDuration(settings);
  scenario.truth.scenario = scenario.name;
  if (settings.pose == JointPose::Motion) {
    // Only the phases before and after the movement count as still; a static pose is still
    // throughout.
    scenario.truth.still.push_back({0.0, settings.neutralStart});
    scenario.truth.still.push_back({settings.neutralStart + settings.motion, scenario.duration});
  } else {
    scenario.truth.still.push_back({0.0, scenario.duration});
  }
  // The sensors of one scenario are sampled at the same times one after the
  // other: the body is evaluated once for all of them.
  struct Cache {
    arma::vec times;
    Body body;
  };
  // The sensor functions share one cache through the pointer, which keeps it alive as long as one
  // of them exists.
  auto cache = std::make_shared<Cache>();
  for (SensorSite site : settings.sites) {
    scenario.sensors.push_back({site, [settings, site, cache](const arma::vec& times) {
                                  // The lengths are compared first because Armadillo throws when
                                  // vectors of different size are compared element by element.
                                  if (cache->times.n_elem != times.n_elem || arma::any(cache->times != times)) {
                                    cache->body = EvaluateBody(settings, times);
                                    cache->times = times;
                                  }
                                  BodyMotion m = cache->body.segments.at(site);
                                  // The stored motion carries the segment-frame orientation; the
                                  // sensor gets the walking-frame one, while its position and
                                  // derivatives stay as they are.
                                  m.orientation = cache->body.walkingOrientation.at(site);
                                  return m;
                                }});
  }
  return scenario;
}

// Evaluates the whole body for one site and keeps the segment-frame orientation, unlike the
// scenario's sensors. A site outside the joint tree throws std::out_of_range.
BodyMotion SegmentMotion(const JointMotionSettings& settings, SensorSite site, const arma::vec& times) {
  return EvaluateBody(settings, times).segments.at(site);
}

std::vector<JointTruth> JointMotionTruth(const JointMotionSettings& settings, const arma::vec& times) {
  const Body body = EvaluateBody(settings, times);
  std::vector<JointTruth> truth;
  const std::vector<JointModel>& joints = Joints();
  for (std::size_t j = 0; j < joints.size(); ++j) {
    const JointModel& joint = joints[j];
    JointTruth t;
    t.name = joint.definition.name;
    // The inverse of the proximal orientation times the distal one leaves only the joint's own
    // rotation, so the pelvis yaw and the tilt-table lean cancel out.
    t.quaternion = MultiplyQuaternions(QuaternionInverse(body.segments.at(joint.definition.proximal).orientation),
                                       body.segments.at(joint.definition.distal).orientation);
    // The index must be the one EvaluateBody used for this joint, since it sets the phase. The
    // angles are the anatomical ones in degrees, before the signs are applied.
    const std::array<SmoothChannel, 3> channels = JointChannels(settings, joint, j);
    t.angles.set_size(times.n_elem, 3);
    for (std::size_t c = 0; c < 3; ++c) {
      t.angles.col(c) = channels[c].Evaluate(times).value;
    }
    truth.push_back(t);
  }
  return truth;
}

// Takes one row of X, Y, Z angles in degrees per sample and returns one quaternion per row, scalar
// part first. An unknown joint name throws.
arma::mat ComposeJointQuaternions(const std::string& name, const arma::mat& angles) {
  const JointModel& joint = FindJoint(name);
  arma::mat q(angles.n_rows, 4);
  for (arma::uword i = 0; i < angles.n_rows; ++i) {
    std::array<arma::vec, 3> r;
    for (std::size_t c = 0; c < 3; ++c) {
      const double half = 0.5 * joint.sign[c] * angles(i, c) * kRadiansPerDegree;
      r[c] = arma::zeros<arma::vec>(4);
      r[c](0) = std::cos(half);
      // Entry 0 is the scalar part, so axis c goes to entry c + 1. A left knee flexed by 90
      // degrees has sign -1 and half angle -45 degrees, which gives (0.7071, 0, 0, -0.7071).
      r[c](c + 1) = std::sin(half);
    }
    const arma::vec composed = joint.wrist ? QuaternionMultiply(QuaternionMultiply(r[1], r[2]), r[0])
                                           : QuaternionMultiply(QuaternionMultiply(r[1], r[0]), r[2]);
    q.row(i) = composed.t();
  }
  return q;
}

// The force an accelerometer at the joint centre would read, in the axes of the proximal segment.
// At rest and upright it is (0, g, 0), as y points up; on the tilt table the lumbar segment leans
// back by 40 degrees and the hip centre reads (g sin 40, g cos 40, 0).
arma::mat JointCentreSpecificForce(const JointMotionSettings& settings, const std::string& joint,
                                   const arma::vec& times) {
  const JointModel& model = FindJoint(joint);
  const Body body = EvaluateBody(settings, times);
  arma::mat force = body.centres.at(joint).acceleration;
  // Gravity is added while the vectors are still in the earth frame, where up is column 2; after
  // the rotation it would belong to a different axis.
  force.col(2) += kRecordingGravity;
  return RotateVectors(force, QuaternionInverse(body.segments.at(model.definition.proximal).orientation));
}

}  // namespace qumo::testing
