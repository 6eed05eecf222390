/*
 * Turns prescribed motion into sensor signals in stages. SmoothChannel gives values with two
 * analytic derivatives, ComposeRotations chains such angles into an orientation with its rates,
 * and AttachPoint moves a point along with a turning body. SensorSampler::Next then calls the
 * motion function at internal times, applies the mounting, derives exact signals, reduces them to
 * the sample rate and adds the errors last. The sampler keeps a position and four random streams
 * between calls, so each call continues where the previous one stopped.
 */
#include "support/motion_simulator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "numeric/quaternion.h"

namespace qumo::testing {

// The horizontal part lies along earth x, and the negative third entry points downward because z
// is up.
arma::vec EarthMagneticField() { return arma::vec{20.36, 0.0, -49.15}; }

// ---------------------------------------------------------------------------
// SmoothChannel

SmoothChannel::SmoothChannel(double constant) : constant_(constant) {}

void SmoothChannel::AddKnot(double time, double value) {
  // Negating the comparison also rejects a NaN time here, since every ordering test with NaN is
  // false.
  if (!knots_.empty() && !(time > knots_.back().time)) {
    throw std::invalid_argument("SmoothChannel: knot times must increase strictly");
  }
  // The zero rate and curvature are placeholders until ResolveRates runs.
  knots_.push_back({time, value, 0.0, 0.0, true});
  resolved_ = false;
}

void SmoothChannel::AddKnot(double time, double value, double rate, double curvature) {
  if (!knots_.empty() && !(time > knots_.back().time)) {
    throw std::invalid_argument("SmoothChannel: knot times must increase strictly");
  }
  knots_.push_back({time, value, rate, curvature, false});
  // A neighbour's automatic rate may change with this knot.
  resolved_ = false;
}

// Works on the mutable knots, so a const Evaluate can trigger it. Automatic rates depend on both
// neighbours, so all of them are recomputed after any knot is added; explicit rates stay as given.
void SmoothChannel::ResolveRates() const {
  if (resolved_) {
    return;
  }
  const std::size_t n = knots_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Knot& k = knots_[i];
    if (!k.automaticRate) {
      continue;
    }
    k.curvature = 0.0;
    k.rate = 0.0;
    // End knots keep a zero rate, so the curve meets the constant stretches outside the knots
    // without a jump in rate.
    if (i == 0 || i + 1 == n) {
      continue;
    }
    // Weighted harmonic mean of the neighbouring secants (as in monotone
    // cubic interpolation): no overshoot at extrema and flat stretches.
    const double h0 = k.time - knots_[i - 1].time;
    const double h1 = knots_[i + 1].time - k.time;
    const double d0 = (k.value - knots_[i - 1].value) / h0;
    const double d1 = (knots_[i + 1].value - k.value) / h1;
    // Secants of opposite sign mean an extremum and a zero secant means a flat side; both keep
    // rate zero. Leaving here also keeps a zero secant out of the divisions below.
    if (d0 * d1 <= 0.0) {
      continue;
    }
    // The secant over the shorter interval gets the larger weight: h0 = 1 and h1 = 3 give w0 = 7
    // and w1 = 5.
    const double w0 = 2.0 * h1 + h0;
    const double w1 = h1 + 2.0 * h0;
    // Values 0, 1, 4 at times 0, 1, 2 give secants 1 and 3, weights 3 and 3, and a rate of 6 / (3
    // + 1) = 1.5, below the plain mean of 2.
    k.rate = (w0 + w1) / (w0 / d0 + w1 / d1);
  }
  resolved_ = true;
}

SmoothChannel::Values Scaled(const SmoothChannel::Values& values, double factor) {
  return {values.value * factor, values.rate * factor, values.curvature * factor};
}

