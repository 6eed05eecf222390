/*
 * Builds a standing subject whose trunk tilts and whose feet can lift, together with the matching
 * truth. TiltChannels turns the settings into two tilt angles with their first and second
 * derivatives; the trunk motions and SwayTruthOf both call it, so the sensors and the truth follow
 * the same curves. SwayScenario checks the settings and returns motion functions that are
 * evaluated later on sample times. The scenario's own truth gets just a name: tilts and
 * disturbance intervals come from SwayTruthOf, and WriteSwayTruth puts them into a file that must
 * already exist.
 */
#include "support/motion_simulator_sway.h"

#include <H5Cpp.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"

namespace qumo::testing {

namespace {

constexpr double kLiftHeight = 0.15;      // m
constexpr double kLiftPitch = 20.0;       // degrees
constexpr double kBurstAmplitude = 10.0;  // degrees
constexpr double kBurstRamp = 0.3;        // s to lean out and back
constexpr double kBurstDuration = 2.0;    // s
constexpr double kFootLateral = 0.1;      // m from the midline

const arma::vec kForward{1.0, 0.0, 0.0};
const arma::vec kLateral{0.0, 1.0, 0.0};

// Smooth 0 -> 1 -> 1 -> 0 over [start, end] with ramps of `ramp` seconds.
SmoothChannel Plateau(double start, double end, double ramp) {
  SmoothChannel channel;
  channel.AddKnot(start, 0.0, 0.0, 0.0);
  channel.AddKnot(start + ramp, 1.0, 0.0, 0.0);
  // The second top knot is left out when the ramps meet or overlap, so it can't repeat or precede
  // the first one. For the burst in a 34 s trial the knots lie at 16, 16.3, 17.7 and 18 s.
  if (end - ramp > start + ramp) {
    channel.AddKnot(end - ramp, 1.0, 0.0, 0.0);
  }
  channel.AddKnot(end, 0.0, 0.0, 0.0);
  return channel;
}

// Sum of sinusoids (degrees) with its time derivatives.
SmoothChannel::Values Sinusoids(const std::vector<SwayComponent>& components, const arma::vec& t) {
  // Zeros of the length of t, so that an empty component list gives no tilt instead of empty
  // vectors.
  SmoothChannel::Values v{arma::zeros<arma::vec>(t.n_elem), arma::zeros<arma::vec>(t.n_elem),
                          arma::zeros<arma::vec>(t.n_elem)};
  for (const SwayComponent& c : components) {
    const double w = 2.0 * kPi * c.frequency;
    const arma::vec phase = w * t + c.phase;
    v.value += c.amplitude * arma::sin(phase);
    // Each time derivative brings out a factor w. At 0.6 Hz w is about 3.77 rad/s, so an amplitude
    // of 1 degree gives a rate of up to 3.77 degrees/s.
    v.rate += c.amplitude * w * arma::cos(phase);
    v.curvature -= c.amplitude * w * w * arma::sin(phase);
  }
  return v;
}

// The product of an envelope and a signal, with the product rule.
SmoothChannel::Values Product(const SmoothChannel::Values& e, const SmoothChannel::Values& x) {
  // The cross term counts twice in the second derivative. Without the envelope's own derivatives,
  // rate and curvature would not match the value during the ramps.
  return {e.value % x.value, e.rate % x.value + e.value % x.rate,
          e.curvature % x.value + 2.0 * e.rate % x.rate + e.value % x.curvature};
}

SmoothChannel::Values Sum(const SmoothChannel::Values& a, const SmoothChannel::Values& b) {
  return {a.value + b.value, a.rate + b.rate, a.curvature + b.curvature};
}

// Centres the burst in the trial: 34 s gives 17 - 1 = 16 s. The motion and the truth both take the
// start from here.
double BurstStart(const SwaySettings& settings) { return 0.5 * settings.duration - 0.5 * kBurstDuration; }

// Coronal and sagittal tilt (degrees) with their derivatives.
void TiltChannels(const SwaySettings& settings, const arma::vec& t, SmoothChannel::Values& coronal,
                  SmoothChannel::Values& sagittal) {
  const SmoothChannel::Values fade = Plateau(0.0, settings.duration, settings.fade).Evaluate(t);
  coronal = Product(fade, Sinusoids(settings.coronal, t));
  std::vector<SwayComponent> sagittalParts = settings.sagittal;
  // The drift joins the sum before the fade is applied, so it also begins and ends at zero.
  if (settings.drift.amplitude != 0.0) {
    sagittalParts.push_back(settings.drift);
  }
  sagittal = Product(fade, Sinusoids(sagittalParts, t));
  if (settings.lossOfBalance) {
    // The trunk leans out to the side and is brought back.
    const double start = BurstStart(settings);
    // Added after the fade, so the burst keeps its full 10 degrees whatever the fade is, on top of
    // the sway going on at that moment.
    coronal = Sum(coronal, Scaled(Plateau(start, start + kBurstDuration, kBurstRamp).Evaluate(t), kBurstAmplitude));
  }
}

MotionFunction TrunkMotion(const SwaySettings& settings, SensorSite site) {
  const double height = SwaySensorHeight(site);
  const double pivot = settings.pivotHeight.value_or(height);
  // The settings are captured by value because the function is evaluated after the caller's
  // settings may be gone.
  return [settings, height, pivot](const arma::vec& times) {
    SmoothChannel::Values coronal;
    SmoothChannel::Values sagittal;
    TiltChannels(settings, times, coronal, sagittal);
    // Positive coronal tilt leans toward the right (-y): a rotation about the
    // forward axis; positive sagittal tilt leans forward: about the lateral axis.
    const BodyMotion rotation = ComposeRotations(
        kUpright, {{kForward, Scaled(coronal, kRadiansPerDegree)}, {kLateral, Scaled(sagittal, kRadiansPerDegree)}},
        times.n_elem);
    // The pivot is a fixed, upright base, and the sensor sits height - pivot above it on the
    // tilting trunk. With a pivot at 0.08 m the sternum's arm is 1.35 - 0.08 = 1.27 m; without a
    // pivotHeight the arm is zero and the sensor turns in place.
    BodyMotion base = ComposeRotations(kUpright, {}, times.n_elem);
    base.position.col(2).fill(pivot);
    return AttachPoint(base, rotation, arma::vec{0.0, 0.0, height - pivot});
  };
}

MotionFunction FootMotion(const SwaySettings& settings, SensorSite site) {
  const double lateral = site == SensorSite::LeftFoot ? kFootLateral : -kFootLateral;
  const double height = SwaySensorHeight(site);
  std::vector<FootLift> lifts;
  for (const FootLift& lift : settings.footLifts) {
    if (lift.site == site) {
      lifts.push_back(lift);
    }
  }
  return [lifts, lateral, height](const arma::vec& times) {
    SmoothChannel::Values bump{arma::zeros<arma::vec>(times.n_elem), arma::zeros<arma::vec>(times.n_elem),
                               arma::zeros<arma::vec>(times.n_elem)};
    // Lifts of the same foot are summed, so two that overlap in time add their heights and
    // pitches.
    for (const FootLift& lift : lifts) {
      SmoothChannel channel;
      channel.AddKnot(lift.start, 0.0, 0.0, 0.0);
      // The peak lies halfway: a lift of 0.8 s starting at 10 s is highest at 10.4 s and down
      // again at 10.8 s.
      channel.AddKnot(lift.start + 0.5 * lift.duration, 1.0, 0.0, 0.0);
      channel.AddKnot(lift.start + lift.duration, 0.0, 0.0, 0.0);
      bump = Sum(bump, channel.Evaluate(times));
    }
    // Toes up: a negative rotation about the lateral axis.
    BodyMotion m =
        ComposeRotations(kUpright, {{kLateral, Scaled(bump, -kLiftPitch * kRadiansPerDegree)}}, times.n_elem);
    m.position.col(1).fill(lateral);
    // The bump that drives the pitch also drives the height, so 15 cm and 20 degrees are reached
    // together. Velocity and acceleration use its derivatives with the same factor.
    m.position.col(2) = height + kLiftHeight * bump.value;
    m.velocity.col(2) = kLiftHeight * bump.rate;
    m.acceleration.col(2) = kLiftHeight * bump.curvature;
    return m;
  };
}

}  // namespace

double SwaySensorHeight(SensorSite site) {
  switch (site) {
    case SensorSite::LumbarSpine:
      return 1.05;
    case SensorSite::Sternum:
      return 1.35;
    case SensorSite::LeftFoot:
    case SensorSite::RightFoot:
      return 0.06;
    default:
      break;
  }
  throw std::invalid_argument("the sway scenario has no sensor at that site");
}

Scenario SwayScenario(const SwaySettings& settings) {
  // The comparisons are negated so that a NaN is rejected too. With a fade of 2 s the trial must
  // be longer than 4 s.
  if (!(settings.duration > 2.0 * settings.fade) || !(settings.fade > 0.0)) {
    throw std::invalid_argument("SwayScenario: the trial must outlast its two fades");
  }
  Scenario scenario;
  scenario.name = "sway";
  scenario.duration = settings.duration;
  scenario.sensors.push_back({SensorSite::LumbarSpine, TrunkMotion(settings, SensorSite::LumbarSpine)});
  scenario.sensors.push_back({SensorSite::Sternum, TrunkMotion(settings, SensorSite::Sternum)});
  scenario.sensors.push_back({SensorSite::LeftFoot, FootMotion(settings, SensorSite::LeftFoot)});
  scenario.sensors.push_back({SensorSite::RightFoot, FootMotion(settings, SensorSite::RightFoot)});
  scenario.truth.scenario = scenario.name;
  return scenario;
}

SwayTruth SwayTruthOf(const SwaySettings& settings, double sampleRate) {
  // The small subtraction keeps rounding noise from adding a sample: 34 s at 100 Hz gives 3400
  // samples, at 0 to 33.99 s, even if the product comes out slightly above 3400.
  const auto samples = static_cast<arma::uword>(std::ceil(settings.duration * sampleRate - 1e-9));
  SwayTruth truth;
  truth.time = arma::regspace<arma::vec>(0, samples - 1) / sampleRate;
  SmoothChannel::Values coronal;
  SmoothChannel::Values sagittal;
  TiltChannels(settings, truth.time, coronal, sagittal);
  truth.coronal = coronal.value;
  truth.sagittal = sagittal.value;
  // Starts and ends are paired by index. The lifts come in the order of the settings and the loss
  // of balance last, so the list need not be in time order.
  for (const FootLift& lift : settings.footLifts) {
    truth.disturbanceStart.push_back(lift.start);
    truth.disturbanceEnd.push_back(lift.start + lift.duration);
  }
  if (settings.lossOfBalance) {
    truth.disturbanceStart.push_back(BurstStart(settings));
    truth.disturbanceEnd.push_back(BurstStart(settings) + kBurstDuration);
  }
  return truth;
}

void WriteSwayTruth(const std::string& truthPath, const SwayTruth& truth) {
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  hdf::WriteH5DataSet(file, "/Sway/Time", truth.time);
  hdf::WriteH5DataSet(file, "/Sway/Coronal", truth.coronal);
  hdf::WriteH5DataSet(file, "/Sway/Sagittal", truth.sagittal);
  hdf::WriteH5DataSet(file, "/Disturbances/Start", arma::vec(truth.disturbanceStart));
  hdf::WriteH5DataSet(file, "/Disturbances/End", arma::vec(truth.disturbanceEnd));
}

// The named scenario is the struct's defaults, so changing a default changes it, and also the
// stance of the sway-and-walk scenario.
SwaySettings NamedSwaySettings() { return SwaySettings{}; }

}  // namespace qumo::testing
