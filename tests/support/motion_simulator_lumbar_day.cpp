/*
 * Synthesises the accelerometer and gyroscope of a lower-back sensor over a day of walking bouts,
 * turns and postures, along with the truth behind them. The sampler's constructor checks the
 * settings and draws every step; Next then builds a piece of trunk motion in the walking frame,
 * rotates it into the sensor and adds noise. All pieces share one random generator and one
 * position in the day, so they come out in order and cannot be revisited. SimulateLumbarDay takes
 * the day as one piece, WriteLumbarDay streams it to a file in small ones, and the last functions
 * lay out ready-made days.
 */
#include "support/motion_simulator_lumbar_day.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "foundation/units.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

namespace {

// At 128 samples per second this is 1.92 samples.
constexpr double kPositionSmoothing = 0.015;  // s, standard deviation of the Gaussian
constexpr double kMidStanceDip = 0.2;         // share of the angle rate lost at mid-stance
constexpr double kLumbarPelvisYaw = 5.0 * kRadiansPerDegree;
constexpr double kLumbarPelvisRoll = 3.0 * kRadiansPerDegree;
constexpr double kRampTime = 1.0;        // s, the raised-cosine speed ramps
constexpr double kLeastRampShare = 0.1;  // of the step length, the first and last steps
// Negative pitch leans the trunk back, so -90 degrees is lying face up and sitting reclines by 20
// degrees.
constexpr double kSittingPitch = -20.0 * kRadiansPerDegree;
constexpr double kLyingPitch = -90.0 * kRadiansPerDegree;
constexpr double kBendingPitch = 30.0 * kRadiansPerDegree;
constexpr double kBendingFrequency = 0.4;  // Hz
// Must stay wider than the smoothing kernel's reach of 4 standard deviations, 0.06 s, so that the
// edges of a bout's window are motionless and join the standing signal without a step.
constexpr double kBoutMargin = 0.3;        // s of standing computed with each bout

// The share of the pendulum's swing done at step phase u in [0, 1]: its rate
// 1 - dip (1 - cos 2 pi u) / 2, integrated and scaled to reach 1 at u = 1.
double SwingShare(double u) {
  const double half = kMidStanceDip / 2.0;
  // Gives 0 at u = 0, 0.268 at 0.25 and 0.5 at 0.5: the swing is ahead of uniform early on, then
  // slows towards mid-stance.
  return (u - half * (u - std::sin(2.0 * kPi * u) / (2.0 * kPi))) / (1.0 - half);
}

double RaisedCosine(double x) { return 0.5 - 0.5 * std::cos(kPi * std::clamp(x, 0.0, 1.0)); }

// Gaussian smoothing with the end values held beyond both ends.
arma::vec SmoothHeld(const arma::vec& x, double sigmaSamples) {
  // The kernel is cut at 4 standard deviations: 1.92 samples give a radius of 8 and 17 weights.
  // sigmaSamples must be above 0, as it divides below.
  const int radius = static_cast<int>(std::ceil(4.0 * sigmaSamples));
  arma::vec kernel(2 * radius + 1);
  for (int k = -radius; k <= radius; ++k) {
    kernel(k + radius) = std::exp(-0.5 * (k / sigmaSamples) * (k / sigmaSamples));
  }
  // Weights summing to 1 keep a constant input unchanged, so standing height is not altered.
  kernel /= arma::accu(kernel);
  const int n = static_cast<int>(x.n_elem);
  arma::vec y(x.n_elem);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
      sum += kernel(k + radius) * x(std::clamp(i + k, 0, n - 1));
    }
    y(i) = sum;
  }
  return y;
}

// Trunk state per sample in the walking frame (x forward, y left, z up).
struct TrunkState {
  // Includes the reaction to gravity, so standing still is +g on z.
  arma::mat specificForce;  // N x 3
  arma::vec forwardSpeed;
  arma::vec pitch, pitchRate;  // about y, forward bending positive
  arma::vec roll, rollRate;    // about x
  arma::vec pelvisYaw, pelvisYawRate;
  // In rad/s, positive to the left, as z points up.
  arma::vec headingRate;  // turns
};

