/*
 * Builds walks that start from standing, with an optional trunk shift, turn in place or restless
 * sway before the first step, and measures the reference events of that start. A name becomes
 * walking settings, the walking simulator builds the scenario from them, and trunk tracks then get
 * their motion functions wrapped, so that the extra movement is added at evaluation. The truth
 * comes from sampling the scenario's exact sensor signals and searching them for peaks and sign
 * changes. It needs the settings the scenario was built from, because the heel-off time and the
 * search windows are computed from them.
 */
#include "support/motion_simulator_walk_start.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "foundation/resources.h"
#include "hdf/hdf_datasets.h"
#include "numeric/iir_filter.h"
#include "numeric/quaternion.h"

namespace qumo::testing {

namespace {

constexpr double kWalkStartDegree = 180.0 / 3.14159265358979323846;
// Grid on which the walk-start truth is found (s).
constexpr double kWalkStartTruthStep = 1.0 / 2560.0;
// The foot rate (rad/s) that marks the swing, and the onset's rest level.
constexpr double kSwingRate = -1.0;
constexpr double kOnsetRate = 0.1;
// The turn in place of "walk-start-turn" (s, degrees).
constexpr double kTurnInPlaceStart = 1.0;
constexpr double kTurnInPlaceEnd = 3.0;
constexpr double kTurnInPlaceAngle = 90.0;
// The restless shifts of "walk-start-restless".
constexpr int kRestlessShifts = 5;
// A shift of 0.02 m in 0.4 s peaks at about 5.77 * 0.02 / 0.16 = 0.72 m/s2, close to the 0.69 m/s2
// of the adjustment's 0.03 m in 0.5 s.
constexpr double kRestlessShift = 0.02;    // m
constexpr double kRestlessDuration = 0.4;  // s each
constexpr double kRestlessPause = 0.2;     // s between them
constexpr double kRestlessLeadTime = 3.0;  // s before the adjustment

// Gives the first track at the site; the reference points into `scenario`, which must outlive it.
const SensorTrack& TrackAt(const Scenario& scenario, SensorSite site) {
  for (const SensorTrack& track : scenario.sensors) {
    if (track.site == site) {
      return track;
    }
  }
  throw std::invalid_argument("walk-start truth: the scenario has no such sensor");
}

// Exact sensor-frame signals of a track at `times`.
ExactSignals TrackSignals(const SensorTrack& track, const arma::vec& times) {
  // An empty mounting stands for the site's standard one.
  const arma::vec mounting = track.mounting.is_empty() ? SensorMounting(track.site) : track.mounting;
  return ExactSensorSignals(MountedMotion(track.motion(times), mounting));
}

// Rows of an N x 3 matrix turned about earth z by the angles.
arma::mat TurnedAboutUp(const arma::mat& rows, const arma::vec& angles) {
  arma::mat turned = rows;
  turned.col(0) = arma::cos(angles) % rows.col(0) - arma::sin(angles) % rows.col(1);
  turned.col(1) = arma::sin(angles) % rows.col(0) + arma::cos(angles) % rows.col(1);
  return turned;
}

// The track's segment turned in place (about earth up through its own
// position) by `heading` (rad).
MotionFunction TurnedInPlace(MotionFunction motion, SmoothChannel heading) {
  return [motion, heading](const arma::vec& times) {
    BodyMotion m = motion(times);
    const SmoothChannel::Values psi = heading.Evaluate(times);
    const BodyMotion turn = ComposeRotations(kUpright, {{arma::vec{0.0, 0.0, 1.0}, psi}}, times.n_elem);
    // The segment's own rate, carried into the turned frame; it must be taken before m.angularRate
    // is overwritten below.
    const arma::mat rate = TurnedAboutUp(m.angularRate, psi.value);
    m.orientation = MultiplyQuaternions(turn.orientation, m.orientation);
    // Derivative of the summed rate: the cross product appears because the segment's own rate
    // vector is itself carried round by the turn. Position, velocity and acceleration stay as they
    // were, since the turn axis passes through the point.
    m.angularAcceleration =
        turn.angularAcceleration + TurnedAboutUp(m.angularAcceleration, psi.value) + CrossRows(turn.angularRate, rate);
    m.angularRate = turn.angularRate + rate;
    return m;
  };
}

MotionFunction Shifted(MotionFunction motion, std::vector<QuinticShift> shifts) {
  return [motion, shifts](const arma::vec& times) {
    BodyMotion m = motion(times);
    ApplyShifts(m, times, shifts);
    return m;
  };
}

// The first swing's events on one series of the foot's rate about y.
struct SwingEvents {
  // Indices into the searched series; swingStart and swingEnd both belong to the swing's run of
  // negative rate.
  arma::uword moving, onset, pre, post, swingStart, swingEnd;
};

// Finds the swing by its first rate below kSwingRate, widens that sample to the whole run of
// negative rate, then searches outward for the peaks on either side. The order matters: the
// pre-swing peak needs the run's start, the onset needs that peak, and the post-swing peak needs
// the run's end.
SwingEvents FirstSwingEvents(const arma::vec& rate) {
  const arma::uword n = rate.n_elem;
  const arma::uvec moving = arma::find(arma::abs(rate) > 1e-6, 1);
  const arma::uvec swinging = arma::find(rate < kSwingRate, 1);
  if (moving.is_empty() || swinging.is_empty()) {
    throw std::invalid_argument("walk-start truth: the foot does not swing");
  }
  SwingEvents e{moving(0), 0, 0, 0, swinging(0), swinging(0)};
  while (e.swingStart > 0 && rate(e.swingStart - 1) < 0.0) {
    --e.swingStart;
  }
  while (e.swingEnd + 1 < n && rate(e.swingEnd + 1) < 0.0) {
    ++e.swingEnd;
  }
  e.pre = e.moving + rate.subvec(e.moving, e.swingStart).index_max();
  e.onset = e.pre;
  // Walks back from the peak, so an earlier small movement that falls to the onset level again is
  // not taken as the onset.
  while (e.onset > 0 && rate(e.onset) > kOnsetRate) {
    --e.onset;
  }
  e.post = e.swingEnd;
  // Climbs to the first local maximum after the swing, not the largest one, so later steps in the
  // series cannot be picked.
  while (e.post + 1 < n && rate(e.post + 1) > rate(e.post)) {
    ++e.post;
  }
  return e;
}

FirstStepTruth FirstSwing(const SensorTrack& foot, double until, double sampleRate) {
  const arma::vec times = arma::regspace(0.0, kWalkStartTruthStep, until);
  const arma::vec rate = TrackSignals(foot, times).gyroscope.col(1);
  const SwingEvents e = FirstSwingEvents(rate);
  FirstStepTruth truth;
  truth.heelOff = times(e.moving);
  truth.onset = times(e.onset);
  truth.preSwingPeak = times(e.pre);
  truth.postSwingPeak = times(e.post);
  // Rectangle sum of the rate over the swing, in radians after the step factor; the absolute value
  // makes the backward turn positive.
  truth.pitchChange =
      std::abs(arma::accu(rate.subvec(e.swingStart, e.swingEnd))) * kWalkStartTruthStep * kWalkStartDegree;
  // The same rate at the sample times, through the analyser's 3.5 Hz
  // zero-phase low-pass (the fourth-order Butterworth design of its table).
  const arma::vec sampleTimes = arma::regspace(0.0, 1.0 / sampleRate, until);
  // Read as rows of four numbers, with b and a in the third and fourth: row 0 gives entries 2 and
  // 3, row 4 entries 18 and 19. A shorter table makes at() throw.
  const std::vector<double> table = resources::Numbers("apa_lowpass.tsv");
  arma::vec b(5), a(5);
  for (arma::uword k = 0; k < 5; ++k) {
    b(k) = table.at(4 * k + 2);
    a(k) = table.at(4 * k + 3);
  }
  const arma::vec smoothed = filtfilt(b, a, arma::vec(TrackSignals(foot, sampleTimes).gyroscope.col(1)));
  // The smoothed series' first movement is not stored; it only bounds the search for the pre-swing
  // peak.
  const SwingEvents f = FirstSwingEvents(smoothed);
  truth.lowpassOnset = sampleTimes(f.onset);
  truth.lowpassPreSwingPeak = sampleTimes(f.pre);
  truth.lowpassPostSwingPeak = sampleTimes(f.post);
  return truth;
}

}  // namespace

// With u the elapsed share of the shift, the three factors are the quintic and its time
// derivatives. Clamping u gives 0 before the start and full displacement after the end, with zero
// rate and curvature at both. Halfway they are 0.5, 1.875 / T and 0. The duration must not be
// zero, and the motion needs one row per time.
void ApplyShifts(BodyMotion& motion, const arma::vec& times, const std::vector<QuinticShift>& shifts) {
  for (const QuinticShift& shift : shifts) {
    const double T = shift.duration;
    for (arma::uword i = 0; i < times.n_elem; ++i) {
      const double u = std::clamp((times(i) - shift.start) / T, 0.0, 1.0);
      const double value = u * u * u * (10.0 - 15.0 * u + 6.0 * u * u);
      const double rate = 30.0 * u * u * (1.0 - u) * (1.0 - u) / T;
      const double curvature = 60.0 * u * (1.0 - u) * (1.0 - 2.0 * u) / (T * T);
      motion.position.row(i) += value * shift.displacement.t();
      motion.velocity.row(i) += rate * shift.displacement.t();
      motion.acceleration.row(i) += curvature * shift.displacement.t();
    }
  }
}

WalkStartTruth WalkStartTruthOf(const Scenario& scenario, const WalkingSettings& walking, double sampleRate) {
  WalkStartTruth truth;
  const double heelOff = walking.standingBeforeWalk.value_or(walking.quietStanding);
  if (walking.apaShift != 0.0) {
    // The window covers only the adjustment, which ends at the first heel-off, so earlier restless
    // shifts cannot supply the peak.
    const arma::vec times = arma::regspace(heelOff - walking.apaDuration, kWalkStartTruthStep, heelOff);
    const ExactSignals lumbar = TrackSignals(TrackAt(scenario, SensorSite::LumbarSpine), times);
    // The sensor's y points to the subject's right.
    const arma::vec towardStance = (walking.rightFootFirst ? -1.0 : 1.0) * lumbar.accelerometer.col(1);
    arma::uword first = towardStance.index_max();
    arma::uword last = first;
    // Widens from the largest sample to the whole positive run around it, stopping at the window's
    // edges. The braking half of a shift has the opposite sign and is left out.
    while (first > 0 && towardStance(first - 1) > 0.0) {
      --first;
    }
    while (last + 1 < times.n_elem && towardStance(last + 1) > 0.0) {
      ++last;
    }
    truth.apaStart = times(first);
    truth.apaEnd = times(last);
    const arma::vec ml = arma::abs(lumbar.accelerometer(arma::span(first, last), 1));
    const arma::vec ap = arma::abs(lumbar.accelerometer(arma::span(first, last), 2));
    truth.peakML = ml.max();
    // The peak's index counts from `first`, so it is added back before looking up the time.
    truth.peakMLTime = times(first + ml.index_max());
    truth.peakAP = ap.max();
    truth.peakAPTime = times(first + ap.index_max());
  }
  // Four strides hold the first swing of both feet: the second foot lands roughly one stride after
  // the first heel-off, which also keeps the filter's end effects away from it.
  const double until = heelOff + 4.0 * walking.strideTime;
  truth.feet[0] = FirstSwing(TrackAt(scenario, SensorSite::LeftFoot), until, sampleRate);
  truth.feet[1] = FirstSwing(TrackAt(scenario, SensorSite::RightFoot), until, sampleRate);
  return truth;
}

void WriteWalkStartTruth(const std::string& truthPath, const WalkStartTruth& truth) {
  // Opened for reading and writing without creating it, so a missing file is an error.
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  // Each value is stored as a one-element vector; without a shift the /APA values are written as
  // NaN rather than omitted.
  const auto write = [&](const std::string& path, double value) { hdf::WriteH5DataSet(file, path, arma::vec{value}); };
  write("/APA/Start", truth.apaStart);
  write("/APA/End", truth.apaEnd);
  write("/APA/PeakML", truth.peakML);
  write("/APA/PeakMLTime", truth.peakMLTime);
  write("/APA/PeakAP", truth.peakAP);
  write("/APA/PeakAPTime", truth.peakAPTime);
  for (const Foot foot : {Foot::Left, Foot::Right}) {
    const FirstStepTruth& step = truth.feet[static_cast<int>(foot)];
    const std::string group = std::string("/FirstStep/") + (foot == Foot::Left ? "Left" : "Right");
    write(group + "/HeelOff", step.heelOff);
    write(group + "/Onset", step.onset);
    write(group + "/PreSwingPeak", step.preSwingPeak);
    write(group + "/PostSwingPeak", step.postSwingPeak);
    write(group + "/PitchChange", step.pitchChange);
    write(group + "/LowpassOnset", step.lowpassOnset);
    write(group + "/LowpassPreSwingPeak", step.lowpassPreSwingPeak);
    write(group + "/LowpassPostSwingPeak", step.lowpassPostSwingPeak);
  }
}

std::vector<std::string> WalkStartScenarioNames() {
  return {"walk-start", "walk-start-left", "walk-start-turn", "walk-start-restless", "walk-start-plain"};
}

WalkingSettings NamedWalkStartSettings(const std::string& name, std::uint64_t seed) {
  const std::vector<std::string> names = WalkStartScenarioNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    throw std::invalid_argument("unknown walk-start scenario '" + name + "'");
  }
  WalkingSettings walking;
  walking.seed = seed;
  walking.quietStanding = 5.0;
  walking.passes = 2;
  walking.stridesPerPass = 10;
  walking.turnAngle = 180.0;
  walking.rightFootFirst = name != "walk-start-left";
  // The plain walk keeps the default shift settings. The 0.5 s adjustment must fit in the 5 s of
  // standing, or planning the walk throws.
  if (name != "walk-start-plain") {
    walking.apaShift = 0.03;
    walking.apaForward = 0.02;
    walking.apaDuration = 0.5;
  }
  return walking;
}

