/*
 * Simulates a walk, feeds its truth to a gait analyser and keeps the feet's exact motion at the
 * analyser's sample times. FeedWalk comes first; its track can then run the velocity and
 * trajectory stages, or take the exact velocities instead. The lookups match sample indices to
 * truth times in seconds through the rate fs; TruthOf and FlatAt throw std::logic_error when
 * nothing matches.
 */
#include "gait/truth_fed_walk.h"

#include <cmath>
#include <stdexcept>

#include "support/sensor_noise.h"

namespace qumo::testing {

TruthFedWalk FeedWalk(const WalkingSettings& settings, bool noisy, bool files) {
  TruthFedWalk fed;
  const Scenario scenario = WalkingScenario(settings);
  SimulationSettings simulation;
  simulation.seed = settings.seed;
  if (noisy) {
    simulation.errors = WalkNoise();
  }
  fed.walk = Simulate(scenario, simulation);
  fed.run = OpenSimulatedWalk(fed.walk, files);
  fed.track = TruthFedGaitTrack(*fed.run, fed.walk.truth);
  const gt::GaitTrack& track = *fed.track;
  const arma::vec times = arma::regspace(0.0, track.epochDays.n_elem - 1.0) / track.sampleRate;
  // Looping over the sites outside puts the left foot at index 0 and the right at 1, whatever the
  // scenario's sensor order; UseExactVelocities indexes by foot.
  for (const SensorSite site : {SensorSite::LeftFoot, SensorSite::RightFoot}) {
    for (const SensorTrack& sensor : scenario.sensors) {
      if (sensor.site != site) continue;
      const arma::vec mounting = sensor.mounting.is_empty() ? SensorMounting(site) : sensor.mounting;
      const BodyMotion motion = MountedMotion(sensor.motion(times), mounting);
      fed.exactOrientation.push_back(motion.orientation);
      fed.exactVelocity.push_back(motion.velocity);
    }
  }
  if (fed.exactOrientation.size() != 2) {
    throw std::logic_error("FeedWalk: the walk does not have one sensor on each foot");
  }
  return fed;
}

void UseExactVelocities(TruthFedWalk& fed) {
  for (int f = 0; f < 2; ++f) {
    gt::Foot& foot = fed.track->feet[f];
    foot.velocity = fed.exactVelocity[f];
    for (const gt::Segment& stance : foot.iSegments) {
      // rows() includes both ends, so the last stance sample is zeroed too.
      foot.velocity.rows(stance.first, stance.last).zeros();
    }
  }
}

void RunVelocityAndTrajectoryStages(gt::GaitTrack& track) {
  track.EstimateEarthAccelerations();
  track.EstimateInitialVelocities();
  track.EstimateFinalVelocities();
  track.CorrectForBackwardSensors();
  track.CalculateStepTrajectories();
}

double Wrapped(double angle) { return std::remainder(angle, 2.0 * arma::datum::pi); }

const StepTruth& TruthOf(const GroundTruth& truth, int foot, int iStep, double fs) {
  for (const StepTruth& step : truth.steps) {
    if (static_cast<int>(step.foot) == foot && std::lround(step.midSwing * fs) == iStep) return step;
  }
  throw std::logic_error("no truth step");
}

const FootFlatTruth& FlatAt(const GroundTruth& truth, int foot, int i, double fs) {
  for (const FootFlatTruth& flat : truth.footFlats) {
    // At 640 Hz a flat phase from 2.0 to 2.5 s spans samples 1280 to 1600 and accepts 1279 to
    // 1601.
    if (static_cast<int>(flat.foot) == foot && flat.start * fs - 1.0 <= i && i <= flat.end * fs + 1.0) return flat;
  }
  throw std::logic_error("no flat phase");
}

bool InTurn(const GroundTruth& truth, const gt::Step& step, double fs) {
  for (const TurnTruth& turn : truth.turns) {
    if (turn.start * fs <= step.iTransitionEnd && turn.end * fs >= step.iTransitionStart) return true;
  }
  return false;
}

ToeOutTruth TruthToeOut(const GroundTruth& truth, int foot, const gt::Step& step, double fs) {
  const FootFlatTruth& before = FlatAt(truth, foot, step.iTransitionStart, fs);
  const FootFlatTruth& after = FlatAt(truth, foot, step.iTransitionEnd, fs);
  const double theta = std::atan2(after.y - before.y, after.x - before.x);
  const double side = foot == 0 ? 1.0 : -1.0;
  // Wrapping keeps differences across pi small: heading 3.1 against theta -3.1 gives 6.2, wrapped
  // to about -0.083. The side factor then makes a right foot at -0.1 from theta read +0.1,
  // outward.
  return {side * Wrapped(before.heading - theta), side * Wrapped(after.heading - theta)};
}

}  // namespace qumo::testing
