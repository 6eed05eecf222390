/*
 * Turns rotation-test settings into a scenario with one sensor per turned limb segment and,
 * separately, into the truth that belongs to it. Both paths lay out the phases through the same
 * timeline, which validates the settings and fixes every start and end, so motion and truth agree
 * on the times. The angle of a phase and the extrema listed for it come from the same faded
 * oscillation, in radians for the motion and in degrees for the truth. A change to the timing or
 * the fades must therefore reach both paths.
 */
#include "support/motion_simulator_rotation.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "support/motion_simulator_oscillation.h"

namespace qumo::testing {

namespace {

// Grid on which the truth's angle extrema are found (s).
constexpr double kRotationTruthStep = 1.0 / 2560.0;
constexpr double kRotationTestHeight = 1.0;  // m, of every sensor

const arma::vec kForearmAxis{1.0, 0.0, 0.0};
// With y to the left and z up, a positive angle about this axis tips the toes down.
const arma::vec kFootPitchAxis{0.0, 1.0, 0.0};

bool IsFoot(SensorSite site) { return site == SensorSite::LeftFoot || site == SensorSite::RightFoot; }

struct TimedPhase {
  RotationTestPhase phase;
  double start;
  double end;
};

// Lays the phases one after another and returns the total time, closing stillness included,
// through `duration`. Ten cycles at 1.5 Hz after 3 s of stillness run from 3 s to 9.67 s, and the
// next phase starts at 12.67 s.
std::vector<TimedPhase> Timeline(const RotationTestSettings& settings, double& duration) {
  std::vector<TimedPhase> timed;
  double t = settings.still;
  for (const RotationTestPhase& phase : settings.phases) {
    if (!IsWrist(phase.site) && !IsFoot(phase.site)) {
      throw std::invalid_argument("RotationTestScenario: only wrists and feet are turned");
    }
    for (const TimedPhase& earlier : timed) {
      if (earlier.phase.site == phase.site) {
        throw std::invalid_argument("RotationTestScenario: a site is given twice");
      }
    }
    // The frequency test is negated so that NaN is rejected too; a zero frequency would make the
    // phase infinitely long below.
    if (phase.cycles < 1 || !(phase.frequency > 0.0) || (phase.translation != 0.0 && !IsWrist(phase.site))) {
      throw std::invalid_argument("RotationTestScenario: a phase needs cycles, a frequency, and no foot translation");
    }
    const double end = t + phase.cycles / phase.frequency;
    // The two fades may meet in the middle but not overlap: a phase of 6.67 s allows up to 3.33 s
    // for each.
    if (!(2.0 * settings.envelope <= end - t) || !(settings.envelope > 0.0)) {
      throw std::invalid_argument("RotationTestScenario: the fades outlast the phase");
    }
    timed.push_back({phase, t, end});
    t = end + settings.still;
  }
  duration = t;
  return timed;
}

MotionFunction PhaseMotion(const TimedPhase& timed, double fade) {
  const RotationTestPhase phase = timed.phase;
  const double start = timed.start;
  const double end = timed.end;
  const arma::vec axis = IsWrist(phase.site) ? kForearmAxis : kFootPitchAxis;
  const double lateral = (phase.site == SensorSite::LeftWrist || phase.site == SensorSite::LeftFoot) ? 0.2 : -0.2;
  // Captured by value, since the scenario keeps this function after the timeline is gone.
  return [phase, start, end, axis, lateral, fade](const arma::vec& times) {
    const SmoothChannel::Values angle =
        FadedOscillation(times, phase.amplitude * kRadiansPerDegree, phase.frequency, start, end, fade);
    BodyMotion m = ComposeRotations(kUpright, {{axis, angle}}, times.n_elem);
    m.position.col(1).fill(lateral);
    m.position.col(2).fill(kRotationTestHeight);
    if (phase.translation != 0.0) {
      const SmoothChannel::Values across =
          FadedOscillation(times, phase.translation, phase.translationFrequency, start, end, fade);
      // Added to the constant lateral offset, which contributes nothing to velocity or
      // acceleration.
      m.position.col(1) += across.value;
      m.velocity.col(1) = across.rate;
      m.acceleration.col(1) = across.curvature;
    }
    return m;
  };
}

}  // namespace

Scenario RotationTestScenario(const RotationTestSettings& settings) {
  double duration = 0.0;
  const std::vector<TimedPhase> timed = Timeline(settings, duration);
  Scenario scenario;
  scenario.name = "rotation-test";
  scenario.truth.scenario = scenario.name;
  scenario.duration = duration;
  for (const TimedPhase& phase : timed) {
    const arma::vec& mounting = phase.phase.mounting;
    // An empty mounting becomes kUpright here, because an empty one in a SensorTrack selects the
    // site's mounting convention instead.
    scenario.sensors.push_back(
        {phase.phase.site, PhaseMotion(phase, settings.envelope), mounting.is_empty() ? kUpright : mounting});
  }
  return scenario;
}

std::vector<RotationTestPhaseTruth> RotationTestTruthOf(const RotationTestSettings& settings) {
  double duration = 0.0;
  std::vector<RotationTestPhaseTruth> truths;
  for (const TimedPhase& timed : Timeline(settings, duration)) {
    const RotationTestPhase& phase = timed.phase;
    RotationTestPhaseTruth truth;
    truth.site = phase.site;
    truth.start = timed.start;
    truth.end = timed.end;
    truth.fullStart = timed.start + settings.envelope;
    truth.fullEnd = timed.end - settings.envelope;
    truth.amplitude = 2.0 * phase.amplitude;
    // Peak-to-peak rate, twice the peak 2 pi f A: 60 degrees at 1.5 Hz give about 1131 degrees per
    // second.
    truth.rateAmplitude = 4.0 * kPi * phase.frequency * phase.amplitude;
    truth.interval = 1.0 / phase.frequency;
    truth.translation = 2.0 * phase.translation / kPi;
    const arma::vec segmentAxis = IsWrist(phase.site) ? kForearmAxis : kFootPitchAxis;
    // The segment's axis seen from the sensor: turned back by the mounting.
    truth.axis = phase.mounting.is_empty()
                     ? segmentAxis
                     : arma::vec(RotateVectors(segmentAxis, arma::mat(QuaternionInverse(phase.mounting).t())).t());
    const arma::vec t = arma::regspace<arma::vec>(timed.start, kRotationTruthStep, timed.end);
    const arma::vec angle =
        FadedOscillation(t, phase.amplitude, phase.frequency, timed.start, timed.end, settings.envelope).value;
    // Strict against the sample before and not against the one after, so that two equal samples at
    // a crest count once, at the earlier time. The end points of the phase are not candidates.
    for (arma::uword k = 1; k + 1 < t.n_elem; ++k) {
      if (angle(k) > angle(k - 1) && angle(k) >= angle(k + 1)) {
        truth.angleMaxima.push_back(t(k));
      } else if (angle(k) < angle(k - 1) && angle(k) <= angle(k + 1)) {
        truth.angleMinima.push_back(t(k));
      }
    }
    truths.push_back(truth);
  }
  return truths;
}

RotationTestSettings NamedRotationTestSettings() {
  RotationTestSettings settings;
  RotationTestPhase left;
  left.site = SensorSite::LeftWrist;
  left.amplitude = 60.0;
  left.frequency = 1.5;
  left.translation = 0.02;
  left.translationFrequency = 3.0;
  RotationTestPhase right;
  right.site = SensorSite::RightWrist;
  right.amplitude = 45.0;
  right.frequency = 1.2;
  settings.phases = {left, right};
  return settings;
}

}  // namespace qumo::testing