// Writes the interval's pitch into the piece of `state` that starts at sample
// `first` of the day.
void AddPosture(const LumbarPostureInterval& interval, double rate, arma::uword first, TrunkState& state) {
  const arma::uword end = first + state.pitch.n_elem;
  // Clamped at 0 before the conversion, because converting a negative double to an unsigned
  // integer is undefined. The interval is half-open: a sample exactly at its end is left out.
  const arma::uword from = std::max(first, static_cast<arma::uword>(std::max(0.0, std::ceil(interval.start * rate))));
  for (arma::uword i = from; i < end && static_cast<double>(i) / rate < interval.end; ++i) {
    const double t = static_cast<double>(i) / rate - interval.start;
    const arma::uword p = i - first;
    switch (interval.posture) {
      case LumbarPosture::Standing:
        break;
      case LumbarPosture::Sitting:
        // The pitch is set at once and its rate stays 0, so the gyroscope shows no movement into
        // or out of sitting and lying.
        state.pitch(p) = kSittingPitch;
        break;
      case LumbarPosture::Lying:
        state.pitch(p) = kLyingPitch;
        break;
      case LumbarPosture::Bending:
        // Swings between 30 degrees forward and 30 back, one cycle in 2.5 s, starting from upright
        // at the interval's start.
        state.pitch(p) = kBendingPitch * std::sin(2.0 * kPi * kBendingFrequency * t);
        state.pitchRate(p) =
            kBendingPitch * 2.0 * kPi * kBendingFrequency * std::cos(2.0 * kPi * kBendingFrequency * t);
        break;
    }
  }
}

// A bout's drawn steps: the truth, each step's time and pendulum angle.
struct BoutSteps {
  LumbarBoutTruth truth;
  std::vector<double> stepTimes;
  std::vector<double> thetas;
};

// Draws all step times first and then all step lengths. This order is part of what a seed means:
// changing it changes every later draw, the sample noise included. There is one more contact than
// there are steps.
BoutSteps DrawBout(const LumbarBout& bout, double length, double variation, std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0.0, 1.0);
  const int steps = bout.steps;
  BoutSteps drawn;
  std::vector<double> contacts{bout.start};
  for (int k = 0; k < steps; ++k) {
    drawn.stepTimes.push_back(bout.stepTime * (1.0 + variation * normal(rng)));
    contacts.push_back(contacts.back() + drawn.stepTimes.back());
  }
  const double end = contacts.back();
  LumbarBoutTruth& truth = drawn.truth;
  truth.start = bout.start;
  truth.end = end;
  truth.initialContacts = contacts;
  for (int k = 0; k < steps; ++k) {
    const double middle = (contacts[k] + contacts[k + 1]) / 2.0;
    // The ramp follows the distance from the step's middle to the nearer end of the bout. With 0.5
    // s steps the first middle lies 0.25 s in, giving a ramp of 0.146 and a share of 0.232, so a
    // 0.65 m step shrinks to 0.15 m.
    const double ramp = RaisedCosine(std::min(middle - bout.start, end - middle) / kRampTime);
    const double share = kLeastRampShare + (1.0 - kLeastRampShare) * ramp;
    // The cap keeps the argument of asin at 0.95 or less, however large the drawn variation.
    const double stepLength = std::min(bout.stepLength * (1.0 + variation * normal(rng)) * share, 1.9 * length);
    // The leg swings from -theta to +theta about the foot, covering 2 length sin(theta). For
    // length 1 m and a 0.6 m step, theta is 17.5 degrees and the rise recorded below is 0.046 m.
    const double theta = std::asin(stepLength / (2.0 * length));
    drawn.thetas.push_back(theta);
    truth.steps.push_back({contacts[k], contacts[k + 1], length * (1.0 - std::cos(theta)), stepLength});
  }
  // A stride is two successive steps, so n steps give n - 1 strides and a single step gives none.
  for (int k = 0; k + 1 < steps; ++k) truth.strideLengths.push_back(truth.steps[k].length + truth.steps[k + 1].length);
  return drawn;
}

