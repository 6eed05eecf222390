// Gait metrics of the foot gait analyser: one row per linked stride and one
// column per foot. A foot's cell of a row measures the stride from its step A
// in the linked stride to its step B in the next stride, with the other
// foot's step C between them; its flags are those of A and B together.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "metrics/gait_phases.h"
#include "metrics/metric.h"
#include "metrics/metric_spread.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

namespace {

constexpr std::int32_t kFeetLocation = 1;
constexpr std::int32_t kValidStridePairsCode = 205;
constexpr std::int32_t kLateralStepDeviationCode = 224;
constexpr std::int32_t kLateralStepSpreadCode = 225;
// Codes 212 to 222 are the gait phases in their order.
constexpr std::int32_t kFirstPhaseCode = 212;

// Codes of the per-stride metrics in the order they are appended; the spread
// of the lateral step deviation follows the deviation itself.
const std::vector<std::int32_t> kStrideCodes{206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218,
                                             219, 220, 221, 222, 223, 224, 226, 227, 228, 229, 230, 231, 232};

struct Value {
  double value;
  double epochDay;
  double time;  // s
};

// A series of rows x columns cells, NaN until computed, all flags 0.
Metric EmptySeries(std::int32_t code, arma::uword rows, arma::uword columns) {
  Metric metric{Metric::Code(code), Metric::Location(kFeetLocation)};
  metric.values = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.validityFlags = arma::umat(rows, columns, arma::fill::zeros);
  metric.epochDays = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.times = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  return metric;
}

StepEvents Events(const Step& step) { return {step.iToeOff, step.iMidswing, step.iInitialContact}; }

}  // namespace

void GaitTrack::CalculateMetrics() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CalculateMetrics()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  CalculateFootGaitMetrics();
  CalculateFootTurnMetrics();
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

