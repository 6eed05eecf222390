// Stages 20 and 21 and the foot-turn metrics: turns found from the feet's own
// headings (independently of the lumbar turn detector), the share of the
// linked strides that touch a turn, and seven metric series per turn.
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/heading_change_turns.h"
#include "hdf/details_group.h"
#include "numeric/euler_angles.h"

namespace qumo::gt {

namespace {

// The loop in CalculateFootTurnMetrics runs over this whole range, and its switch needs a case for
// each code in it.
constexpr int kFirstTurnMetricCode = 234;
constexpr int kLastTurnMetricCode = 240;
constexpr int kFeetMetricLocation = 1;

// The yaw comes back in radians, and sample has to be a valid row of orientation because it is
// cast to unsigned without a check here.
double YawAt(const arma::mat& orientation, int sample) {
  return QuaternionToEulerAngles(orientation.row(static_cast<arma::uword>(sample)).t(), true)(2);
}

// Into [-180, 180] degrees.
double WrapDegrees(double degrees) {
  // Exactly 180 and exactly -180 both stay as they are, and a NaN passes through because both
  // comparisons fail.
  while (degrees > 180.0) {
    degrees -= 360.0;
  }
  while (degrees < -180.0) {
    degrees += 360.0;
  }
  return degrees;
}

}  // namespace

// Measures how far each foot's heading changes over each step, lets TurnsFromHeadingChanges group
// those changes into turns, then maps each turn back to samples, times and the steps it covers.
// Strides must already hold their stance periods and epochDays must be filled. The gaitTurn flags
// set here are what CheckForExcessiveTurning counts, and footTurns feeds CalculateFootTurnMetrics.
void GaitTrack::FindTurns() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::FindTurns()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  std::vector<StepHeadingChange> changes;
  for (std::size_t s = 0; s < strides.size(); ++s) {
    for (std::size_t f = 0; f < strides[s].size(); ++f) {
      const Step& step = strides[s][f];
      const arma::mat& orientation = feet.at(f).orientation;
      const double h1 = YawAt(orientation, step.stanceBefore.last);
      const double h2 = YawAt(orientation, step.stanceAfter.first);
      // Yaw jumps by a full circle at the half turn, so the raw difference needs wrapping: from
      // 170 to -170 degrees it is -340, which becomes a change of 20. The stride and foot indices
      // travel along so that a turn can be traced back to its steps.
      changes.push_back({WrapDegrees((h2 - h1) / kRadiansPerDegree), static_cast<int>(s), static_cast<int>(f)});
    }
  }

  footTurns = TurnsFromHeadingChanges(changes);
  for (Turn& turn : footTurns) {
    const int first = strides.at(turn.startStride).at(turn.startFoot).stanceBefore.last;
    const int last = strides.at(turn.endStride).at(turn.endFoot).stanceAfter.first;
    turn.startTime = first / sampleRate;
    turn.endTime = last / sampleRate;
    turn.startEpochDay = epochDays(static_cast<arma::uword>(first));
    turn.endEpochDay = epochDays(static_cast<arma::uword>(last));
    // Steps in stride order, left before right, both ends included.
    for (int s = turn.startStride; s <= turn.endStride; ++s) {
      // Only the first and last strides of a turn are cut short. A turn from stride 2, foot 1 to
      // stride 4, foot 0 marks foot 1 of stride 2, both feet of stride 3 and foot 0 of stride 4.
      const int fBegin = s == turn.startStride ? turn.startFoot : 0;
      const int fEnd = s == turn.endStride ? turn.endFoot : static_cast<int>(strides[s].size()) - 1;
      for (int f = fBegin; f <= fEnd; ++f) {
        strides[s].at(f).gaitTurn = true;
      }
    }
  }