// Writes the bout's motion into the piece of `state` that starts at sample
// `first` of a day of `n` samples. The bout is computed whole (its smoothing
// spans it), so a piece gets the same values as the whole day.
void AddBout(const BoutSteps& drawn, double length, double rate, arma::uword n, arma::uword first, TrunkState& state) {
  const LumbarBoutTruth& truth = drawn.truth;
  const std::vector<double>& contacts = truth.initialContacts;
  const std::vector<double>& stepTimes = drawn.stepTimes;
  const std::vector<double>& thetas = drawn.thetas;
  const int steps = static_cast<int>(stepTimes.size());
  const double end = truth.end;
  const arma::uword pieceEnd = first + state.pitch.n_elem;
  // Signed arithmetic, because the margin can reach before the start of the day.
  const long from = std::max(0L, static_cast<long>(std::floor((truth.start - kBoutMargin) * rate)));
  const long last = std::min(static_cast<long>(n) - 1, static_cast<long>(std::ceil((end + kBoutMargin) * rate)));
  // Second differences need at least three samples; a bout that does not touch this piece is
  // skipped before any of its motion is computed.
  if (last - from < 2 || static_cast<arma::uword>(last) < first || static_cast<arma::uword>(from) >= pieceEnd) return;
  const arma::uword count = static_cast<arma::uword>(last - from + 1);
  const auto inPiece = [&](arma::uword i) { return i >= first && i < pieceEnd; };
  arma::vec forward(count), height(count);
  // Foot positions follow from continuity: each step starts where the last ended.
  std::vector<double> feet(steps);
  // Puts the trunk at 0 when the bout starts, with the leg at -theta behind the first foot.
  feet[0] = length * std::sin(thetas[0]);
  for (int k = 1; k < steps; ++k) feet[k] = feet[k - 1] + length * (std::sin(thetas[k - 1]) + std::sin(thetas[k]));
  // Time rises with j, so k only ever moves forward, and it stops at the last step.
  int k = 0;
  for (arma::uword j = 0; j < count; ++j) {
    const double t = static_cast<double>(from + static_cast<long>(j)) / rate;
    while (k + 1 < steps && t >= contacts[k + 1]) ++k;
    double phi;
    // Before and after the bout the leg is held at its first or last angle, which makes the trunk
    // stand still in the margins.
    if (t <= truth.start) {
      phi = -thetas[0];
    } else if (t >= end) {
      phi = thetas[steps - 1];
    } else {
      phi = -thetas[k] + 2.0 * thetas[k] * SwingShare((t - contacts[k]) / stepTimes[k]);
    }
    forward(j) = feet[k] + length * std::sin(phi);
    height(j) = length * std::cos(phi);
    const arma::uword i = static_cast<arma::uword>(from) + j;
    if (t > truth.start && t < end && inPiece(i)) {
      // The phase gains 1 per step, so yaw and roll are 0 at each contact and change sign from one
      // step to the next; a full cycle takes two steps.
      const double phase = k + (t - contacts[k]) / stepTimes[k];
      const double phaseRate = kPi / stepTimes[k];
      const arma::uword p = i - first;
      state.pelvisYaw(p) = kLumbarPelvisYaw * std::sin(kPi * phase);
      state.pelvisYawRate(p) = kLumbarPelvisYaw * phaseRate * std::cos(kPi * phase);
      state.roll(p) = kLumbarPelvisRoll * std::sin(kPi * phase);
      state.rollRate(p) = kLumbarPelvisRoll * phaseRate * std::cos(kPi * phase);
    }
  }
  const double sigma = kPositionSmoothing * rate;
  // The path has a corner at each contact, and the height jumps where neighbouring steps have
  // different angles. Differentiating that twice would give spikes that grow with the sample rate;
  // smoothing first turns them into finite contact peaks.
  const arma::vec x = SmoothHeld(forward, sigma);
  const arma::vec z = SmoothHeld(height, sigma);
  // Central differences need both neighbours, so the window's two outermost samples keep their
  // standing values.
  for (arma::uword j = 1; j + 1 < count; ++j) {
    const arma::uword i = static_cast<arma::uword>(from) + j;
    if (!inPiece(i)) continue;
    const arma::uword p = i - first;
    // Assigned rather than added: where the windows of two bouts overlap, the later bout in the
    // list replaces the earlier one. Bouts at least twice the margin apart, 0.6 s, do not meet.
    state.specificForce(p, 0) = (x(j + 1) - 2.0 * x(j) + x(j - 1)) * rate * rate;
    state.specificForce(p, 2) = (z(j + 1) - 2.0 * z(j) + z(j - 1)) * rate * rate + kRecordingGravity;
    state.forwardSpeed(p) = (x(j + 1) - x(j - 1)) * rate / 2.0;
  }
}

