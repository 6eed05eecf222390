// Gait metrics of the ankle gait analyser: one row per stride pair and one
// column per ankle. The Left column measures the left stride of the pair,
// the Right column the right stride that overlaps it and ends one step later.
#include <cmath>
#include <cstdint>
#include <optional>

#include "ankle_gait/ankle_step_integration.h"
#include "ankle_gait/ankle_track.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/gait_phases.h"
#include "metrics/metric.h"
#include "metrics/metric_spread.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr std::int32_t kAnklesLocation = 2;
constexpr std::int32_t kLateralStepDeviationCode = 195;
constexpr std::int32_t kLateralStepVariabilityCode = 196;
// Codes 183 to 193 are the gait phases in their order.
constexpr std::int32_t kFirstPhaseCode = 183;

// Codes of the per-stride metrics, in the order they are appended; the
// lateral step variability follows the lateral step deviation.
const std::vector<std::int32_t> kStrideCodes{177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188,
                                             189, 190, 191, 192, 193, 194, 195, 197, 198, 199, 200, 201};

struct Value {
  double value;
  double epochDay;
  double time;
};

StepEvents Events(const AnkleTrack::Step& step) { return {step.iToeOff, step.iMidSwing, step.iInitialContact}; }

}  // namespace

void AnkleTrack::CalculateMetrics(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::CalculateMetrics()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  metrics.clear();
  const double fs = monitorSet.sampleRate;
  const arma::uword P = stridePairs.size();
  if (P == 0) {
    QUMO_LOG_INFO << "Leaving  " << kFunctionName;
    return;
  }
  const arma::vec E = monitorSet.GetEpochDays();
  const std::vector<Step>& left = steps[Left];
  const std::vector<Step>& right = steps[Right];

  // Checked reads: an index from the data that falls outside ends the stage
  // with a coded message.
  const auto check = [&](bool condition) {
    AssertCondition(condition, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  };
  const auto element = [&](const arma::mat& m, int row, arma::uword column) {
    check(row >= 0 && static_cast<arma::uword>(row) < m.n_rows && column < m.n_cols);
    return m(static_cast<arma::uword>(row), column);
  };
  const auto epochDay = [&](int sample) {
    check(sample >= 0 && static_cast<arma::uword>(sample) < E.n_elem);
    return E(static_cast<arma::uword>(sample));
  };
  const auto stepAt = [&](const std::vector<Step>& list, int index) -> const Step& {
    check(index >= 0 && static_cast<std::size_t>(index) < list.size());
    return list[static_cast<std::size_t>(index)];
  };
  const auto mid = [&](double value, int a, int b) {
    return Value{value, (epochDay(a) + epochDay(b)) / 2.0, (a + b) / (2.0 * fs)};
  };
  const auto at = [&](double value, int a) { return Value{value, epochDay(a), a / fs}; };
  const auto positive = [&](double value) {
    check(value > 0.0);
    return value;
  };

  // The lateral distance of the stance between A and B from the line
  // through the stances before A and after B (cm).
  const auto lateralStepDeviation = [&](Side side, const Step& A, const Step& B) {
    const auto found = earthAccelerations.find(side);
    check(found != earthAccelerations.end());
    const arma::mat& earth = found->second;
    check(A.iStanceBefore >= 0 && B.iStanceAfter >= A.iStanceBefore &&
          static_cast<arma::uword>(B.iStanceAfter) < earth.n_rows && earth.n_cols == 3);
    const arma::mat Q =
        IntegrateAnkleStep(
            earth.rows(static_cast<arma::uword>(A.iStanceBefore), static_cast<arma::uword>(B.iStanceAfter)), fs)
            .position;
    check(A.iStanceAfter >= A.iStanceBefore);
    const int middle = A.iStanceAfter - A.iStanceBefore;
    check(static_cast<arma::uword>(middle) < Q.n_rows);
    const arma::rowvec d1 = Q.row(static_cast<arma::uword>(middle)) - Q.row(0);
    const arma::rowvec d2 = Q.row(Q.n_rows - 1) - Q.row(0);
    return 100.0 * arma::norm(d1) * std::sin(std::atan2(d2(0), d2(1)) - std::atan2(d1(0), d1(1)));
  };

  const auto compute = [&](std::int32_t code, Side side, const Step& A, const Step& B, const Step& C) -> Value {
    const double T = (B.iInitialContact - A.iInitialContact) / fs;
    const int c = (A.iInitialContact + B.iInitialContact) / 2;
    const auto reference = [&](double value) { return at(value, c); };
    const auto pitch = [&](int row) { return kDegreesPerRadian * element(B.eulerAngles, row, 1); };
    switch (code) {
      case 177:
      case 178: {
        check(!A.position.is_empty());
        const double SL = element(A.position, static_cast<int>(A.position.n_rows) - 1, 0) -
                          element(A.position, A.iInitialContact - A.iStanceBefore, 0) +
                          element(B.position, B.iInitialContact - B.iStanceBefore, 0);
        return reference(code == 177 ? SL / T : SL);
      }
      case 179:
        return reference(positive(60.0 / T));
      case 180:
        return reference(positive(120.0 / T));
      case 181:
        return reference(positive(T));
      case 182:
        return reference(positive((B.iStep - A.iStep) / fs));
      case 183:
      case 184:
      case 185:
      case 186:
      case 188:
      case 189:
      case 190:
      case 191:
      case 192:
      case 193: {
        const PhaseMeasure phase =
            MeasureGaitPhase(GaitPhase(code - kFirstPhaseCode), Events(A), Events(B), Events(C), fs);
        return mid(phase.value, phase.first, phase.second);
      }
      case 187:
        // Dated at the stride's middle sample like the other stride measures.
        return reference(
            MeasureGaitPhase(GaitPhase::DoubleSupportProportion, Events(A), Events(B), Events(C), fs).value);
      case 194:
        return at(100.0 * element(B.position, B.iMidSwing - B.iStanceBefore, 2), B.iMidSwing);
      case 195:
        return mid(lateralStepDeviation(side, A, B), A.iStanceBefore, B.iStanceAfter);
      case 197: {
        check(B.position.n_rows > 0 && B.position.n_cols >= 2);
        const arma::vec y = B.position.col(1);
        int k = static_cast<int>(side == Left ? y.index_max() : y.index_min());
        double value = side == Left ? 100.0 * y(static_cast<arma::uword>(k)) : -100.0 * y(static_cast<arma::uword>(k));
        if (k < B.iToeOff - B.iStanceBefore || k > B.iInitialContact - B.iStanceBefore) {
          value = 0.0;
          k = B.iMidSwing - B.iStanceBefore;
        }
        return at(value, k + B.iStanceBefore);
      }
      case 198: {
        // The last row (the stance after) is left out.
        check(B.eulerAngles.n_rows >= 2 && B.eulerAngles.n_cols >= 2);
        const arma::vec pitches = B.eulerAngles.col(1).head(B.eulerAngles.n_rows - 1);
        const int k = static_cast<int>(pitches.index_max());
        return at(pitch(k), k + B.iStanceBefore);
      }
      case 199:
        return at(pitch(B.iToeOff - B.iStanceBefore), B.iToeOff);
      case 200:
        return at(pitch(B.iMidSwing - B.iStanceBefore), B.iMidSwing);
      case 201:
        return at(pitch(B.iInitialContact - B.iStanceBefore), B.iInitialContact);
      default:
        Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
              "Tried to calculate a foot gait metric that is not yet implemented.");
    }
  };

  for (std::int32_t code : kStrideCodes) {
    Metric metric{Metric::Code(code), Metric::Location(kAnklesLocation)};
    metric.values = arma::mat(P, 2, arma::fill::value(arma::datum::nan));
    metric.validityFlags = arma::umat(P, 2, arma::fill::zeros);
    metric.epochDays = arma::mat(P, 2, arma::fill::value(arma::datum::nan));
    metric.times = arma::mat(P, 2, arma::fill::value(arma::datum::nan));
    for (arma::uword r = 0; r < P; ++r) {
      const int g = stridePairs[r];
      const Step& firstLeft = stepAt(left, g);
      const Step& firstRight = stepAt(right, firstLeft.iNextStep);
      const Step& secondLeft = stepAt(left, firstRight.iNextStep);
      const Step& secondRight = stepAt(right, secondLeft.iNextStep);
      const Value values[2] = {compute(code, Left, firstLeft, secondLeft, firstRight),
                               compute(code, Right, firstRight, secondRight, secondLeft)};
      for (arma::uword column = 0; column < 2; ++column) {
        metric.values(r, column) = values[column].value;
        metric.epochDays(r, column) = values[column].epochDay;
        metric.times(r, column) = values[column].time;
      }
    }
    metrics.push_back(metric);

    if (code == kLateralStepDeviationCode) {
      if (std::optional<Metric> variability = ValidRowsSpread(metric, Metric::Code(kLateralStepVariabilityCode))) {
        metrics.push_back(*variability);
      }
    }
  }
  if (detailsFile) {
    WriteMetricsToDetails("/Metrics/Gait/Ankles/", true);
  }
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo
