// The general movement metrics, codes 69 to 86: one row per spectrogram segment.
#include <cmath>

#include "foundation/log.h"
#include "foundation/scoped_log.h"
#include "metrics/metric.h"
#include "upper_limb/general_analyzer.h"

namespace qumo {

namespace {

// 100 where `condition` holds for the segment, else 0 (also for NaN inputs,
// which fail every comparison).
template <typename Condition>
arma::vec Indicator(arma::uword n, Condition condition) {
  arma::vec indicator(n);
  for (arma::uword w = 0; w < n; ++w) indicator[w] = condition(w) ? 100.0 : 0.0;
  return indicator;
}

}  // namespace

// Prepares the one object that is reused for all the codes of a run. Code 0 only holds the place
// until AppendSegmentMetric sets the real one, and the values and flags are sized here but not
// filled. The row count comes from `spectrogramTimes`, so WriteSpectrograms has to run first.
Metric GeneralAnalyzer::SegmentMetric() const {
  Metric working(Metric::Code(0), Metric::Location(0));
  working.SetLocation(location);
  working.epochDays = spectrogramEpochDays;
  working.times = spectrogramTimes;
  working.values.set_size(spectrogramTimes.n_elem, 1);
  working.validityFlags.set_size(spectrogramTimes.n_elem, 1);
  return working;
}

// Overwrites the code, every value and every flag of `working`, so nothing of the previous feature
// remains. `values` needs one element per segment: Armadillo's at() does not check its index.
void GeneralAnalyzer::AppendSegmentMetric(Metric& working, int code, const arma::vec& values) {
  working.SetCode(Metric::Code(code));
  for (arma::uword w = 0; w < working.values.n_rows; ++w) {
    // A zero total power or a zero density at a ratio's denominator gives NaN
    // or infinity, which must not reach the output file as a valid value.
    working.values(w, 0) = values.at(w);
    // 0 marks a usable value and 1 an unusable one. A segment with total power 0 has the portion 0
    // / 0 = NaN, which stays NaN after the scaling by 100 and gets flag 1.
    working.validityFlags(w, 0) = std::isfinite(values.at(w)) ? 0 : 1;
  }
  metrics.push_back(working);
}

void GeneralAnalyzer::CalculateMetrics() {
  const ScopedLog log("qumo::GeneralAnalyzer::CalculateMetrics()");
  metrics.clear();
  Metric working = SegmentMetric();
  const arma::uword nW = spectrogramTimes.n_elem;
  // The portion is compared as a fraction from 0 to 1, before the scaling to percent for code 73.
  // Both limits are strict. Where the portion is NaN, code 73 is flagged invalid while code 74 is
  // a valid 0.
  const arma::vec rotationActivity = Indicator(nW, [&](arma::uword w) {
    return rotationRatePowerPortionMidRange.at(w) > settings.rotationActivityPortion &&
           rotationRateRMSMidRange.at(w) > settings.rotationActivityRMS;
  });
  // A peak exactly on either limit counts as inactive, unlike FrequencyBand::Contains, which
  // includes both ends.
  const arma::vec positionActivity = Indicator(nW, [&](arma::uword w) {
    return positionPeakFrequency.at(w) > settings.positionActivity.low &&
           positionPeakFrequency.at(w) < settings.positionActivity.high;
  });
  AppendSegmentMetric(working, 69, rotationRateRMS);
  AppendSegmentMetric(working, 70, rotationRateRMSLowRange);
  // Metrics are stored in the order of these calls, 72 before 71 and later 81 before 80, so a
  // position in `metrics` cannot be derived from the code.
  AppendSegmentMetric(working, 72, 100.0 * rotationRatePowerPortionLowRange);
  AppendSegmentMetric(working, 71, rotationRateRMSMidRange);
  AppendSegmentMetric(working, 73, 100.0 * rotationRatePowerPortionMidRange);
  AppendSegmentMetric(working, 74, rotationActivity);
  AppendSegmentMetric(working, 75, rotationRatePeakFrequency);
  AppendSegmentMetric(working, 76, rotationRatePeakToSubharmonicRatio);
  AppendSegmentMetric(working, 77, rotationRatePeakToAverageRatio);
  AppendSegmentMetric(working, 78, positionRMS);
  AppendSegmentMetric(working, 79, positionRMSLowRange);
  AppendSegmentMetric(working, 81, 100.0 * positionPowerPortionLowRange);
  AppendSegmentMetric(working, 80, positionRMSMidRange);
  AppendSegmentMetric(working, 82, 100.0 * positionPowerPortionMidRange);
  AppendSegmentMetric(working, 83, positionActivity);
  AppendSegmentMetric(working, 84, positionPeakFrequency);
  AppendSegmentMetric(working, 85, positionPeakToSubharmonicRatio);
  AppendSegmentMetric(working, 86, positionPeakToAverageRatio);
}

void GeneralAnalyzer::ReportSixFeatures(int firstCode) {
  QUMO_LOG_INFO << "location = " << monitors::GetLocationString(location);
  metrics.clear();
  Metric working = SegmentMetric();
  // The order of this table fixes the codes: with firstCode 200, `positionRMS` at index 2 becomes
  // 202. Moving an entry changes the meaning of the codes.
  const arma::vec* const features[] = {&rotationRateRMS,     &rotationRateRMSLowRange, &positionRMS,
                                       &positionRMSLowRange, &positionPeakFrequency,   &positionPeakToAverageRatio};
  for (int k = 0; k < 6; ++k) {
    AppendSegmentMetric(working, firstCode + k, *features[k]);
  }
}

}  // namespace qumo