  const DetailsGroup details(detailsFile, detailsPrefix + "/Foot Turns");
  if (details.IsOpen()) {
    arma::mat turnDays(footTurns.size(), 2);
    for (std::size_t t = 0; t < footTurns.size(); ++t) {
      turnDays(t, 0) = footTurns[t].startEpochDay;
      turnDays(t, 1) = footTurns[t].endEpochDay;
    }
    details.Write("epochDays", turnDays);
  }
}

void GaitTrack::CheckForExcessiveTurning() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CheckForExcessiveTurns()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const std::size_t n = strides.size();
  const auto turning = [](const Stride& stride) { return stride.at(0).gaitTurn || stride.at(1).gaitTurn; };
  std::size_t nLinked = 0;
  std::size_t nTurning = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The link is read from foot 0 alone and stands for the whole stride.
    if (!strides[i].at(0).nextStepPartOfBout) {
      continue;
    }
    ++nLinked;
    // Only the last stride lacks a follower, and linking never marks it.
    if (turning(strides[i]) || (i + 1 < n && turning(strides[i + 1]))) {
      ++nTurning;
    }
  }
  // Holds because the last stride is never linked, so at most n - 1 strides can count; with no
  // strides at all the condition fails.
  AssertCondition(n > nTurning, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const double fraction = nLinked > 0 ? static_cast<double>(nTurning) / static_cast<double>(nLinked)
                                      : std::numeric_limits<double>::quiet_NaN();
  const DetailsGroup details(detailsFile, detailsPrefix);
  details.Attribute("nStrides", static_cast<double>(n));
  details.Attribute("turningFraction", fraction);
  // A NaN fraction, from no linked strides, compares false and so raises no warning.
  if (n > settings.excessiveTurningStridesMin && fraction > settings.excessiveTurningFraction) {
    Warn(kFunctionName, outputFile, detailsFile, MOST_GAIT_DURING_TURNING,
         "Of the " + NumberToString("%u", static_cast<unsigned int>(n)) + " detected, " +
             NumberToString("%3.1f", 100.0 * fraction) + " percent of the strides included a turn.");
  }
}

void GaitTrack::CalculateFootTurnMetrics() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CalculateFootTurnMetrics()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const arma::uword T = footTurns.size();
  // One series is appended per code even without turns, and it then has zero rows.
  for (int code = kFirstTurnMetricCode; code <= kLastTurnMetricCode; ++code) {
    Metric metric{Metric::Code(code), Metric::Location(kFeetMetricLocation)};
    metric.values.set_size(T, 1);
    metric.values.fill(arma::datum::nan);
    metric.validityFlags.zeros(T, 1);
    metric.epochDays.set_size(T, 1);
    metric.epochDays.fill(arma::datum::nan);
    metric.times.set_size(T, 1);
    metric.times.fill(arma::datum::nan);
    for (arma::uword t = 0; t < T; ++t) {
      const Turn& turn = footTurns[t];
      const double duration = turn.endTime - turn.startTime;
      double value = 0.0;
      switch (code) {
        case 234:
          value = duration;
          break;
        case 235:
          value = std::abs(turn.angle) / duration;
          break;
        case 236:
          value = std::abs(turn.angle);
          break;
        case 237:
          value = turn.nSteps;
          break;
        case 238:
          value = std::abs(turn.anglePerStep);
          break;
        case 239:
          value = turn.maxStepAngle;
          break;
        case 240:
          // The stored value inverts the field: direction 0 is written as 1 and any other
          // direction as 0.
          value = turn.direction == 0 ? 1.0 : 0.0;  // "0=CW,1=CCW"
          break;
        default:
          // Reached only when a turn exists, so a code added to the range without a case goes
          // unnoticed in recordings without turns.
          Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
                "Tried to calculate a turn metric that is not yet implemented: " + metric.name);
      }
      metric.values(t, 0) = value;
      metric.epochDays(t, 0) = (turn.startEpochDay + turn.endEpochDay) / 2.0;
      metric.times(t, 0) = (turn.startTime + turn.endTime) / 2.0;
    }
    metrics.push_back(metric);
  }
}

}  // namespace qumo::gt