void AddTurn(const LumbarTurnPhase& turn, double rate, arma::uword first, TrunkState& state) {
  const double start = turn.centre - turn.duration / 2.0;
  // This is the mean rate; the curve reaches twice it at the centre. A 90 degree turn in 2 s has a
  // mean of 45 and a maximum of 90 degrees per second, and its integral is exactly the angle.
  const double peak = turn.angle * kRadiansPerDegree / turn.duration;
  const arma::uword end = first + state.pitch.n_elem;
  const arma::uword from = std::max(first, static_cast<arma::uword>(std::max(0.0, std::ceil(start * rate))));
  for (arma::uword i = from; i < end && static_cast<double>(i) / rate < start + turn.duration; ++i) {
    const double u = (static_cast<double>(i) / rate - start) / turn.duration;
    // Added, so overlapping turns sum.
    state.headingRate(i - first) += peak * (1.0 - std::cos(2.0 * kPi * u));
  }
}

arma::uword LumbarDaySamples(const LumbarDaySettings& settings) {
  return static_cast<arma::uword>(std::ceil(settings.duration * settings.sampleRate));
}

}  // namespace

LumbarDaySampler::LumbarDaySampler(const LumbarDaySettings& settings)
    : settings_(settings), samples_(0), rng_(settings.seed) {
  if (!(settings.sampleRate > 0.0) || !(settings.duration > 0.0) || !(settings.sensorHeight > 0.0)) {
    throw std::invalid_argument("SimulateLumbarDay: rate, duration and sensor height must be positive");
  }
  for (const LumbarBout& bout : settings.bouts) {
    if (bout.steps < 1 || !(bout.stepTime > 0.0) || !(bout.stepLength > 0.0)) {
      throw std::invalid_argument("SimulateLumbarDay: every bout needs steps of positive time and length");
    }
  }
  for (const LumbarTurnPhase& turn : settings.turns) {
    if (!(turn.duration > 0.0)) throw std::invalid_argument("SimulateLumbarDay: a turn needs a duration");
  }
  // Computed after the checks, since converting a negative or NaN product to an unsigned count is
  // undefined.
  samples_ = LumbarDaySamples(settings);
  truth_.turns = settings.turns;
  truth_.postures = settings.postures;
  // Every step is drawn before the first sample's noise, as the whole day draws them.
  for (const LumbarBout& bout : settings.bouts) {
    // The truth, step times and angles go into three lists with one entry per bout; Next pairs
    // them by index, so they must grow together.
    BoutSteps drawn = DrawBout(bout, settings.sensorHeight, settings.stepVariation, rng_);
    truth_.bouts.push_back(drawn.truth);
    steps_.push_back(std::move(drawn.stepTimes));
    thetas_.push_back(std::move(drawn.thetas));
  }
}

