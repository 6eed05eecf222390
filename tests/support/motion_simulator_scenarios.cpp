/*
 * Builds the standing and the single-sensor rotation scenario, and samples scenarios into sensor
 * signals with their ground truth. A scenario holds its motion as functions of time, which the
 * samplers receive together with the sampling settings, the errors and a seed for each sensor.
 * Simulate asks each sampler for its whole signal in one call; the sample count, the samplers and
 * the truth can also be had separately, for work in pieces. Start time and seed enter the truth at
 * sampling, so one scenario can be sampled with different settings.
 */
#include "support/motion_simulator_scenarios.h"

#include <cmath>
#include <stdexcept>

#include "numeric/quaternion.h"
#include "support/seed_mix.h"

namespace qumo::testing {

namespace {

// A body that does not move, at `position`, in the upright walking frame.
MotionFunction StillMotion(const arma::vec& position) {
  // The position is copied into the function, which outlives the argument.
  return [position](const arma::vec& times) {
    BodyMotion m = ComposeRotations(kUpright, {}, times.n_elem);
    m.position.each_row() = position.t();
    return m;
  };
}

// Typical heights of the sensors of a standing subject (m).
double SiteHeight(SensorSite site) {
  switch (site) {
    case SensorSite::LeftFoot:
    case SensorSite::RightFoot:
      return 0.06;
    case SensorSite::LeftAnkle:
    case SensorSite::RightAnkle:
      return 0.2;
    case SensorSite::LumbarSpine:
      return 1.05;
    case SensorSite::Sternum:
      return 1.35;
    case SensorSite::Forehead:
      return 1.65;
    default:
      // Sites without a case of their own, the wrists among them, get 1 m.
      break;
  }
  return 1.0;
}

}  // namespace

std::size_t ScenarioSamples(const Scenario& scenario, const SimulationSettings& settings) {
  // Negated so that a NaN duration is rejected as well as zero and negative ones.
  if (!(scenario.duration > 0.0)) {
    throw std::invalid_argument("a scenario needs a positive duration");
  }
  // The small subtraction keeps rounding errors from adding a sample: 1.1 s at 100 Hz multiplies
  // to slightly more than 110, which would otherwise round up to 111.
  return static_cast<std::size_t>(std::ceil(scenario.duration * settings.sampling.sampleRate - 1e-9));
}

std::vector<SensorSampler> ScenarioSamplers(const Scenario& scenario, const SimulationSettings& settings) {
  const std::size_t samples = ScenarioSamples(scenario, settings);
  std::vector<SensorSampler> samplers;
  for (std::size_t i = 0; i < scenario.sensors.size(); ++i) {
    const SensorTrack& track = scenario.sensors[i];
    // The seed depends on the sensor's index, so reordering the sensors of a scenario changes
    // their noise.
    samplers.emplace_back(track.site, track.motion, samples, settings.sampling, settings.errors,
                          MixedSeed(settings.seed, i), track.mounting);
  }
  return samplers;
}

GroundTruth SimulatedTruth(const Scenario& scenario, const SimulationSettings& settings) {
  GroundTruth truth = scenario.truth;
  truth.startTime = settings.sampling.startTime;
  truth.seed = settings.seed;
  return truth;
}

SimulatedRecording Simulate(const Scenario& scenario, const SimulationSettings& settings) {
  const std::size_t samples = ScenarioSamples(scenario, settings);
  SimulatedRecording recording;
  for (SensorSampler& sampler : ScenarioSamplers(scenario, settings)) {
    recording.sensors.push_back(sampler.Next(samples));
  }
  recording.truth = SimulatedTruth(scenario, settings);
  return recording;
}

Scenario StandingStillScenario(double duration, const std::vector<SensorSite>& sites) {
  Scenario scenario;
  scenario.name = "standing";
  scenario.duration = duration;
  for (SensorSite site : sites) {
    // Left-side sensors to the left (+y), right-side ones to the right.
    double lateral = 0.0;
    if (site == SensorSite::LeftFoot || site == SensorSite::LeftAnkle) {
      lateral = 0.1;
    } else if (site == SensorSite::RightFoot || site == SensorSite::RightAnkle) {
      lateral = -0.1;
    }
    // No mounting is given, which leaves the sensor in its site's mounting convention.
    scenario.sensors.push_back({site, StillMotion(arma::vec{0.0, lateral, SiteHeight(site)})});
  }
  scenario.truth.scenario = scenario.name;
  scenario.truth.still.push_back({0.0, duration});
  return scenario;
}

Scenario RotationScenario(SensorSite site, const std::vector<RotationPhase>& phases, double stillTime,
                          double rampTime) {
  // Ramps need a positive length because their two ends become separate knots of the angle
  // channel.
  if (!(stillTime >= 0.0) || !(rampTime > 0.0)) {
    throw std::invalid_argument("RotationScenario: still time must not be negative, ramps must last");
  }
  Scenario scenario;
  scenario.name = "rotation";
  scenario.truth.scenario = scenario.name;
  const arma::vec mounting = SensorMounting(site);
  std::vector<arma::vec> axes;
  std::vector<SmoothChannel> angles;
  double t = stillTime;
  for (const RotationPhase& phase : phases) {
    if (arma::norm(phase.axis) == 0.0 || !(phase.duration >= 0.0)) {
      throw std::invalid_argument("RotationScenario: a phase needs an axis and a duration");
    }
    // The sensor-frame axis as seen in the segment's frame.
    axes.push_back(RotateVectors(arma::normalise(phase.axis), mounting));
    const double w = phase.rate;
    SmoothChannel angle;
    // Knots hold time, angle, rate and curvature. A ramp between rest and rate w covers half of w
    // times its length, so 1 rad/s held for 2 s with ramps of 0.5 s passes 0.25 and 2.25 rad and
    // ends at 2.5 rad, about 143 degrees.
    angle.AddKnot(t, 0.0, 0.0, 0.0);
    angle.AddKnot(t + rampTime, 0.5 * w * rampTime, w, 0.0);
    // Without a hold, this knot would fall at the same time as the one before it.
    if (phase.duration > 0.0) {
      angle.AddKnot(t + rampTime + phase.duration, 0.5 * w * rampTime + w * phase.duration, w, 0.0);
    }
    const double end = t + 2.0 * rampTime + phase.duration;
    angle.AddKnot(end, w * (rampTime + phase.duration), 0.0, 0.0);
    angles.push_back(angle);
    scenario.truth.turns.push_back({t, end, w * (rampTime + phase.duration) * 180.0 / arma::datum::pi});
    scenario.truth.still.push_back({t - stillTime, t});
    t = end + stillTime;
  }
  // Closes the list with the stillness after the last phase; without phases it is the whole
  // recording.
  scenario.truth.still.push_back({t - stillTime, t});
  scenario.duration = t;
  const arma::vec position{0.0, 0.0, SiteHeight(site)};
  // Each phase keeps its own axis and angle channel and gives one factor of the orientation at all
  // times asked for, not just within its own span.
  scenario.sensors.push_back({site, [axes, angles, position](const arma::vec& times) {
                                std::vector<AxisRotation> factors;
                                for (std::size_t i = 0; i < axes.size(); ++i) {
                                  factors.push_back({axes[i], angles[i].Evaluate(times)});
                                }
                                BodyMotion m = ComposeRotations(kUpright, factors, times.n_elem);
                                m.position.each_row() = position.t();
                                return m;
                              }});
  return scenario;
}

}  // namespace qumo::testing
