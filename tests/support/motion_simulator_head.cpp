/*
 * Simulates a person who stands still, moves the head in whole nodding or turning cycles and
 * stands still again, and works out the reference values for that motion. The settings drive
 * closed-form channels for neck, sway and body turn, which one evaluator composes into lumbar,
 * sternum and head motion. Scenario sensors call that evaluator at whatever times they are
 * sampled, and the truth calculation calls it on its own regular grid, so both describe the same
 * motion. The truth is then built in order: angles and rates, extrema of the head angle, cycles
 * between them, outlier removal, and finally sway extremes from the first remaining cycle on.
 */
#include "support/motion_simulator_head.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "support/motion_simulator_oscillation.h"

namespace qumo::testing {
namespace {

// These axes are right-handed: with forward along x and up along z, lateral points to the left.
const arma::vec kHeadForward{1.0, 0.0, 0.0};
const arma::vec kHeadLateral{0.0, 1.0, 0.0};
const arma::vec kHeadUp{0.0, 0.0, 1.0};
constexpr double kSternumHeight = 1.4;  // m
constexpr double kLumbarHeight = 1.0;   // m
constexpr double kHeadRamp = 0.5;       // s over which the head's motion starts and ends
// Where the forehead sensor sits from the neck joint centre, in the head's
// walking frame (m).
const arma::vec kForeheadOffset{0.14, 0.0, 0.22};

double MovementStart(const HeadMotionSettings& s) { return s.reference; }
// Dividing cycles by rate makes the movement end on a whole cycle: 20 cycles at 0.5 Hz from a
// start at 10 s end at 50 s.
double MovementEnd(const HeadMotionSettings& s) { return s.reference + s.cycles / s.rate; }
double BodyTurnStart(const HeadMotionSettings& s) {
  // Centres the body turn on the movement. For a movement from 10 to 50 s and a turn of 4 s, it
  // starts at 30 - 2 = 28 s and ends at 32 s.
  return 0.5 * (MovementStart(s) + MovementEnd(s)) - 0.5 * s.bodyTurnDuration;
}

// The head's angle relative to the trunk (degrees): down first, whole cycles.
SmoothChannel::Values NeckChannel(const HeadMotionSettings& s, const arma::vec& t) {
  return FadedOscillation(t, -s.amplitude, s.rate, MovementStart(s), MovementEnd(s), kHeadRamp);
}

// The amplitude is a parameter because lumbar spine and sternum sway by different amounts, while
// rate, start, end and fade are shared and keep the two in step.
SmoothChannel::Values SwayChannel(const HeadMotionSettings& s, const arma::vec& t, double amplitude) {
  return FadedOscillation(t, amplitude, s.swayRate, MovementStart(s), MovementEnd(s), s.swayFade);
}

SmoothChannel::Values BodyTurnChannel(const HeadMotionSettings& s, const arma::vec& t) {
  // Rises over the turn and stays.
  const SmoothChannel::Values rise = FadeEnvelope(t, BodyTurnStart(s), arma::datum::inf, s.bodyTurnDuration);
  // Without a body turn the channel is scaled to zero instead of being left out, so the chain of
  // rotations has the same form either way.
  return Scaled(rise, s.bodyTurn ? 180.0 : 0.0);
}

// Motion of the three segments, all evaluated at the same times, one row per sample.
struct HeadBody {
  BodyMotion lumbar;
  BodyMotion sternum;
  BodyMotion head;
};

// The rotations of each segment in its walking frame, each about the segment
// itself: the body turn, for a turning movement the trunk's share of it, the
// sway, for a nodding movement the trunk's share of it; the head adds its
// own angle relative to the trunk last. This order keeps the sideways tilt
// of the trunk sensors' y axes exactly the sway.
HeadBody EvaluateHeadBody(const HeadMotionSettings& s, const arma::vec& t) {
  // Everything other than "nod" is treated as a turn here, so the name has to be checked before
  // the settings arrive.
  const bool nod = s.movement == "nod";
  const SmoothChannel::Values neck = Scaled(NeckChannel(s, t), kRadiansPerDegree);
  const SmoothChannel::Values share = Scaled(neck, s.trunkShare);
  const SmoothChannel::Values turn = Scaled(BodyTurnChannel(s, t), kRadiansPerDegree);
  const arma::vec& movementAxis = nod ? kHeadLateral : kHeadUp;
  // Builds the factors common to both trunk segments and the head. The share comes after the sway
  // for a nod but before it for a turn; moving it changes the tilt of the sensors' y axes.
  const auto trunk = [&](double swayAmplitude) {
    std::vector<AxisRotation> factors{{kHeadUp, turn}};
    if (!nod) factors.push_back({kHeadUp, share});
    factors.push_back({kHeadForward, Scaled(SwayChannel(s, t, swayAmplitude), kRadiansPerDegree)});
    if (nod) factors.push_back({kHeadLateral, share});
    return factors;
  };
  HeadBody body;
  body.lumbar = ComposeRotations(kUpright, trunk(s.lumbarSway), t.n_elem);
  body.lumbar.position.col(2).fill(kLumbarHeight);
  body.sternum = ComposeRotations(kUpright, trunk(s.sternumSway), t.n_elem);
  // The height must be set before the head is attached below, because the forehead's position is
  // derived from the sternum's motion.
  body.sternum.position.col(2).fill(kSternumHeight);
  // The head starts from the sternum's factors, sway included, so its angle relative to the
  // sternum is exactly the neck angle. In a nod, share and neck turn about the same axis and add
  // up: a neck angle of 30 degrees with a share of 0.1 tilts the trunk by 3 and the head by 33
  // degrees.
  std::vector<AxisRotation> head = trunk(s.sternumSway);
  head.push_back({movementAxis, neck});
  body.head = AttachPoint(body.sternum, ComposeRotations(kUpright, head, t.n_elem), kForeheadOffset);
  return body;
}

// Euler angles [about y, about z, about x] (radians) of q = qX (x) qZ (x) qY.
arma::rowvec EulerXZY(const arma::vec& q) {
  // Only five entries of the rotation matrix are needed. With a, b and c the angles about x, z and
  // y, r01 is -sin b, r00 and r02 are cos b times cos c and sin c, and r11 and r21 are cos b times
  // cos a and sin a. The common factor cos b cancels in atan2 while b stays within 90 degrees.
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double r00 = 1.0 - 2.0 * (y * y + z * z);
  const double r01 = 2.0 * (x * y - w * z);
  const double r02 = 2.0 * (x * z + w * y);
  const double r11 = 1.0 - 2.0 * (x * x + z * z);
  const double r21 = 2.0 * (y * z + w * x);
  // The clamp keeps rounding from pushing the argument just past 1, where asin would return NaN.
  return {std::atan2(r02, r00), std::asin(std::clamp(-r01, -1.0, 1.0)), std::atan2(r21, r11)};
}

// The unwrapped Euler column (degrees) of the sensor's orientation relative
// to the upright start, about y (nod) or x (turn).
arma::vec RelativeAngle(const BodyMotion& segment, SensorSite site, arma::uword column) {
  const arma::vec mounting = SensorMounting(site);
  const arma::mat sensor = RotateQuaternions(segment.orientation, mounting);
  // Mounting inverse times orientation times mounting expresses the segment's rotation in the
  // sensor's own axes, so the fixed mounting adds no angle of its own.
  const arma::mat relative = RotateQuaternions(QuaternionInverse(mounting), sensor);
  arma::vec angle(relative.n_rows);
  double previous = 0.0, offset = 0.0;
  for (arma::uword i = 0; i < relative.n_rows; ++i) {
    const double raw = EulerXZY(relative.row(i).t())[column];
    // Jumps are judged on raw angles and corrected through a running offset. Going from 179 to
    // -179 degrees is a step of -358, so the offset grows by 360 and the result continues at 181.
    // This lets a body turn pass 180 degrees without a break.
    if (i > 0 && raw - previous > kPi) offset -= 2.0 * kPi;
    if (i > 0 && raw - previous < -kPi) offset += 2.0 * kPi;
    previous = raw;
    angle[i] = (raw + offset) * kDegreesPerRadian;
  }
  return angle;
}

// Angular rate (degrees per second) about the sensor's own axis `axis`.
arma::vec SensorRate(const BodyMotion& segment, SensorSite site, arma::uword axis) {
  const arma::mat sensor = RotateQuaternions(segment.orientation, SensorMounting(site));
  // The inverse sensor orientation takes the angular rate from the world frame into the sensor
  // frame before one axis is picked.
  return RotateVectors(segment.angularRate, QuaternionInverse(sensor)).col(axis) * kDegreesPerRadian;
}

// Indices whose value is the largest within `order` samples on either side.
std::vector<arma::uword> WindowMaxima(const arma::vec& x, arma::uword order) {
  std::vector<arma::uword> maxima;
  // Samples closer than `order` to either end are never candidates, as their window would be
  // incomplete. Writing i + order avoids an unsigned underflow for short signals, which simply
  // yield nothing. `order` must be at least 1 because x[i - 1] is read.
  for (arma::uword i = order; i + order < x.n_elem; ++i) {
    // The second condition reports a flat top once, at its first sample.
    if (x[i] == x.subvec(i - order, i + order).max() && x[i] > x[i - 1]) maxima.push_back(i);
  }
  return maxima;
}

// Keeps extrema after the reference period and outside the open interval from `first` to `last`;
// the two bounds themselves are kept. The comparison is signed, so passing -1 for both excludes
// nothing.
std::vector<arma::uword> Trim(std::vector<arma::uword> extrema, arma::uword referenceLast, long first, long last) {
  std::vector<arma::uword> kept;
  for (arma::uword i : extrema) {
    const long index = static_cast<long>(i);
    if (i > referenceLast && !(index > first && index < last)) kept.push_back(i);
  }
  return kept;
}

// Finds the turning points of the sideways force on the sensor and converts each to a tilt angle.
std::vector<SwayExtremeTruth> SwayExtremes(const BodyMotion& segment, SensorSite site, const arma::vec& times,
                                           arma::uword from) {
  const arma::mat sensor = RotateQuaternions(segment.orientation, SensorMounting(site));
  arma::mat force = segment.acceleration;
  // Adding gravity upwards turns acceleration into the specific force an accelerometer measures,
  // so a tilted sensor at rest still shows a sideways component.
  force.col(2) += kRecordingGravity;
  const arma::vec ml = RotateVectors(force, QuaternionInverse(sensor)).col(1);
  std::vector<SwayExtremeTruth> extremes;
  // Starting at 1 or later and stopping one short of the end guarantees both neighbours. The
  // comparisons are strict, so flat stretches give no extremes.
  for (arma::uword i = std::max<arma::uword>(from, 1); i + 1 < ml.n_elem; ++i) {
    const bool maximum = ml[i] > ml[i - 1] && ml[i] > ml[i + 1];
    const bool minimum = ml[i] < ml[i - 1] && ml[i] < ml[i + 1];
    if (maximum || minimum) {
      // The sideways share of gravity is the sine of the tilt: 0.171 m/s2 gives about 1 degree.
      extremes.push_back({times[i], std::asin(ml[i] / 9.81) * kDegreesPerRadian, maximum});
    }
  }
  return extremes;
}

}  // namespace

// A nod keeps the default settings and a turn changes only the amplitude.
HeadMotionSettings NamedHeadMotion(const std::string& movement) {
  HeadMotionSettings settings;
  settings.movement = movement;
  if (movement == "turn") {
    settings.amplitude = 40.0;
  } else if (movement != "nod") {
    throw std::invalid_argument("unknown head movement '" + movement + "'");
  }
  return settings;
}

double HeadMotionDuration(const HeadMotionSettings& settings) { return MovementEnd(settings) + settings.stillEnd; }

Scenario HeadMovementScenario(const HeadMotionSettings& settings) {
  // Settings may be filled in by hand, so the movement is checked here too; a misspelt name would
  // otherwise be simulated as a turn.
  if (settings.movement != "nod" && settings.movement != "turn") {
    throw std::invalid_argument("unknown head movement '" + settings.movement + "'");
  }
  Scenario scenario;
  scenario.name = "head-movement";
  scenario.truth.scenario = scenario.name;
  scenario.duration = HeadMotionDuration(settings);
  scenario.truth.still.push_back({0.0, MovementStart(settings)});
  scenario.truth.still.push_back({MovementEnd(settings), scenario.duration});
  if (settings.bodyTurn) {
    TurnTruth turn;
    turn.start = BodyTurnStart(settings);
    turn.end = turn.start + settings.bodyTurnDuration;
    turn.angle = 180.0;
    scenario.truth.turns.push_back(turn);
  }
  std::vector<SensorSite> sites{SensorSite::Forehead, SensorSite::Sternum};
  if (settings.lumbar) sites.push_back(SensorSite::LumbarSpine);
  for (SensorSite site : sites) {
    // The settings are captured by value because the sensor function outlives this call. Each
    // sensor evaluates the whole body at its own times and returns just its segment.
    scenario.sensors.push_back({site, [settings, site](const arma::vec& times) {
                                  const HeadBody body = EvaluateHeadBody(settings, times);
                                  if (site == SensorSite::Forehead) return body.head;
                                  return site == SensorSite::Sternum ? body.sternum : body.lumbar;
                                }});
  }
  if (settings.feet) {
    for (const SensorTrack& foot :
         StandingStillScenario(scenario.duration, {SensorSite::LeftFoot, SensorSite::RightFoot}).sensors) {
      scenario.sensors.push_back(foot);
    }
  }
  return scenario;
}

std::vector<std::string> HeadMovementScenarioNames() { return {"head-movement", "head-turn"}; }

Scenario NamedHeadMovementScenario(const std::string& name) {
  if (name != "head-movement" && name != "head-turn") {
    throw std::invalid_argument("unknown head-movement scenario '" + name + "'");
  }
  Scenario scenario = HeadMovementScenario(NamedHeadMotion(name == "head-turn" ? "turn" : "nod"));
  // The builder names every scenario "head-movement", so both the scenario and its truth need the
  // requested name.
  scenario.name = name;
  scenario.truth.scenario = name;
  return scenario;
}

HeadMotionTruth HeadMotionTruthOf(const HeadMotionSettings& settings, double sampleRate, long excludeFirst,
                                  long excludeLast) {
  const auto n = static_cast<arma::uword>(std::ceil(HeadMotionDuration(settings) * sampleRate));
  const arma::vec times = arma::regspace(0.0, static_cast<double>(n) - 1.0) / sampleRate;
  const HeadBody body = EvaluateHeadBody(settings, times);
  const bool nod = settings.movement == "nod";
  // The column follows the order in which EulerXZY returns its angles (y, z, x), while `axis`
  // below counts the sensor's axes (x, y, z). Both pick y for a nod and x for a turn.
  const arma::uword column = nod ? 0 : 2;
  const arma::uword axis = nod ? 1 : 0;
  HeadMotionTruth truth;
  truth.headAngle = RelativeAngle(body.head, SensorSite::Forehead, column);
  truth.sternumAngle = RelativeAngle(body.sternum, SensorSite::Sternum, column);
  truth.neckAngle = NeckChannel(settings, times).value;
  const arma::vec neckRate = NeckChannel(settings, times).rate;
  truth.headRate = SensorRate(body.head, SensorSite::Forehead, axis);
  truth.sternumRate = SensorRate(body.sternum, SensorSite::Sternum, axis);
  const arma::vec& headRate = truth.headRate;
  const arma::vec& sternumRate = truth.sternumRate;
  // Last sample before the movement: a start at 10 s sampled at 128 Hz gives 1279. The index is
  // unsigned, so at least one whole sample must precede the movement.
  truth.referenceLast = static_cast<arma::uword>(std::floor(MovementStart(settings) * sampleRate)) - 1;
  if (settings.bodyTurn) {
    // Rounding up at the start and down at the end keeps both indices inside the turn.
    truth.turnFirst = static_cast<arma::uword>(std::ceil(BodyTurnStart(settings) * sampleRate));
    truth.turnLast =
        static_cast<arma::uword>(std::floor((BodyTurnStart(settings) + settings.bodyTurnDuration) * sampleRate));
  }

  const std::vector<arma::uword> maxima =
      Trim(WindowMaxima(truth.headAngle, 32), truth.referenceLast, excludeFirst, excludeLast);
  // Minima are found as the maxima of the negated angle. The window is counted in samples: 32 on
  // either side, or 0.25 s at 128 Hz.
  const std::vector<arma::uword> minima =
      Trim(WindowMaxima(-truth.headAngle, 32), truth.referenceLast, excludeFirst, excludeLast);
  // A cycle runs from one maximum to the next, so neighbouring cycles share a sample. Writing k +
  // 1 keeps the loop from running when there are no maxima.
  for (std::size_t k = 0; k + 1 < maxima.size(); ++k) {
    const double distance = static_cast<double>(maxima[k + 1] - maxima[k]);
    // At 128 Hz this admits distances from 32 to 1920 samples, both included.
    if (distance < 0.25 * sampleRate || distance > 15.0 * sampleRate) continue;
    std::vector<arma::uword> between;
    for (arma::uword m : minima) {
      if (m > maxima[k] && m < maxima[k + 1]) between.push_back(m);
    }
    // Exactly one minimum must lie between the maxima; pairs with none or several are not counted
    // as a cycle.
    if (between.size() != 1) continue;
    HeadCycleTruth cycle;
    cycle.start = maxima[k];
    cycle.minimum = between[0];
    cycle.end = maxima[k + 1];
    const arma::span span(cycle.start, cycle.end);
    const auto range = [&](const arma::vec& x) { return x(span).max() - x(span).min(); };
    cycle.headRange = range(truth.headAngle);
    cycle.sternumRange = range(truth.sternumAngle);
    cycle.neckRange = range(truth.neckAngle);
    cycle.headPeakRate = arma::abs(headRate(span)).max();
    cycle.sternumPeakRate = arma::abs(sternumRate(span)).max();
    cycle.neckPeakRate = arma::abs(neckRate(span)).max();
    truth.cycles.push_back(cycle);
  }
  // Drops cycles whose head range lies more than three standard deviations from the median. With
  // nineteen ranges of 60 degrees and one of 20, the deviation is about 8.9, the limit about 26.8,
  // and the one at distance 40 goes. Equal ranges give a deviation of zero and all stay, thanks to
  // the inclusive comparison.
  if (truth.cycles.size() > 1) {
    arma::vec ranges(truth.cycles.size());
    for (std::size_t j = 0; j < truth.cycles.size(); ++j) ranges[j] = truth.cycles[j].headRange;
    const double median = arma::median(ranges);
    const double deviation = arma::stddev(ranges);
    std::vector<HeadCycleTruth> kept;
    for (const HeadCycleTruth& cycle : truth.cycles) {
      if (std::abs(cycle.headRange - median) <= 3.0 * deviation) kept.push_back(cycle);
    }
    truth.cycles = kept;
  }
  // This has to follow the outlier removal, since sway is collected from the minimum of the first
  // cycle kept through to the end of the recording. Without cycles both sway lists stay unfilled.
  if (!truth.cycles.empty()) {
    const arma::uword from = truth.cycles.front().minimum;
    truth.sternumSway = SwayExtremes(body.sternum, SensorSite::Sternum, times, from);
    truth.lumbarSway = SwayExtremes(body.lumbar, SensorSite::LumbarSpine, times, from);
  }
  return truth;
}

}  // namespace qumo::testing
