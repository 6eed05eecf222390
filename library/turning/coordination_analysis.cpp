/*
 * Scores how alike the windows around the steps of a walk are, separately for eight gyroscope and
 * orientation signals. Analyze converts the settings to sample counts, checks the recording, runs
 * CalculateSegments and then writes the metrics that it left in `metrics`. CalculateSegments maps
 * each step to a sample and keeps the strides with complete windows; then, signal by signal,
 * WholeSignal prepares the series, Window cuts it around each step, and each step column is
 * compared with its own average curve. CalculateSegments relies on the counts in `samples`: until
 * Analyze sets them they are zero, and a window is a single sample.
 */
#include "turning/coordination_analysis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "metrics/analysis_stages.h"
#include "numeric/peaks.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "turning/wrist_or_hand.h"

namespace qumo {
namespace {

// The eight signals: name and metric code.
struct CoordinationSignal {
  const char* name;
  int code;
};
// The position in this table is the `index` that Window and WholeSignal branch on: 0 to 2 are
// gyroscope axes, 3 their sum of squares, 4 to 6 running sums, 7 the orientation angle. Reordering
// the rows would put names and codes on the wrong signals.
const CoordinationSignal kSignals[] = {
    {"Gyroscope X", 87}, {"Gyroscope Y", 88}, {"Gyroscope Z", 89}, {"Gyroscope Magnitude", 90},
    {"Angle X", 91},     {"Angle Y", 92},     {"Angle Z", 93},     {"Angle", 94},
};
// 360 / pi: twice the half-angle of a unit quaternion, in degrees.
constexpr double kQuaternionAngleDegrees = 360.0 / kPi;

// The last sample strictly before `epochDay` (sample 0 when none is), by
// bisection, so the order of the steps does not matter.
arma::uword SampleBefore(const arma::vec& epochDays, double epochDay) {
  arma::uword k = FindElementOrBefore(epochDays, epochDay);
  // The loop only moves back, so a sample exactly at `epochDay` is passed over: with samples at
  // 10, 20 and 30, a step at 20 gives index 0.
  while (k > 0 && epochDays(k) >= epochDay) {
    --k;
  }
  return k;
}

// Window j of signal `index` around step sample k (W samples).
arma::rowvec Window(int index, const arma::mat& wholeSignal, const arma::mat& orientation, arma::uword k,
                    arma::uword before, arma::uword after) {
  if (index == 7) {
    // The step's orientation with its scalar part negated: the product's
    // scalar part is then minus the cosine of half the angle between them.
    arma::vec reference = orientation.row(k).t();
    reference(0) = -reference(0);
    const arma::mat relative = RotateQuaternions(orientation.rows(k - before, k + after), reference);
    arma::rowvec angle(relative.n_rows);
    for (arma::uword p = 0; p < relative.n_rows; ++p) {
      // The absolute value treats q and -q as the same rotation, which keeps the angle between 0
      // and 180 degrees. The cap at 1 stops a rounding excess from making acos return NaN. A
      // scalar part of 0.7071 gives pi / 4, hence 90 degrees.
      angle(p) = std::acos(std::min(std::abs(relative(p, 0)), 1.0)) * kQuaternionAngleDegrees;
    }
    // The step sample is compared with itself, and acos near 1 magnifies rounding, so its angle is
    // set to exactly zero.
    angle(before) = 0.0;
    return angle;
  }
  arma::rowvec window = wholeSignal.col(0).subvec(k - before, k + after).t();
  // The running sums start at the beginning of the segment; subtracting the value at the step
  // makes each window a change relative to its own step, free of what was summed earlier.
  if (index >= 4) {
    window -= wholeSignal(k, 0);
  }
  return window;
}

// The whole-segment signal of index 0 to 6 (index 7 has none).
arma::vec WholeSignal(int index, const arma::mat& gyroscope) {
  if (index < 3) {
    return gyroscope.col(index);
  }
  if (index == 3) {
    return arma::sum(arma::square(gyroscope), 1);
  }
  if (index < 7) {
    return arma::cumsum(gyroscope.col(index - 4));
  }
  return arma::vec();
}

}  // namespace

void CoordinationAnalysisSettings::Validate() const {
  const SettingsCheck check("qumo::CoordinationAnalysisSettings::Validate()");
  check.Positive("sampleRate", sampleRate);
  check.NotNegative("secondsBeforeStep", secondsBeforeStep);
  check.NotNegative("secondsAfterStep", secondsAfterStep);
}

CoordinationAnalysisSamples CoordinationAnalysisSamples::Of(const CoordinationAnalysisSettings& settings,
                                                            double sampleRate) {
  CoordinationAnalysisSamples samples;
  // Written as a negation so that NaN is caught along with zero, negative and infinite rates.
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) {
    return samples;
  }
  const SettingsCheck check("qumo::CoordinationAnalysisSamples::Of()");
  // Truncation drops a part sample: 0.75 s is 96 samples at 128 Hz, but 37 rather than 37.5 at 50
  // Hz.
  samples.beforeStep = static_cast<arma::uword>(
      check.Samples("secondsBeforeStep", settings.secondsBeforeStep, sampleRate, SampleRounding::Truncate));
  samples.afterStep = static_cast<arma::uword>(
      check.Samples("secondsAfterStep", settings.secondsAfterStep, sampleRate, SampleRounding::Truncate));
  return samples;
}

