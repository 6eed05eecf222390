/*
 * Runs the range-of-motion analysis from construction to output and holds the helpers that its
 * calculations share. The constructor checks the settings, converts the peak tolerance to samples
 * and declares the sensor requirements. Analyze() then turns the stride pairs into
 * stridePairIndices, has the calculations collect their results in metrics, and writes them at the
 * end. The two segment readers check those indices against the length of the data before handing
 * out a view, so a caller can index by stride without bounds checks of its own.
 */
#include "ankle_gait/gait_range_of_motion.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

// Metric locations of the joints, in the order they are calculated.
constexpr int kFirstJointLocation = 29;
// Each location from the first to this one needs an entry in both joint tables of
// CalculateJointMetrics(), which raises an error for an unmapped one.
constexpr int kLastJointLocation = 36;

}  // namespace

void GaitRangeOfMotionSettings::Validate() const {
  const SettingsCheck check("qumo::GaitRangeOfMotionSettings::Validate()");
  // A zero rate or cut-off is refused, whereas a peakMismatch of zero is accepted and makes any
  // difference between the two maxima count.
  check.Positive("sampleRate", sampleRate);
  check.Within("gravityXWarningLimit", gravityXWarningLimit, -1.0, 1.0);
  check.Positive("headingTrendCutoff", headingTrendCutoff);
  check.Positive("armGyroscopeCutoff", armGyroscopeCutoff);
  check.NotNegative("peakMismatch", peakMismatch);
}

GaitRangeOfMotionSamples GaitRangeOfMotionSamples::Of(const GaitRangeOfMotionSettings& settings, double sampleRate) {
  GaitRangeOfMotionSamples samples;
  // The result stays fractional: 0.1 s at 128 Hz gives 12.8 samples, so maxima 12 samples apart
  // pass and maxima 13 apart are logged.
  samples.peakMismatch = SamplesOf(settings.peakMismatch, sampleRate, SampleRounding::None);
  return samples;
}

GaitRangeOfMotion::GaitRangeOfMotion(monitors::MonitorSet& monitorSet, GaitRangeOfMotionSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  const ScopedLog log("qumo::GaitRangeOfMotion::GaitRangeOfMotion(monitors::MonitorSet &monitorSet)");
  // Validation comes first so that nothing is derived from a setting out of range. The parameter
  // has been moved from by now; `settings` here is the member.
  settings.Validate();
  samples_ = GaitRangeOfMotionSamples::Of(settings, monitorSet.effectiveSampleRate);
  detailsPrefix = "/Algorithms/Gait Range Of Motion";
  CheckRequirements();
}

GaitRangeOfMotion::~GaitRangeOfMotion() = default;

void GaitRangeOfMotion::CheckRequirements() {
  const ScopedLog log("qumo::GaitRangeOfMotion::CheckRequirements()");
  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location location :
       {monitors::LeftWrist, monitors::RightWrist, monitors::LumbarSpine, monitors::Sternum, monitors::Forehead}) {
    // Each location is optional, so a calculation has to find out for itself which sensors are
    // present, as CalculateArmMetrics() does for the wrists.
    requirements.push_back(
        monitors::Requirement::At(location).Optional().Inertial().WithOrientation().WithRadio().ExactRate(
            settings.sampleRate));
  }
  monitorSet.CheckRequirements(requirements);
}

void GaitRangeOfMotion::Analyze() {
  AnalysisStages stages(*this, "qumo::GaitRangeOfMotion::Analyze()", "", StageFailures::MessagesOnly);
  stages.Run([&] {
    // This return comes before the clear below, so the metrics of an earlier run stay in place
    // when there is nothing to analyse.
    if (monitorSet.GetNoSamples() == 0 || validStridePairEpochDays.n_rows == 0) {
      return;
    }
    metrics.clear();
    // Has to run before the calculations, because they cut the signals with the indices it fills
    // in.
    stages.Stage("Step Indices", [&] { FindStepIndices(); });
    stages.Stage("Trunk", [&] {
      for (const monitors::Location trunk : {monitors::LumbarSpine, monitors::Sternum, monitors::Forehead}) {
        CalculateTrunkMetrics(trunk, monitors::Left);
      }
    });
    stages.Stage("Arm Swing", [&] { CalculateArmMetrics(); });
    stages.Stage("Joints", [&] {
      for (int joint = kFirstJointLocation; joint <= kLastJointLocation; ++joint) {
        CalculateJointMetrics(Metric::Location(joint));
      }
    });
    // Both output stages follow the last calculation, since WriteMetrics() writes just what
    // `metrics` holds at that moment.
    stages.Stage("Details", [&] { WriteMetrics(); });
    stages.Stage("Output", [&] { WriteHaldenOutput(); });
  });
}

