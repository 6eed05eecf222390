/*
 * Builds a test recording in which chosen sensors rest, then oscillate in angle, position or both,
 * then rest again, and stores the parameters as ground truth. LimbRaisedCosine supplies each
 * oscillation with its exact derivatives, LimbMotion turns two of them into a body motion, and
 * LimbMovementScenario checks the settings and gives each sensor its motion. SimulateLimbMovement
 * runs that scenario through the simulator. WriteLimbMovementTruth does no checking of its own and
 * must be given the same settings, or the stored truth will not describe the recording.
 */
#include "support/motion_simulator_limb_movement.h"

#include <H5Cpp.h>

#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>

#include "foundation/units.h"
#include "hdf/hdf_attributes.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

namespace {

constexpr double kLimbHeight = 0.8;  // m, where the limb sensors are held

// a (1 - cos(w t')) inside [start, end], 0 outside, with its derivatives.
SmoothChannel::Values LimbRaisedCosine(double a, double frequency, double start, double end, const arma::vec& t) {
  const double w = 2.0 * kPi * frequency;
  SmoothChannel::Values v{arma::zeros<arma::vec>(t.n_elem), arma::zeros<arma::vec>(t.n_elem),
                          arma::zeros<arma::vec>(t.n_elem)};
  for (arma::uword i = 0; i < t.n_elem; ++i) {
    // Samples outside keep their zeros, so the value returns to 0 without a jump only after whole
    // cycles: 3 Hz over 20 s makes 60. The swing runs from 0 to 2a, not from -a to a.
    if (t[i] < start || t[i] > end) continue;
    const double phase = w * (t[i] - start);
    v.value[i] = a * (1.0 - std::cos(phase));
    v.rate[i] = a * w * std::sin(phase);
    v.curvature[i] = a * w * w * std::cos(phase);
  }
  return v;
}

MotionFunction LimbMotion(const LimbMovement& movement, double start, double end) {
  // Captured by value, because the returned function outlives the loop and the settings it was
  // built from.
  return [movement, start, end](const arma::vec& t) {
    arma::vec axis = arma::zeros<arma::vec>(3);
    axis[movement.rotationAxis] = 1.0;
    // Rate A sin(w t') is the derivative of the angle (A / w)(1 - cos(w t')).
    const double angleAmplitude = movement.rotationRate / (2.0 * kPi * movement.rotationFrequency);
    BodyMotion m = ComposeRotations(
        kUpright, {{axis, LimbRaisedCosine(angleAmplitude, movement.rotationFrequency, start, end, t)}}, t.n_elem);
    const SmoothChannel::Values shift =
        LimbRaisedCosine(movement.translation, movement.translationFrequency, start, end, t);
    const arma::uword c = static_cast<arma::uword>(movement.translationAxis);
    m.position.col(c) = shift.value;
    m.velocity.col(c) = shift.rate;
    m.acceleration.col(c) = shift.curvature;
    // Column 2 is free to hold the height because the scenario accepts only 0 or 1 as translation
    // axis; an axis of 2 would have its shift overwritten here.
    m.position.col(2).fill(kLimbHeight);
    return m;
  };
}

}  // namespace

Scenario LimbMovementScenario(const LimbMovementSettings& s) {
  if (s.sensors.empty()) throw std::invalid_argument("LimbMovementScenario: no sensor");
  // The negated comparisons also reject NaN. The still phases may be zero, the motion may not.
  if (!(s.stillBefore >= 0.0) || !(s.motionDuration > 0.0) || !(s.stillAfter >= 0.0)) {
    throw std::invalid_argument("LimbMovementScenario: durations must be positive");
  }
  std::set<SensorSite> sites;
  Scenario scenario;
  scenario.name = "limb-movement";
  scenario.duration = s.stillBefore + s.motionDuration + s.stillAfter;
  for (const LimbMovement& movement : s.sensors) {
    if (!sites.insert(movement.site).second)
      throw std::invalid_argument("LimbMovementScenario: two sensors at one site");
    // Both frequencies are checked even when the amplitude is 0, since the rotation rate is
    // divided by its frequency and 0 / 0 would put NaN into the angle.
    if (!(movement.rotationFrequency > 0.0) || !(movement.translationFrequency > 0.0) || movement.rotationAxis < 0 ||
        movement.rotationAxis > 2 || movement.translationAxis < 0 || movement.translationAxis > 1) {
      throw std::invalid_argument("LimbMovementScenario: frequencies must be positive and axes in range");
    }
    // Identity mounting: the sensor's axes are the earth's at rest.
    scenario.sensors.push_back({movement.site, LimbMotion(movement, s.stillBefore, s.stillBefore + s.motionDuration),
                                arma::vec{1.0, 0.0, 0.0, 0.0}});
  }
  scenario.truth.scenario = scenario.name;
  return scenario;
}

SimulatedRecording SimulateLimbMovement(const LimbMovementSettings& settings, std::uint64_t seed, bool noisy,
                                        double sampleRate) {
  SimulationSettings simulation;
  simulation.seed = seed;
  simulation.sampling.sampleRate = sampleRate;
  if (noisy) {
    simulation.errors = WalkNoise();
  }
  return Simulate(LimbMovementScenario(settings), simulation);
}

void WriteLimbMovementTruth(const std::string& truthPath, const LimbMovementSettings& s) {
  // Opened for reading and writing without creating it, so the truth file must already exist.
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  for (const LimbMovement& movement : s.sensors) {
    const std::string group = "/LimbMovement/" + SensorSiteLabel(movement.site) + "/";
    // The axis numbers are stored as doubles so that one table and one loop serve all attributes.
    const std::pair<const char*, double> values[] = {
        {"motionStart", s.stillBefore},
        {"motionEnd", s.stillBefore + s.motionDuration},
        {"rotationRate", movement.rotationRate},
        {"rotationFrequency", movement.rotationFrequency},
        {"rotationAxis", static_cast<double>(movement.rotationAxis)},
        {"translation", movement.translation},
        {"translationFrequency", movement.translationFrequency},
        {"translationAxis", static_cast<double>(movement.translationAxis)}};
    for (const auto& [name, value] : values) {
      hdf::WriteH5Attribute(file, group + name, value);
    }
  }
}

LimbMovementSettings NamedLimbMovementSettings() {
  LimbMovementSettings settings;
  LimbMovement left;
  left.site = SensorSite::LeftWrist;
  left.translation = 0.02;
  left.translationFrequency = 3.0;
  left.rotationRate = 1.0;
  left.rotationFrequency = 1.75;
  LimbMovement right;
  right.site = SensorSite::RightWrist;
  // The rotation rate keeps its default of 0, so this wrist only translates, between 0 and 2 cm.
  right.translation = 0.01;
  right.translationFrequency = 2.0;
  settings.sensors = {left, right};
  return settings;
}

}  // namespace qumo::testing
