/*
 * Simulates one wrist or hand sensor through rest, tremor, rest and an optional arm swing, with an
 * optional voluntary movement in the middle of the tremor. Each movement is a sinusoid under a
 * smooth envelope, carried with two derivatives so that position, velocity and acceleration agree.
 * TremorEnd, ActionStart and SwingStart fix the timeline for both the motion and TremorTruthOf.
 * RestTremorOnPose reuses the same envelope and oscillation to put a tremor on a pose held by
 * another scenario.
 */
#include "support/motion_simulator_tremor.h"

#include <H5Cpp.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "foundation/units.h"
#include "hdf/hdf_attributes.h"

namespace qumo::testing {

namespace {

// s, ramps of the voluntary movement: a reach starts and stops over more than
// a cycle, not with a jolt whose broadband transient would sit under the tremor.
constexpr double kActionFade = 1.0;
constexpr double kSwingFade = 1.0;         // s, ramps of the arm swing
constexpr double kSwingFundamental = 1.0;  // Hz
// Acceleration amplitudes (m/s2) of the arm swing's harmonics, 1 to 4 Hz.
constexpr double kSwingHarmonics[] = {1.0, 0.5, 0.25, 0.125};
constexpr double kForearmHeight = 0.8;  // m, the forearm resting level

const arma::vec kTremorForearmAxis{1.0, 0.0, 0.0};

SmoothChannel::Values Zero(arma::uword n) {
  return {arma::zeros<arma::vec>(n), arma::zeros<arma::vec>(n), arma::zeros<arma::vec>(n)};
}

// Smooth 0 -> 1 -> 1 -> 0 over [start, end] with ramps of `ramp` seconds.
SmoothChannel::Values Envelope(double start, double end, double ramp, const arma::vec& t) {
  SmoothChannel channel;
  channel.AddKnot(start, 0.0, 0.0, 0.0);
  channel.AddKnot(start + ramp, 1.0, 0.0, 0.0);
  channel.AddKnot(end - ramp, 1.0, 0.0, 0.0);
  channel.AddKnot(end, 0.0, 0.0, 0.0);
  return channel.Evaluate(t);
}

// amplitude * envelope * sin(2 pi frequency t), with the product rule.
SmoothChannel::Values Oscillation(double amplitude, double frequency, const SmoothChannel::Values& e,
                                  const arma::vec& t) {
  // The phase counts from t = 0, not from the start of the envelope, so oscillations of equal
  // frequency stay in phase wherever their envelopes begin.
  const double w = 2.0 * kPi * frequency;
  const arma::vec s = amplitude * arma::sin(w * t);
  const arma::vec c = amplitude * w * arma::cos(w * t);
  const arma::vec cc = -w * w * s;
  return {e.value % s, e.rate % s + e.value % c, e.curvature % s + 2.0 * e.rate % c + e.value % cc};
}

void Add(SmoothChannel::Values& sum, const SmoothChannel::Values& part) {
  sum.value += part.value;
  sum.rate += part.rate;
  sum.curvature += part.curvature;
}

double TremorEnd(const TremorSettings& s) { return s.restBefore + s.tremorDuration; }
// Centres the movement in the tremor: with 5 s of rest, 20 s of tremor and 10 s of movement it
// starts at 5 + 0.5 * (20 - 10) = 10 s.
double ActionStart(const TremorSettings& s) { return s.restBefore + 0.5 * (s.tremorDuration - s.actionDuration); }
double SwingStart(const TremorSettings& s) { return TremorEnd(s) + s.restAfter; }

MotionFunction ForearmMotion(const TremorSettings& s) {
  return [s](const arma::vec& t) {
    const arma::uword n = t.n_elem;
    // One envelope serves both the rotation and the lateral shift, so they rise, fall and
    // oscillate together. The rotation amplitude goes in without a conversion, so it is in
    // radians.
    const SmoothChannel::Values tremor = Envelope(s.restBefore, TremorEnd(s), s.fade, t);
    // The sensor lies on the forearm axis, so the rotation moves it nowhere.
    BodyMotion m =
        ComposeRotations(kUpright, {{kTremorForearmAxis, Oscillation(s.rotation, s.frequency, tremor, t)}}, n);
    const SmoothChannel::Values lateral = Oscillation(s.displacement, s.frequency, tremor, t);
    // The voluntary movement and the arm swing both act along the forward axis and are summed
    // here; the tremor's shift stays on the lateral axis.
    SmoothChannel::Values forward = Zero(n);
    if (s.action > 0.0) {
      const double start = ActionStart(s);
      Add(forward,
          Oscillation(s.action, s.actionFrequency, Envelope(start, start + s.actionDuration, kActionFade, t), t));
    }
    if (s.armSwingDuration > 0.0) {
      const SmoothChannel::Values swing = Envelope(SwingStart(s), SwingStart(s) + s.armSwingDuration, kSwingFade, t);
      // The bound must match the number of entries in kSwingHarmonics.
      for (int h = 1; h <= 4; ++h) {
        const double w = 2.0 * kPi * kSwingFundamental * h;
        // Differentiating a sinusoid twice multiplies it by w squared, so dividing by it turns an
        // acceleration amplitude into a displacement. For h = 2, w is about 12.57 rad/s and 0.5
        // m/s2 becomes about 3.2 mm. The ramps add further terms, so the listed amplitudes hold on
        // the plateau.
        Add(forward, Oscillation(kSwingHarmonics[h - 1] / (w * w), kSwingFundamental * h, swing, t));
      }
    }
    m.position.col(0) = forward.value;
    m.velocity.col(0) = forward.rate;
    m.acceleration.col(0) = forward.curvature;
    m.position.col(1) = lateral.value;
    m.velocity.col(1) = lateral.rate;
    m.acceleration.col(1) = lateral.curvature;
    m.position.col(2).fill(kForearmHeight);
    return m;
  };
}

bool UpperLimbSite(SensorSite site) {
  return site == SensorSite::LeftWrist || site == SensorSite::RightWrist || site == SensorSite::LeftHand ||
         site == SensorSite::RightHand;
}

}  // namespace

Scenario TremorScenario(const TremorSettings& s) {
  if (!UpperLimbSite(s.site)) {
    throw std::invalid_argument("the tremor scenario needs a wrist or hand sensor");
  }
  // The negated comparisons also reject NaN. An arm swing of 0 s means none; otherwise it must
  // last longer than its two 1 s ramps.
  if (!(s.frequency > 0.0) || !(s.tremorDuration > 2.0 * s.fade) || !(s.restBefore >= 0.0) || !(s.restAfter >= 0.0) ||
      !(s.armSwingDuration == 0.0 || s.armSwingDuration > 2.0 * kSwingFade)) {
    throw std::invalid_argument("TremorScenario: frequencies and durations must be positive");
  }
  // Checked just when there is a movement, so the duration doesn't matter at action 0. The upper
  // limit keeps the centred movement from starting before the tremor or ending after it.
  if (s.action > 0.0 && !(s.actionDuration > 2.0 * kActionFade && s.actionDuration <= s.tremorDuration)) {
    throw std::invalid_argument("TremorScenario: the voluntary movement must fit inside the tremor");
  }
  Scenario scenario;
  scenario.name = "tremor";
  // Without an arm swing the recording ends after the second rest.
  scenario.duration = SwingStart(s) + s.armSwingDuration;
  scenario.sensors.push_back({s.site, ForearmMotion(s)});
  scenario.truth.scenario = scenario.name;
  return scenario;
}

TremorTruth TremorTruthOf(const TremorSettings& s) {
  TremorTruth truth;
  truth.tremorStart = s.restBefore;
  truth.tremorEnd = TremorEnd(s);
  // Without a voluntary movement both times are 0, so a reader must look at action before using
  // them. A missing arm swing shows as equal start and end instead.
  truth.actionStart = s.action > 0.0 ? ActionStart(s) : 0.0;
  truth.actionEnd = s.action > 0.0 ? ActionStart(s) + s.actionDuration : 0.0;
  truth.armSwingStart = SwingStart(s);
  truth.armSwingEnd = SwingStart(s) + s.armSwingDuration;
  truth.frequency = s.frequency;
  truth.displacement = s.displacement;
  truth.rotation = s.rotation;
  truth.action = s.action;
  return truth;
}

void WriteTremorTruth(const std::string& truthPath, const TremorTruth& truth) {
  // Opens for reading and writing without creating, so the truth file must have been written
  // before.
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  const std::pair<const char*, double> values[] = {
      {"tremorStart", truth.tremorStart},     {"tremorEnd", truth.tremorEnd},
      {"actionStart", truth.actionStart},     {"actionEnd", truth.actionEnd},
      {"armSwingStart", truth.armSwingStart}, {"armSwingEnd", truth.armSwingEnd},
      {"frequency", truth.frequency},         {"displacement", truth.displacement},
      {"rotation", truth.rotation},           {"action", truth.action}};
  for (const auto& [name, value] : values) {
    hdf::WriteH5Attribute(file, std::string("/Tremor/") + name, value);
  }
}

MotionFunction RestTremorOnPose(const BodyMotion& pose, const arma::vec& axis, const arma::vec& lateral,
                                double frequency, double rotation, double displacement, double duration) {
  // The first row of the pose is held throughout; its later rows and its own velocity and
  // acceleration are not used.
  const arma::vec start = pose.orientation.row(0).t();
  const arma::vec point = pose.position.row(0).t();
  const double fade = TremorSettings().fade;
  // The captures are copies, so pose, axis and lateral may go out of scope. Time 0 is the start of
  // the tremor, and duration must exceed twice the default fade for the envelope to hold.
  return [=](const arma::vec& t) {
    const SmoothChannel::Values envelope = Envelope(0.0, duration, fade, t);
    BodyMotion m = ComposeRotations(start, {{axis, Oscillation(rotation, frequency, envelope, t)}}, t.n_elem);
    const SmoothChannel::Values shift = Oscillation(displacement, frequency, envelope, t);
    // A column of n shifts times a row of 3 gives n rows of x, y, z. The displacement scales with
    // the length of lateral, so a unit vector keeps it in metres.
    m.position = arma::repmat(point.t(), t.n_elem, 1) + shift.value * lateral.t();
    m.velocity = shift.rate * lateral.t();
    m.acceleration = shift.curvature * lateral.t();
    return m;
  };
}

TremorSettings NamedTremorSettings() {
  TremorSettings settings;
  // An amplitude above 0 switches the voluntary movement on; it is used as a position, so this is
  // 6 mm.
  settings.action = 0.006;
  return settings;
}

}  // namespace qumo::testing