CoordinationAnalysis::CoordinationAnalysis(monitors::MonitorSet& monitorSet, CoordinationAnalysisSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  settings.Validate();
  analysisLocation = FirstWristOrHand(monitorSet).value_or(monitors::Unknown);
}

void CoordinationAnalysis::CheckRequirements() {
  monitorSet.CheckRequirements({monitors::Requirement::At(analysisLocation)
                                    .Inertial()
                                    .WithOrientation()
                                    .WithRadio()
                                    .ExactRate(settings.sampleRate)});
}

void CoordinationAnalysis::Analyze() {
  static const std::string kFunctionName = "qumo::CoordinationAnalysis::Analyze()";
  AnalysisStages stages(*this, kFunctionName, "", StageFailures::MessagesOnly);
  const auto convert = [&] { samples = CoordinationAnalysisSamples::Of(settings, monitorSet.sampleRate); };
  stages.Run(settings, convert, [&] {
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    stages.Stage("Segments", [&] { CalculateSegments(); });
    stages.Stage("Writing", [&] {
      WriteMetricsToDetails("/Metrics/Coordination/" + monitors::GetLocationString(analysisLocation) + "/", false);
    });
  });
}

void CoordinationAnalysis::CalculateSegments() {
  static const std::string kFunctionName = "qumo::CoordinationAnalysis::CalculateSegments()";
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.sampleRate;
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const arma::mat gyroscope = monitorSet.GetSensorData(analysisLocation, monitors::Gyroscope);
  const arma::mat orientation = monitorSet.GetSensorData(analysisLocation, monitors::Orientation);
  // Cleared before the early returns below, so a run without usable strides leaves no metrics of
  // an earlier location behind.
  metrics.clear();
  if (n == 0 || stepEpochDays.n_rows == 0) {
    return;
  }

  const arma::uword before = samples.beforeStep;
  const arma::uword after = samples.afterStep;
  const DetailsGroup root(detailsFile, detailsPath);
  root.Write("timeOffset",
             arma::vec(arma::regspace<arma::vec>(-static_cast<double>(before), static_cast<double>(after)) / fs));

  // Step samples, and the strides whose every window lies inside the segment.
  const arma::uword columns = stepEpochDays.n_cols;
  arma::umat stepSamples(stepEpochDays.n_rows, columns, arma::fill::zeros);
  std::vector<arma::uword> validRows;
  for (arma::uword r = 0; r < stepEpochDays.n_rows; ++r) {
    bool valid = true;
    for (arma::uword c = 0; c < columns; ++c) {
      const double step = stepEpochDays(r, c);
      if (c > 0) {
        // Tested before the finite check, so strides that would be dropped are held to the order
        // too. Equal days pass, and so does a NaN, because its comparison is false.
        AssertCondition(!(step < stepEpochDays(r, c - 1)), kFunctionName, nullptr, detailsFile, INVALID_OBJECT);
      }
      if (!std::isfinite(step)) {
        valid = false;
        continue;
      }
      const arma::uword k = SampleBefore(epochDays, step);
      stepSamples(r, c) = k;
      // `k >= before` also keeps the unsigned `k - before` in Window from wrapping. With 96
      // samples on each side, k must lie from 96 to n - 97.
      valid = valid && k >= before && k + after < n;
    }
    if (valid) {
      validRows.push_back(r);
    }
  }
  if (validRows.empty()) {
    return;
  }
  // Metric rows go in time order (the metric writers need increasing times),
  // whatever the order of the strides given.
  std::stable_sort(validRows.begin(), validRows.end(),
                   [&](arma::uword a, arma::uword b) { return columns > 0 && stepSamples(a, 0) < stepSamples(b, 0); });
  // Without columns the inner loop never runs and every row stays valid, so such a matrix gets
  // past the empty check and is refused here. The sort above guards its own column access for the
  // same reason.
  AssertCondition(columns > 0, kFunctionName, nullptr, detailsFile, INVALID_OBJECT);

  const arma::uword V = validRows.size();
  const arma::uword W = before + after + 1;
  for (int index = 0; index < 8; ++index) {
    const CoordinationSignal& signal = kSignals[index];
    const arma::mat wholeSignal = WholeSignal(index, gyroscope);
    Metric metric(Metric::Code(signal.code), Metric::Location(0));
    metric.values.set_size(V, columns);
    metric.validityFlags.zeros(V, columns);
    metric.epochDays.set_size(V, columns);
    metric.times.set_size(V, columns);
    const DetailsGroup curves = root.Child(monitors::GetLocationString(analysisLocation) + "/" + signal.name);
    for (arma::uword c = 0; c < columns; ++c) {
      arma::mat segments(V, W);
      for (arma::uword j = 0; j < V; ++j) {
        const arma::uword k = stepSamples(validRows[j], c);
        metric.epochDays(j, c) = epochDays(k);
        metric.times(j, c) = static_cast<double>(k) / fs;
        segments.row(j) = Window(index, wholeSignal, orientation, k, before, after);
      }
      const arma::rowvec average = arma::mean(segments, 0);
      const double grandAverage = arma::mean(average);
      // `total` is each window's mean squared distance from the one grand average, `residual` its
      // distance from the average curve, sample by sample.
      const arma::vec total = arma::mean(arma::square(segments - grandAverage), 1);
      const arma::vec residual = arma::mean(arma::square(segments.each_row() - average), 1);
      // Dividing by the mean total of all windows, not by the window's own, makes the mean of the
      // column the overall percentage explained; a single row can exceed 100 or be negative.
      // Windows {0, 2} and {0, 4} have the average {0, 3}, totals 1.25 and 4.25 and residuals 0.5
      // each, so they score about 27 and 136, with mean 82.
      const arma::vec explained = 100.0 * (total - residual) / arma::mean(total);
      metric.values.col(c) = explained;
      for (arma::uword j = 0; j < V; ++j) {
        metric.validityFlags(j, c) = std::isfinite(explained(j)) ? 0 : 1;
      }
      // Curves are written for one or two step columns; with more, only the metrics are kept.
      if (columns == 2) {
        const DetailsGroup side = curves.Child(c == 0 ? "Left" : "Right");
        side.Write("values", segments);
        side.Write("average", arma::vec(average.t()));
        side.Attribute("grandAverage", grandAverage);
        side.Attribute("varianceExplained", arma::mean(explained));
      } else if (columns == 1) {
        curves.Child("Midline").Write("values", segments);
      }
    }
    metrics.push_back(metric);
  }
}

}  // namespace qumo