// Produces the next samples of the day, at most count of them. The last piece may be shorter, and
// once the day is used up the matrices have zero rows. Each piece starts from a fresh standing
// state, and whatever overlaps it is written in by absolute sample number.
void LumbarDaySampler::Next(arma::uword count, arma::mat& accelerometer, arma::mat& gyroscope) {
  const arma::uword first = next_;
  const arma::uword m = std::min(count, samples_ - first);
  next_ += m;
  const double rate = settings_.sampleRate;
  TrunkState state;
  state.specificForce.zeros(m, 3);
  state.specificForce.col(2).fill(kRecordingGravity);
  for (arma::vec* v : {&state.forwardSpeed, &state.pitch, &state.pitchRate, &state.roll, &state.rollRate,
                       &state.pelvisYaw, &state.pelvisYawRate, &state.headingRate}) {
    v->zeros(m);
  }
  // Postures set pitch, bouts set force, speed, pelvis yaw and roll, and turns set the heading
  // rate. No two share a field, so the order of these three loops does not matter.
  for (const LumbarPostureInterval& interval : settings_.postures) AddPosture(interval, rate, first, state);
  for (std::size_t b = 0; b < truth_.bouts.size(); ++b) {
    AddBout({truth_.bouts[b], steps_[b], thetas_[b]}, settings_.sensorHeight, rate, samples_, first, state);
  }
  for (const LumbarTurnPhase& turn : settings_.turns) AddTurn(turn, rate, first, state);

  accelerometer.set_size(m, 3);
  gyroscope.set_size(m, 3);
  const double sign = settings_.upsideDown ? -1.0 : 1.0;
  for (arma::uword i = 0; i < m; ++i) {
    // Walking frame to trunk: pelvis yaw, then roll, then pitch.
    double f0 = state.specificForce(i, 0);
    // Adds the centripetal acceleration towards the inside of the turn: 1.2 m/s at 90 degrees per
    // second gives 1.9 m/s2, to the left for a positive rate.
    double f1 = state.specificForce(i, 1) + state.forwardSpeed(i) * state.headingRate(i);
    double f2 = state.specificForce(i, 2);
    const double cy = std::cos(state.pelvisYaw(i)), sy = std::sin(state.pelvisYaw(i));
    double g0 = cy * f0 + sy * f1, g1 = -sy * f0 + cy * f1, g2 = f2;
    const double cr = std::cos(state.roll(i)), sr = std::sin(state.roll(i));
    f0 = g0;
    f1 = cr * g1 + sr * g2;
    f2 = -sr * g1 + cr * g2;
    const double cp = std::cos(state.pitch(i)), sp = std::sin(state.pitch(i));
    // With pitch at -90 degrees the whole of gravity moves from the up axis to +g on the forward
    // axis.
    g0 = cp * f0 - sp * f2;
    g1 = f1;
    g2 = sp * f0 + cp * f2;
    // Rates: the vertical rate seen through roll and pitch, the roll rate
    // through pitch, and the pitch rate.
    const double w = state.headingRate(i) + state.pelvisYawRate(i);
    double w0 = state.rollRate(i), w1 = sr * w, w2 = cr * w;
    const double h0 = cp * w0 - sp * w2, h1 = w1 + state.pitchRate(i), h2 = sp * w0 + cp * w2;
    // Trunk (x forward, y left, z up) to sensor (x down, y right, z back),
    // turned about the sensor's z when upside down.
    const double a[3] = {-sign * g2, -sign * g1, -g0};
    const double r[3] = {-sign * h2, -sign * h1, -h0};
    // The noise is drawn sample by sample, accelerometer and gyroscope alternating, so the
    // sequence does not depend on how the day is cut into pieces. Drawing by whole columns would
    // break that.
    for (int c = 0; c < 3; ++c) {
      accelerometer(i, c) = a[c] + settings_.accelerometerNoise * noise_(rng_);
      gyroscope(i, c) = r[c] + settings_.gyroscopeNoise * noise_(rng_);
    }
  }
}

LumbarDay SimulateLumbarDay(const LumbarDaySettings& settings) {
  LumbarDaySampler sampler(settings);
  LumbarDay day;
  day.sampleRate = settings.sampleRate;
  // The truth is complete once the sampler is constructed, so it can be taken before any sample is
  // made.
  day.truth = sampler.Truth();
  sampler.Next(sampler.Samples(), day.accelerometer, day.gyroscope);
  return day;
}

