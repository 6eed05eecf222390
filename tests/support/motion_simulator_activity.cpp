#include "support/motion_simulator_activity.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/units.h"

namespace qumo::testing {

namespace {

constexpr double kStepPulsePeriod = 0.5;     // s between pulses
constexpr double kStepPulseDuration = 0.25;  // s, one half-sine
constexpr double kStepPulseHeight = 0.5;     // g
constexpr double kStepPulseAlternation = 0.1;

}  // namespace

arma::mat SimulateActivity(const ActivityUnitSchedule& unit, double duration, double sampleRate) {
  const auto n = static_cast<arma::uword>(std::llround(duration * sampleRate));
  arma::mat g(n, 3);
  for (arma::uword axis = 0; axis < 3; ++axis) g.col(axis).fill(unit.gravity(axis));
  const auto sampleAt = [&](double seconds) {
    return static_cast<arma::uword>(std::max(0.0, std::ceil(seconds * sampleRate - 1e-9)));
  };
  for (const ActivityBlock& block : unit.blocks) {
    const arma::uword first = sampleAt(block.start);
    const arma::uword end = std::min(n, sampleAt(block.start + block.duration));
    for (arma::uword k = first; k < end; ++k) {
      const double t = static_cast<double>(k) / sampleRate - block.start;
      g(k, static_cast<arma::uword>(block.axis)) +=
          block.amplitude * std::sin(2.0 * arma::datum::pi * block.frequency * t);
    }
  }
  const double gravityNorm = arma::norm(unit.gravity);
  const arma::rowvec direction =
      gravityNorm > 0.0 ? arma::rowvec((unit.gravity / gravityNorm).t()) : arma::rowvec(3, arma::fill::zeros);
  for (const StepTrain& train : unit.steps) {
    for (int pulse = 0; pulse < train.pulses; ++pulse) {
      const double height =
          kStepPulseHeight * (1.0 + (pulse % 2 == 0 ? kStepPulseAlternation : -kStepPulseAlternation));
      const double pulseStart = train.start + kStepPulsePeriod * pulse;
      const arma::uword first = sampleAt(pulseStart);
      const arma::uword end = std::min(n, sampleAt(pulseStart + kStepPulseDuration));
      for (arma::uword k = first; k < end; ++k) {
        const double t = static_cast<double>(k) / sampleRate - pulseStart;
        g.row(k) += height * std::sin(arma::datum::pi * t / kStepPulseDuration) * direction;
      }
    }
  }
  return g * kGravity;
}

Recording ActivityRecording(const ActivitySettings& settings) {
  Recording recording;
  std::int32_t hardwareId = 2001;
  for (const ActivityUnitSchedule& schedule : settings.units) {
    RecordingUnit unit;
    unit.caseId = "SI-1" + std::to_string(hardwareId);
    unit.label = schedule.label;
    unit.hardwareId = hardwareId++;
    unit.sampleRate = settings.sampleRate;
    unit.timeZone = settings.timeZone;
    unit.timeZoneOffsetMinutes = settings.timeZoneOffsetMinutes;
    unit.startTime = settings.startTime;
    unit.accelerometer = SimulateActivity(schedule, settings.duration, settings.sampleRate);
    recording.units.push_back(std::move(unit));
  }
  return recording;
}

}  // namespace qumo::testing