Scenario NamedWalkStartScenario(const std::string& name, std::uint64_t seed) {
  const WalkingSettings walking = NamedWalkStartSettings(name, seed);
  Scenario scenario = WalkingScenario(walking);
  scenario.name = name;
  scenario.truth.scenario = name;
  const auto trunk = [](const SensorTrack& track) {
    return track.site == SensorSite::LumbarSpine || track.site == SensorSite::Sternum ||
           track.site == SensorSite::Forehead;
  };
  if (name == "walk-start-turn") {
    SmoothChannel heading;
    heading.AddKnot(kTurnInPlaceStart, 0.0, 0.0, 0.0);
    heading.AddKnot(kTurnInPlaceEnd, kTurnInPlaceAngle / kWalkStartDegree, 0.0, 0.0);
    for (SensorTrack& track : scenario.sensors) {
      if (trunk(track)) {
        // The old motion function is passed by value, so the wrapper calls its own copy and not
        // itself.
        track.motion = TurnedInPlace(track.motion, heading);
      }
    }
    // Put first because it happens before the walk's own turns, keeping the list in time order.
    scenario.truth.turns.insert(scenario.truth.turns.begin(),
                                TurnTruth{kTurnInPlaceStart, kTurnInPlaceEnd, kTurnInPlaceAngle});
  }
  if (name == "walk-start-restless") {
    const double stanceSide = walking.rightFootFirst ? 1.0 : -1.0;  // earth y points left
    std::vector<QuinticShift> shifts;
    // With 5 s of standing and a 0.5 s adjustment this is 1.5 s; the fifth shift then ends at 4.3
    // s, 0.2 s before the adjustment starts.
    const double from = walking.quietStanding - walking.apaDuration - kRestlessLeadTime;
    for (int k = 0; k < kRestlessShifts; ++k) {
      // Three shifts go toward the stance foot and two back, so the trunk stays 0.02 m to that
      // side for the rest of the scenario.
      const double side = k % 2 == 0 ? stanceSide : -stanceSide;
      shifts.push_back({from + k * (kRestlessDuration + kRestlessPause), kRestlessDuration,
                        arma::vec{0.0, side * kRestlessShift, 0.0}});
    }
    for (SensorTrack& track : scenario.sensors) {
      if (trunk(track)) {
        track.motion = Shifted(track.motion, shifts);
      }
    }
  }
  return scenario;
}

}  // namespace qumo::testing