namespace {

std::int32_t WholeRate(double rate) {
  const double whole = std::round(rate);
  // A NaN rate is rejected here too, as it differs from itself.
  if (whole != rate) {
    throw std::invalid_argument("LumbarDayRecording: recordings store whole-number sample rates");
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

SimulatedRecording LumbarDaySimulation(const LumbarDay& day, const LumbarDaySettings& settings) {
  SimulatedRecording simulation;
  SimulatedSensor sensor;
  sensor.site = SensorSite::LumbarSpine;
  sensor.label = SensorSiteLabel(SensorSite::LumbarSpine);
  sensor.sampleRate = WholeRate(day.sampleRate);
  const arma::uword n = day.accelerometer.n_rows;
  sensor.timeStamps.resize(n);
  for (arma::uword k = 0; k < n; ++k) {
    // Microseconds, computed from k each time rather than by adding a rounded step, so rounding
    // does not build up: at 128 Hz sample 1 is at 7812 and sample 128 at exactly 1000000.
    sensor.timeStamps[k] = settings.startTime + static_cast<std::uint64_t>(std::floor(k * 1e6 / day.sampleRate));
  }
  sensor.accelerometer = day.accelerometer;
  sensor.gyroscope = day.gyroscope;
  sensor.magnetometer.set_size(n, 3);
  // A constant field: it does not follow the turns or postures.
  sensor.magnetometer.each_row() = arma::rowvec{0.2, 0.0, -0.4};
  simulation.sensors.push_back(sensor);
  return simulation;
}

Recording LumbarDayRecording(const LumbarDay& day, const LumbarDaySettings& settings) {
  Recording recording;
  RecordingUnit unit;
  unit.label = SensorSiteLabel(SensorSite::LumbarSpine);
  unit.sampleRate = WholeRate(day.sampleRate);
  unit.timeZone = settings.timeZone;
  unit.startTime = settings.startTime;
  unit.samples = day.accelerometer.n_rows;
  unit.accelerometer = day.accelerometer;
  unit.gyroscope = day.gyroscope;
  recording.units.push_back(unit);
  return recording;
}

void WriteLumbarDay(const std::string& path, const LumbarDaySettings& settings, double pieceSeconds) {
  LumbarDaySampler sampler(settings);
  Recording recording;
  RecordingUnit unit;
  unit.label = SensorSiteLabel(SensorSite::LumbarSpine);
  unit.sampleRate = WholeRate(settings.sampleRate);
  unit.timeZone = settings.timeZone;
  unit.startTime = settings.startTime;
  unit.samples = sampler.Samples();
  recording.units.push_back(unit);
  // At least one sample per piece, since a piece of none would never advance the sampler.
  const auto pieceSamples = static_cast<arma::uword>(std::max(1.0, std::ceil(pieceSeconds * settings.sampleRate)));
  const auto rate = static_cast<std::uint64_t>(unit.sampleRate);
  std::uint64_t k = 0;
  WriteRecordingByPieces(path, recording, [&](std::size_t) {
    UnitRows rows;
    sampler.Next(pieceSamples, rows.accelerometer, rows.gyroscope);
    const arma::uword m = rows.accelerometer.n_rows;
    // The still unit's field and orientation, and the stamps, as the whole
    // recording's writer fills them in.
    rows.magnetometer = arma::repmat(arma::rowvec{20.0, 0.0, -40.0}, m, 1);
    rows.orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, m, 1);
    rows.timeStamps.resize(m);
    // k runs on across pieces, so the stamps continue without a gap; the integer division rounds
    // down.
    for (std::uint64_t& stamp : rows.timeStamps) stamp = settings.startTime + k++ * 1000000ULL / rate;
    return rows;
  });
}

LumbarDaySettings LowerBackDay(double hours, std::uint64_t seed, double sampleRate) {
  LumbarDaySettings day;
  day.sampleRate = sampleRate;
  day.seed = seed;
  day.duration = hours * 3600.0;
  day.accelerometerNoise = kWalkAccelerometerNoise;
  day.gyroscopeNoise = kWalkGyroscopeNoise;
  // The day's layout has its own generator, separate from the one the sampler seeds with day.seed
  // for steps and noise.
  std::mt19937_64 draws(seed * 7919 + 29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto between = [&](double low, double high) { return low + (high - low) * unit(draws); };
  // Bouts fill the first two thirds, 16 h of a 24 h day, and lying fills the rest.
  const double awake = day.duration * 2.0 / 3.0;
  double t = between(20.0, 120.0);
  for (int bout = 0;; ++bout) {
    const double stepTime = between(0.48, 0.62);
    // 10 s to 10 min, as many short bouts as long ones on a log scale.
    const double seconds = 10.0 * std::pow(60.0, unit(draws));
    const int steps = std::max(2, static_cast<int>(std::lround(seconds / stepTime)));
    const double walked = steps * stepTime;
    if (t + walked + 60.0 > awake) break;
    day.bouts.push_back({t, steps, stepTime, between(0.55, 0.75)});
    // Centres lie at least 20 s after the start and more than 5 s before the planned end. With
    // turns of at most 3 s spaced at least 20 s apart, they stay within the planned walk and never
    // overlap.
    for (double centre = t + between(20.0, 40.0); centre + 5.0 < t + walked; centre += between(20.0, 40.0)) {
      const double angle = (unit(draws) < 0.5 ? -1.0 : 1.0) * (unit(draws) < 0.3 ? 180.0 : 90.0);
      day.turns.push_back({centre, angle, std::abs(angle) > 90.0 ? 3.0 : 2.0});
    }
    t += walked + between(15.0, 180.0);
    // Every fourth bout is followed by sitting, provided the longest sitting time, 2700 s, still
    // fits before the night. Otherwise the bending test gets its turn.
    if (bout % 4 == 3 && t + 2700.0 < awake) {
      const double sitting = between(900.0, 2700.0);
      day.postures.push_back({t, t + sitting, LumbarPosture::Sitting});
      t += sitting + between(10.0, 60.0);
    } else if (bout % 7 == 5) {
      day.postures.push_back({t, t + 20.0, LumbarPosture::Bending});
      t += 20.0 + between(10.0, 30.0);
    }
  }
  // The pause after the last bout can carry t past the end of the waking part, hence the later of
  // the two.
  day.postures.push_back({std::max(t, awake), day.duration, LumbarPosture::Lying});
  return day;
}

LumbarDaySettings ThreeBoutDay(std::uint64_t seed, bool noisy, double sampleRate) {
  LumbarDaySettings day;
  day.sampleRate = sampleRate;
  day.seed = seed;
  if (noisy) {
    day.accelerometerNoise = kWalkAccelerometerNoise;
    day.gyroscopeNoise = kWalkGyroscopeNoise;
  }
  std::mt19937_64 rng(seed * 7919 + 17);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double stepTime = 0.5 + 0.1 * uniform(rng);
  const double stepLength = 0.6 + 0.15 * uniform(rng);
  const auto steps = [&](double seconds) { return static_cast<int>(std::lround(seconds / stepTime)); };
  double t = 10.0;
  // Adds a bout at t, moves t to its planned end and returns its start, which the turns are placed
  // from. The length is rounded to whole steps: 11 s of 0.55 s steps is 20 steps.
  const auto addBout = [&](double seconds) {
    day.bouts.push_back({t, steps(seconds), stepTime, stepLength});
    const double start = t;
    t += steps(seconds) * stepTime;
    return start;
  };
  const auto addPosture = [&](double seconds, LumbarPosture posture) {
    day.postures.push_back({t, t + seconds, posture});
    t += seconds;
  };
  // With 0.55 s steps the bouts run 10 to 21, 55 to 77 and 109 to 142 s, with sitting from 29,
  // lying from 83 and bending from 148 s, and the day ends at 178 s.
  addBout(11.0);
  t += 8.0;
  addPosture(20.0, LumbarPosture::Sitting);
  t += 6.0;
  const double second = addBout(22.0);
  day.turns.push_back({second + 11.0, 90.0, 2.0});
  t += 6.0;
  addPosture(20.0, LumbarPosture::Lying);
  t += 6.0;
  const double third = addBout(33.0);
  day.turns.push_back({third + 11.0, 180.0, 3.0});
  day.turns.push_back({third + 22.0, -45.0, 1.5});
  t += 6.0;
  addPosture(20.0, LumbarPosture::Bending);
  day.duration = t + 10.0;
  return day;
}

LumbarDaySettings LyingDay(double duration, double sampleRate) {
  LumbarDaySettings day;
  day.sampleRate = sampleRate;
  day.duration = duration;
  day.postures.push_back({0.0, duration, LumbarPosture::Lying});
  return day;
}

LumbarDaySettings LongLumbarDay(double hours, int bouts, int boutSteps, double sampleRate) {
  LumbarDaySettings day;
  day.sampleRate = sampleRate;
  day.duration = hours * 3600.0;
  // The day is cut into equal slots with a bout centred in each. For 24 h and 48 bouts of 100
  // steps, a slot is 1800 s and the 55 s bout starts 872.5 s into it.
  const double period = day.duration / bouts;
  const double stepTime = 0.55;
  const double boutDuration = boutSteps * stepTime;
  for (int k = 0; k < bouts; ++k) {
    const double start = k * period + (period - boutDuration) / 2.0;
    day.bouts.push_back({start, boutSteps, stepTime, 0.65});
    // Every other slot sits before its bout, from 5 s into the slot until 20 s before walking.
    // Asking for more than 40 s of lead keeps that interval longer than 15 s.
    if (k % 2 == 0 && start - k * period > 40.0) {
      day.postures.push_back({k * period + 5.0, start - 20.0, LumbarPosture::Sitting});
    }
  }
  return day;
}

}  // namespace qumo::testing