void GaitTrack::CalculateFootGaitMetrics() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CalculateFootGaitMetrics()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  const double fs = sampleRate;

  // Every index below comes from the stages before; one outside its array
  // ends the stage with a coded message rather than an unchecked read.
  const auto check = [&](bool condition) {
    AssertCondition(condition, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  };
  const auto epochDayAt = [&](int sample) {
    check(sample >= 0 && static_cast<arma::uword>(sample) < epochDays.n_elem);
    return epochDays(static_cast<arma::uword>(sample));
  };
  const auto mid = [&](double value, int a, int b) {
    return Value{value, (epochDayAt(a) + epochDayAt(b)) / 2.0, (static_cast<double>(a) + b) / (2.0 * fs)};
  };
  const auto at = [&](double value, int a) { return Value{value, epochDayAt(a), a / fs}; };
  const auto positive = [&](double value) {
    check(value > 0.0);
    return value;
  };
  const auto stepOf = [&](arma::uword stride, unsigned foot) -> const Step& {
    check(stride < strides.size() && foot < strides[stride].size());
    return strides[stride][foot];
  };
  const auto position = [&](const Step& step, int row, arma::uword column) {
    check(row >= 0 && static_cast<arma::uword>(row) < step.position.n_rows && column < step.position.n_cols);
    return step.position(static_cast<arma::uword>(row), column);
  };
  // Horizontal velocity of a foot over samples first .. last.
  const auto horizontalVelocity = [&](unsigned foot, int first, int last) -> arma::mat {
    check(foot < feet.size());
    const arma::mat& velocity = feet[foot].velocity;
    check(first >= 0 && first <= last && static_cast<arma::uword>(last) < velocity.n_rows && velocity.n_cols >= 2);
    return velocity.submat(static_cast<arma::uword>(first), 0, static_cast<arma::uword>(last), 1);
  };

  // The signed distance (cm) of the stance between A and B from the straight
  // line through the stance before A and the stance after B, positive to the
  // left of the direction of travel; positions come from the foot velocity.
  const auto lateralStepDeviation = [&](unsigned foot, const Step& A, const Step& B) {
    const int s = A.iTransitionStart;
    const int e = B.iTransitionEnd;
    const int m = static_cast<int>(std::lround((static_cast<double>(B.iTransitionStart) + A.iTransitionEnd) / 2.0));
    check(s <= m && m <= e);
    const arma::mat p = arma::cumsum(horizontalVelocity(foot, s, e)) / fs;
    const arma::rowvec d1 = p.row(static_cast<arma::uword>(m - s)) - p.row(0);
    const arma::rowvec d2 = p.row(p.n_rows - 1) - p.row(0);
    return 100.0 * arma::norm(d1) * std::sin(std::atan2(d2(0), d2(1)) - std::atan2(d1(0), d1(1)));
  };

  const auto compute = [&](std::int32_t code, unsigned foot, const Step& A, const Step& B, const Step& C) -> Value {
    const double T = (B.iInitialContact - A.iInitialContact) / fs;
    const auto reference = [&](double value) { return mid(value, A.iInitialContact, B.iInitialContact); };
    switch (code) {
      case 206: {
        const arma::rowvec s = arma::sum(horizontalVelocity(foot, A.iInitialContact, B.iInitialContact), 0) / fs;
        return reference(arma::norm(s) / T);
      }
      case 207: {
        check(B.position.n_rows > 0);
        return reference(arma::norm(B.position.row(B.position.n_rows - 1)));
      }
      case 208:
        return reference(positive(60.0 / T));
      case 209:
        return reference(positive(120.0 / T));
      case 210:
        return reference(positive(T));
      case 211:
        return reference(positive((B.iStep - A.iStep) / fs));
      case 212:
      case 213:
      case 214:
      case 215:
      case 216:
      case 217:
      case 218:
      case 219:
      case 220:
      case 221:
      case 222: {
        const PhaseMeasure phase =
            MeasureGaitPhase(GaitPhase(code - kFirstPhaseCode), Events(A), Events(B), Events(C), fs);
        return mid(phase.value, phase.first, phase.second);
      }
      case 223:
        return at(100.0 * position(B, B.iMidswing - B.iTransitionStart, 2), B.iMidswing);
      case 224:
        return mid(lateralStepDeviation(foot, A, B), A.iTransitionStart, B.iTransitionEnd);
      case 226: {
        check(B.position.n_rows > 0 && B.position.n_cols >= 2);
        const arma::vec lateral = B.position.col(1);
        return reference(foot == 0 ? 100.0 * lateral.max() : -100.0 * lateral.min());
      }
      case 227:
        return at(kDegreesPerRadian * B.pitchMax, B.iPitchMax);
      case 228:
        return at(kDegreesPerRadian * B.pitchToeOff, B.iToeOff);
      case 229:
        return at(kDegreesPerRadian * B.pitchMidswing, B.iMidswing);
      case 230:
        return at(kDegreesPerRadian * B.pitchInitialContact, B.iInitialContact);
      case 231:
        return at(-kDegreesPerRadian * B.pitchInitialContact, B.iInitialContact);
      case 232:
        return mid(kDegreesPerRadian * A.toeOutAngleEnd, B.iTransitionStart, B.iTransitionEnd);
      default:
        Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
              "Tried to calculate a foot gait metric that is not yet implemented.");
    }
  };

  const arma::uvec linked = GetLinkedStrides();
  const arma::uword nLinked = linked.n_elem;
  for (const std::int32_t code : kStrideCodes) {
    Metric metric = EmptySeries(code, nLinked, nFeet);
    for (unsigned foot = 0; foot < nFeet; ++foot) {
      for (arma::uword r = 0; r < nLinked; ++r) {
        const arma::uword l = linked(r);
        const Step& A = stepOf(l, foot);
        check(A.nextStepPartOfBout);
        check(l + 1 < strides.size());
        const Step& B = stepOf(l + 1, foot);
        const Step& C = foot == 0 ? stepOf(l, 1) : stepOf(l + 1, 0);
        const Value cell = compute(code, foot, A, B, C);
        metric.values(r, foot) = cell.value;
        metric.validityFlags(r, foot) = A.valid | B.valid;
        metric.epochDays(r, foot) = cell.epochDay;
        metric.times(r, foot) = cell.time;
      }
    }
    metrics.push_back(metric);
    if (code == kLateralStepDeviationCode) {
      if (std::optional<Metric> spread = ValidRowsSpread(metric, Metric::Code(kLateralStepSpreadCode))) {
        metrics.push_back(*spread);
      }
    }
  }

  // Linked strides whose steps and next steps are valid on every foot.
  double validPairs = 0.0;
  for (const arma::uword l : linked) {
    bool valid = true;
    for (unsigned foot = 0; foot < nFeet; ++foot) {
      valid = valid && stepOf(l, foot).valid == 0 && stepOf(l + 1, foot).valid == 0;
    }
    validPairs += valid ? 1.0 : 0.0;
  }
  Metric pairs = EmptySeries(kValidStridePairsCode, 1, 1);
  const double firstDay = monitorSet.GetInitialEpochDay();
  const double day = strides.empty()
                         ? (firstDay + monitorSet.GetLastEpochDay()) / 2.0
                         : (epochDayAt(stepOf(0, 0).iStep) + epochDayAt(stepOf(strides.size() - 1, 1).iStep)) / 2.0;
  pairs.values(0, 0) = validPairs;
  pairs.epochDays(0, 0) = day;
  pairs.times(0, 0) = (day - firstDay) * kSecondsPerDay;
  metrics.push_back(pairs);
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo::gt