void GaitRangeOfMotion::WriteMetrics() {
  static const std::string kFunctionName = "qumo::GaitRangeOfMotion::WriteMetrics()";
  const ScopedLog log(kFunctionName);
  if (!detailsFile) {
    QUMO_LOG_WARNING << kFunctionName << " called with no details file. Returning without writing anything.";
    return;
  }
  for (const Metric& metric : metrics) {
    metric.WriteValues(detailsFile, "/Metrics/Gait Range Of Motion/" + metric.GetLocationString() + "/");
  }
}

void GaitRangeOfMotion::AppendMetric(const Metric& shape, int code, const arma::mat& values) {
  Metric metric = shape;
  metric.SetCode(Metric::Code(code));
  metric.values = values;
  // The positions found in `values` are applied to the flags as linear indices, so both matrices
  // must have the same size. With 3 strides and 2 sides, a NaN in row 1 of column 1 is element 4
  // in both. Flags already set in `shape` are kept.
  metric.validityFlags.elem(arma::find_nonfinite(values)).fill(1);
  metrics.push_back(metric);
}

arma::mat GaitRangeOfMotion::VerticalInSensorFrame(const arma::subview<double>& orientation) {
  // Block by block: a day-long signal would otherwise need three more
  // full-length copies (the conjugates, the repeated vertical, the result's
  // twin), and fresh memory is what a long recording's analysis pays most for.
  constexpr arma::uword kBlockRows = 4096;
  const arma::vec vertical{0.0, 0.0, 1.0};
  arma::mat g(orientation.n_rows, 3);
  for (arma::uword first = 0; first < orientation.n_rows; first += kBlockRows) {
    // The last row is inclusive and the final block may be short: 10000 rows give 0 to 4095, 4096
    // to 8191 and 8192 to 9999.
    const arma::uword last = std::min(first + kBlockRows, orientation.n_rows) - 1;
    arma::mat conjugate = orientation.rows(first, last);
    // Negating the vector part inverts a unit quaternion, which turns sensor-to-earth into the
    // earth-to-sensor rotation that the vertical needs.
    conjugate.cols(1, 3) *= -1.0;
    g.rows(first, last) = RotateVectors(vertical, conjugate);
  }
  return g;
}

const arma::subview<double> GaitRangeOfMotion::ReadSegmentSignal(monitors::Location location,
                                                                 monitors::SensorType sensorType, arma::uword columns,
                                                                 const std::string& functionName) {
  const arma::subview<double> signal = monitorSet.ViewSensorData(location, sensorType);
  AssertCondition(signal.n_rows == monitorSet.GetNoSamples() && signal.n_cols == columns, functionName, outputFile,
                  detailsFile, INVALID_OBJECT);
  // Protects callers that go on to cut rows out of the view by stride index.
  AssertStridesWithin(signal.n_rows, functionName);
  return signal;
}

const arma::subview_col<double> GaitRangeOfMotion::ReadSegmentEpochDays(const std::string& functionName) {
  const arma::subview_col<double> ed = monitorSet.ViewEpochDays();
  AssertCondition(!ed.is_empty(), functionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertStridesWithin(ed.n_elem, functionName);
  return ed;
}

// Keeps the order of `samples`, repeats included. Each index must lie inside `epochDays`, which
// ReadSegmentEpochDays() has asserted for stride indices.
arma::vec GaitRangeOfMotion::EpochDaysAt(const arma::subview_col<double>& epochDays, const arma::uvec& samples) {
  arma::vec at(samples.n_elem);
  for (arma::uword i = 0; i < samples.n_elem; ++i) {
    at(i) = epochDays(samples(i));
  }
  return at;
}

void GaitRangeOfMotion::AssertStridesWithin(arma::uword samples, const std::string& functionName) {
  // The order of the tests matters: the column count guards the access to columns 2 and 3, and the
  // empty test guards max(), which has no result without elements. No stride pairs at all
  // therefore counts as valid.
  const bool valid = stridePairIndices.n_cols == 4 &&
                     (stridePairIndices.is_empty() || (stridePairIndices.max() < samples &&
                                                       arma::all(stridePairIndices.col(2) > stridePairIndices.col(0)) &&
                                                       arma::all(stridePairIndices.col(3) > stridePairIndices.col(1))));
  AssertCondition(valid, functionName, outputFile, detailsFile, INVALID_OBJECT);
}

}  // namespace qumo