// Looks up each time on its own, so times may come in any order and repeat. Rate and curvature
// start at zero, so the constant cases fill in the value alone.
SmoothChannel::Values SmoothChannel::Evaluate(const arma::vec& times) const {
  ResolveRates();
  const arma::uword n = times.n_elem;
  Values out{arma::vec(n), arma::zeros<arma::vec>(n), arma::zeros<arma::vec>(n)};
  if (knots_.empty()) {
    out.value.fill(constant_);
    return out;
  }
  for (arma::uword j = 0; j < n; ++j) {
    const double t = times(j);
    if (t < knots_.front().time) {
      out.value(j) = knots_.front().value;
      continue;
    }
    // Catches the last knot too, where upper_bound would return end(). Together with the test
    // above it handles a channel with a single knot, so the piece below has a knot on either side.
    if (t >= knots_.back().time) {
      const Knot& k = knots_.back();
      out.value(j) = k.value;
      // Exactly at the last knot its own rate and curvature are reported; any later time gets
      // zeros.
      if (t == k.time) {
        out.rate(j) = k.rate;
        out.curvature(j) = k.curvature;
      }
      continue;
    }
    // Finds the first knot strictly later than t, so u lies in [0, 1) and a time on an inner knot
    // belongs to the piece that starts there.
    const auto next =
        std::upper_bound(knots_.begin(), knots_.end(), t, [](double time, const Knot& k) { return time < k.time; });
    const Knot& k1 = *next;
    const Knot& k0 = *(next - 1);
    const double h = k1.time - k0.time;
    const double u = (t - k0.time) / h;
    const double u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    // Quintic Hermite basis. The value difference multiplies the one basis
    // function that rises from 0 to 1, so equal neighbouring knots with zero
    // rates give an exactly constant piece.
    const double s = 10 * u3 - 15 * u4 + 6 * u5, s1 = 30 * u2 - 60 * u3 + 30 * u4, s2 = 60 * u - 180 * u2 + 120 * u3;
    // b0 and b1 carry the end rates: each has slope 1 at its own end, and zero value and curvature
    // at both ends, so it leaves the knot values alone.
    const double b0 = u - 6 * u3 + 8 * u4 - 3 * u5, b0d = 1 - 18 * u2 + 32 * u3 - 15 * u4,
                 b0dd = -36 * u + 96 * u2 - 60 * u3;
    const double b1 = -4 * u3 + 7 * u4 - 3 * u5, b1d = -12 * u2 + 28 * u3 - 15 * u4, b1dd = -24 * u + 84 * u2 - 60 * u3;
    // c0 and c1 do the same for the end curvatures, with second derivative 1 at their own end and
    // zero value and slope at both.
    const double c0 = 0.5 * u2 - 1.5 * u3 + 1.5 * u4 - 0.5 * u5, c0d = u - 4.5 * u2 + 6 * u3 - 2.5 * u4,
                 c0dd = 1 - 9 * u + 18 * u2 - 10 * u3;
    const double c1 = 0.5 * u3 - u4 + 0.5 * u5, c1d = 1.5 * u2 - 4 * u3 + 2.5 * u4, c1dd = 3 * u - 12 * u2 + 10 * u3;
    const double dp = k1.value - k0.value;
    // The basis is in u, so knot rates are scaled by h and curvatures by h squared, and each time
    // derivative divides by h once. Rising from 0 to 1 over h = 2 with zero rates and curvatures
    // gives, at the middle, value 0.5, rate 1.875 / 2 = 0.9375 and curvature 0.
    out.value(j) =
        k0.value + dp * s + h * (k0.rate * b0 + k1.rate * b1) + h * h * (k0.curvature * c0 + k1.curvature * c1);
    out.rate(j) = dp * s1 / h + (k0.rate * b0d + k1.rate * b1d) + h * (k0.curvature * c0d + k1.curvature * c1d);
    out.curvature(j) =
        dp * s2 / (h * h) + (k0.rate * b0dd + k1.rate * b1dd) / h + (k0.curvature * c0dd + k1.curvature * c1dd);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Rigid-body kinematics

arma::mat CrossRows(const arma::mat& a, const arma::mat& b) {
  arma::mat c(a.n_rows, 3);
  c.col(0) = a.col(1) % b.col(2) - a.col(2) % b.col(1);
  c.col(1) = a.col(2) % b.col(0) - a.col(0) % b.col(2);
  c.col(2) = a.col(0) % b.col(1) - a.col(1) % b.col(0);
  return c;
}

// Starts from the constant orientation repeated n times and applies one factor per pass, adding
// its share to the rates. Every angle series must hold n entries.
BodyMotion ComposeRotations(const arma::vec& start, const std::vector<AxisRotation>& factors, std::size_t n) {
  BodyMotion m;
  m.orientation = arma::repmat(start.head(4).t(), n, 1);
  m.angularRate = arma::zeros<arma::mat>(n, 3);
  m.angularAcceleration = arma::zeros<arma::mat>(n, 3);
  m.position = arma::zeros<arma::mat>(n, 3);
  m.velocity = arma::zeros<arma::mat>(n, 3);
  m.acceleration = arma::zeros<arma::mat>(n, 3);
  for (const AxisRotation& f : factors) {
    // A longer axis would scale the rates and leave the factor's quaternion without unit length.
    const arma::vec axis = arma::normalise(f.axis.head(3));
    // The factor's axis in the earth frame turns with the factors before it.
    const arma::mat e = RotateVectors(axis, m.orientation);
    // The second term arises because the axis is itself carried round by the earlier factors.
    // Turning about z at a steady 1 rad/s and about y at a steady 2 rad/s gives, where the axes
    // coincide with the earth's, -2 rad/s2 about x.
    m.angularAcceleration += e.each_col() % f.angle.curvature + CrossRows(m.angularRate, e).each_col() % f.angle.rate;
    m.angularRate += e.each_col() % f.angle.rate;
    arma::mat r(n, 4);
    r.col(0) = arma::cos(0.5 * f.angle.value);
    const arma::vec s = arma::sin(0.5 * f.angle.value);
    for (arma::uword c = 0; c < 3; ++c) {
      r.col(c + 1) = s * axis(c);
    }
    m.orientation = MultiplyQuaternions(m.orientation, r);
  }
  return m;
}

// Reads only the translation of `base` and overwrites that of `rotation`. The result can be the
// base of a further call, which is how a chain of segments is built.
BodyMotion AttachPoint(const BodyMotion& base, const BodyMotion& rotation, const arma::vec& offset) {
  BodyMotion m = rotation;
  const arma::mat r = RotateVectors(arma::vec(offset.head(3)), rotation.orientation);
  const arma::mat wr = CrossRows(rotation.angularRate, r);
  m.position = base.position + r;
  m.velocity = base.velocity + wr;
  // Adds the tangential and the centripetal part. A point 0.5 m along x on a body turning steadily
  // at 2 rad/s about z moves at 1 m/s along y and accelerates at 2 m/s2 back toward the centre.
  m.acceleration = base.acceleration + CrossRows(rotation.angularAcceleration, r) + CrossRows(rotation.angularRate, wr);
  return m;
}

BodyMotion MountedMotion(const BodyMotion& segmentMotion, const arma::vec& mounting) {
  BodyMotion m = segmentMotion;
  // A fixed mounting changes neither the earth-frame rates nor the position, so only the
  // orientation is replaced.
  m.orientation = RotateQuaternions(segmentMotion.orientation, mounting);
  return m;
}

ExactSignals ExactSensorSignals(const BodyMotion& sensorMotion) {
  const arma::mat toSensor = QuaternionInverse(sensorMotion.orientation);
  arma::mat specificForce = sensorMotion.acceleration;
  // Added in the earth frame, where up is the third column, before the rotation spreads it over
  // the sensor axes. In free fall it cancels the acceleration and the reading is zero.
  specificForce.col(2) += kRecordingGravity;
  ExactSignals s;
  s.gyroscope = RotateVectors(sensorMotion.angularRate, toSensor);
  s.accelerometer = RotateVectors(specificForce, toSensor);
  s.magnetometer = RotateVectors(EarthMagneticField(), toSensor);
  return s;
}

// ---------------------------------------------------------------------------
// Mounting

std::string SensorSiteLabel(SensorSite site) {
  switch (site) {
    case SensorSite::LeftFoot:
      return "Left Foot";
    case SensorSite::RightFoot:
      return "Right Foot";
    case SensorSite::LeftAnkle:
      return "Left Ankle";
    case SensorSite::RightAnkle:
      return "Right Ankle";
    case SensorSite::LumbarSpine:
      return "Lumbar";
    case SensorSite::Sternum:
      return "Sternum";
    case SensorSite::Forehead:
      return "Forehead";
    case SensorSite::LeftLowerLeg:
      return "Left Lower Leg";
    case SensorSite::RightLowerLeg:
      return "Right Lower Leg";
    case SensorSite::LeftUpperLeg:
      return "Left Upper Leg";
    case SensorSite::RightUpperLeg:
      return "Right Upper Leg";
    case SensorSite::LeftUpperArm:
      return "Left Upper Arm";
    case SensorSite::RightUpperArm:
      return "Right Upper Arm";
    case SensorSite::LeftWrist:
      return "Left Wrist";
    case SensorSite::RightWrist:
      return "Right Wrist";
    case SensorSite::LeftHand:
      return "Left Hand";
    case SensorSite::RightHand:
      return "Right Hand";
  }
  // Every enumerator returns above, so this is reached only by a value cast from outside the
  // enumeration.
  throw std::invalid_argument("unknown sensor site");
}

arma::vec SensorMounting(SensorSite site) {
  // Cosine and sine of 45 degrees, the half angle of a 90-degree turn; kc and ks below are
  // likewise those of 70 degrees.
  const double h = 0.7071067811865476;
  // The lower leg's fixed knee rotation of 140 degrees about x.
  const double kc = 0.3420201433256688, ks = 0.9396926207859083;
  arma::vec base;
  // Identity, kept by the sites that have no knee rotation.
  arma::vec knee{1.0, 0.0, 0.0, 0.0};
  switch (site) {
    case SensorSite::LeftFoot:
    case SensorSite::RightFoot:
      // Minus 90 degrees about x, which cancels walkingToSegment: the product is the identity.
      base = {h, -h, 0.0, 0.0};
      break;
    case SensorSite::LeftAnkle:
    case SensorSite::LeftLowerLeg:
      base = {0.0, -h, h, 0.0};
      knee = {kc, ks, 0.0, 0.0};
      break;
    case SensorSite::RightAnkle:
    case SensorSite::RightLowerLeg:
      base = {h, 0.0, 0.0, -h};
      knee = {kc, -ks, 0.0, 0.0};
      break;
    case SensorSite::LeftUpperLeg:
    case SensorSite::LeftUpperArm:
    case SensorSite::LeftWrist:
    case SensorSite::LeftHand:
      base = {0.0, -h, h, 0.0};
      break;
    case SensorSite::RightUpperLeg:
    case SensorSite::RightUpperArm:
    case SensorSite::RightWrist:
    case SensorSite::RightHand:
      base = {h, 0.0, 0.0, -h};
      break;
    case SensorSite::LumbarSpine:
      // Multiplied by walkingToSegment this gives (0, h, 0, -h): sensor x points down and z
      // backward.
      base = {0.5, 0.5, -0.5, -0.5};
      break;
    case SensorSite::Sternum:
    case SensorSite::Forehead:
      // Here the product is (h, 0, h, 0): x points down as at the lumbar site, but z points
      // forward.
      base = {0.5, -0.5, 0.5, -0.5};
      break;
  }
  // Walking frame (x forward, y left, z up) to segment frame (x forward,
  // y up, z right) is +90 degrees about x; the segment-to-sensor rotation is
  // the product of the base and knee rotations.
  const arma::vec walkingToSegment{h, h, 0.0, 0.0};
  return QuaternionMultiply(walkingToSegment, QuaternionMultiply(base, knee));
}

// ---------------------------------------------------------------------------
// Sampling

int OversamplingFactor(const SamplingSettings& sampling) {
  if (!(sampling.sampleRate > 0.0)) {
    throw std::invalid_argument("the sample rate must be positive");
  }
  // At 128 Hz with a minimum of 1000 Hz, 7.8125 rounds up to 8 and the parity step makes it 9, an
  // internal rate of 1152 Hz. A minimum below the sample rate ends at 1.
  int k = static_cast<int>(std::ceil(sampling.minimumInternalRate / sampling.sampleRate));
  k = std::max(k, 1);
  if (k % 2 == 0) {
    ++k;
  }
  return k;
}

SimulatedSensor SimulateSensor(SensorSite site, const MotionFunction& segmentMotion, std::size_t samples,
                               const SamplingSettings& sampling, const SensorErrors& errors, std::uint64_t seed,
                               const arma::vec& mountingOverride) {
  // The whole recording is taken as a single piece, so both ways of sampling share one code path.
  return SensorSampler(site, segmentMotion, samples, sampling, errors, seed, mountingOverride).Next(samples);
}

namespace {

// Moves a noise stream past the draws of one signal of `samples` rows.
template <typename Stream>
void SkipNoise(Stream& stream, std::size_t samples, double sigma) {
  // Must match addNoise in Next, which also draws nothing at zero sigma; otherwise the later
  // streams would start at the wrong draw.
  if (sigma <= 0.0) {
    return;
  }
  for (std::size_t draw = 0; draw < 3 * samples; ++draw) {
    stream.normal(stream.engine);
  }
}

}  // namespace

SensorSampler::SensorSampler(SensorSite site, MotionFunction segmentMotion, std::size_t samples,
                             const SamplingSettings& sampling, const SensorErrors& errors, std::uint64_t seed,
                             const arma::vec& mountingOverride)
    : site_(site),
      motion_(std::move(segmentMotion)),
      samples_(samples),
      sampling_(sampling),
      errors_(errors),
      mounting_(mountingOverride.is_empty() ? SensorMounting(site) : mountingOverride),
      oversampling_(OversamplingFactor(sampling)) {
  // Jittered stamps must still increase strictly.
  const double period = 1e6 / sampling.sampleRate;
  // Neighbouring nominal stamps differ by at least the whole part of the period, and each may move
  // by the rounded jitter toward the other. At 128 Hz that part is 7812: a jitter of 3905 passes
  // with 7811, while 3906 gives 7813 and throws. Negative and NaN values fail the first test.
  if (!(errors.timeStampJitter >= 0.0) || 2.0 * std::round(errors.timeStampJitter) + 1.0 > std::floor(period)) {
    throw std::invalid_argument("time-stamp jitter must be below half a sample period");
  }
  accelerometerNoise_.engine.seed(seed);
  // Copies the engine and any value its distribution holds, then winds on past the draws of the
  // full recording, not of one piece. Construction time therefore grows with `samples`.
  gyroscopeNoise_ = accelerometerNoise_;
  SkipNoise(gyroscopeNoise_, samples, errors.accelerometerNoise);
  magnetometerNoise_ = gyroscopeNoise_;
  SkipNoise(magnetometerNoise_, samples, errors.gyroscopeNoise);
  NoiseStream afterNoise = magnetometerNoise_;
  SkipNoise(afterNoise, samples, errors.magnetometerNoise);
  // Only the engine is kept, because the jitter uses a uniform distribution of its own.
  jitter_ = afterNoise.engine;
}

SimulatedSensor SensorSampler::Next(std::size_t count) {
  const int k = oversampling_;
  const double fs = sampling_.sampleRate;
  const double internalRate = fs * k;
  const double period = 1e6 / fs;
  const arma::uword first = next_;
  // Remaining() depends on next_, so this and `first` must be read before next_ advances. Once the
  // recording is used up n is 0, and the result has empty signals but still its site, label and
  // rate.
  const arma::uword n = std::min(count, Remaining());
  next_ += n;
  const arma::uword ni = n * static_cast<arma::uword>(k);
  // With k = 9 at 128 Hz the first internal time is -4 / 1152 s, so the motion function must
  // accept times slightly before zero.
  const arma::uword firstInternal = first * static_cast<arma::uword>(k);
  // Internal sample i lies at (i - (k - 1) / 2) / internalRate, so the centre
  // of each block of k internal samples is exactly one sample time.
  const arma::vec internalTimes =
      (arma::regspace<arma::vec>(static_cast<double>(firstInternal), static_cast<double>(firstInternal + ni) - 1.0) -
       0.5 * (k - 1)) /
      internalRate;
  // With n = 0 the regspace above runs backward and yields two times instead of none, so the
  // motion function must not be called.
  const BodyMotion motion = n > 0 ? MountedMotion(motion_(internalTimes), mounting_) : BodyMotion();
  const ExactSignals exact = n > 0 ? ExactSensorSignals(motion) : ExactSignals();

  SimulatedSensor s;
  s.site = site_;
  s.label = SensorSiteLabel(site_);
  s.sampleRate = fs;
  s.accelerometer.set_size(n, 3);
  s.gyroscope.set_size(n, 3);
  s.magnetometer.set_size(n, 3);
  s.orientation.set_size(n, 4);
  // The middle row of a block, for example 4 of 0 to 8; it falls on the sample time because k is
  // odd.
  const arma::uword centre = static_cast<arma::uword>(k - 1) / 2;
  for (arma::uword j = 0; j < n; ++j) {
    const arma::uword firstRow = j * k;
    const arma::uword last = firstRow + k - 1;
    s.accelerometer.row(j) = arma::mean(exact.accelerometer.rows(firstRow, last), 0);
    s.gyroscope.row(j) = arma::mean(exact.gyroscope.rows(firstRow, last), 0);
    s.magnetometer.row(j) = exact.magnetometer.row(firstRow + centre);
    // Picked rather than averaged, since a mean of differing unit quaternions is shorter than unit
    // length.
    s.orientation.row(j) = motion.orientation.row(firstRow + centre);
  }

  auto addNoise = [](arma::mat& signal, double sigma, NoiseStream& stream) {
    if (sigma <= 0.0) {
      return;
    }
    // Draws go sample by sample, then axis by axis. Going column by column would make the noise
    // depend on how the recording is cut into pieces.
    for (arma::uword j = 0; j < signal.n_rows; ++j) {
      for (arma::uword c = 0; c < signal.n_cols; ++c) {
        signal(j, c) += sigma * stream.normal(stream.engine);
      }
    }
  };
  addNoise(s.accelerometer, errors_.accelerometerNoise, accelerometerNoise_);
  addNoise(s.gyroscope, errors_.gyroscopeNoise, gyroscopeNoise_);
  addNoise(s.magnetometer, errors_.magnetometerNoise, magnetometerNoise_);
  if (arma::any(errors_.gyroscopeBias != 0.0)) {
    s.gyroscope.each_row() += errors_.gyroscopeBias.head(3).t();
  }
  // Drift uses the sample's index in the whole recording, so it continues across pieces: 0.001
  // rad/s reaches 0.01 rad after 10 s. The test on n avoids the backward regspace of an empty
  // piece.
  if (errors_.headingDriftRate != 0.0 && n > 0) {
    const arma::vec half = 0.5 * errors_.headingDriftRate *
                           arma::regspace<arma::vec>(static_cast<double>(first), static_cast<double>(first + n) - 1) /
                           fs;
    arma::mat drift = arma::zeros<arma::mat>(n, 4);
    drift.col(0) = arma::cos(half);
    drift.col(3) = arma::sin(half);
    // Multiplying from the left turns about earth z rather than the sensor's z. The other signals
    // are already formed and keep the true heading.
    s.orientation = MultiplyQuaternions(drift, s.orientation);
  }

  s.timeStamps.resize(n);
  std::uniform_real_distribution<double> jitter(-errors_.timeStampJitter, errors_.timeStampJitter);
  // Each stamp comes from its index times the unrounded period, so rounding does not build up: at
  // 128 Hz (7812.5 us) the nominal offsets are 0, 7812, 15625.
  for (arma::uword j = 0; j < n; ++j) {
    // The nominal stamp of sample first + j, in whole microseconds.
    const auto nominal = static_cast<std::int64_t>(std::floor(static_cast<double>(first + j) * period));
    std::int64_t offset = 0;
    if (errors_.timeStampJitter > 0.0) {
      offset = static_cast<std::int64_t>(std::llround(jitter(jitter_)));
    }
    // The sum is done in signed integers because the offset can be negative.
    s.timeStamps[j] = static_cast<std::uint64_t>(static_cast<std::int64_t>(sampling_.startTime) + nominal + offset);
  }
  return s;
}

}  // namespace qumo::testing
