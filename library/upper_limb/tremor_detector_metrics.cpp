// The tremor metrics, codes 43 to 50: one row per window.
#include <armadillo>
#include <functional>
#include <limits>

#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "upper_limb/tremor_detector.h"

namespace qumo {

// Needs the results of FindTremor for the current windows: the amplitudes, frequency and flags are
// read by window index up to the length of `times`.
void TremorDetector::CollectMetrics() {
  const ScopedLog log("qumo::TremorDetector::CollectMetrics()");
  metrics.clear();
  const arma::uword W = times.n_elem;
  Metric working(Metric::Code(0), Metric::Location(0));
  working.epochDays = epochDays;
  working.times = times;
  working.values.set_size(W, 1);
  working.validityFlags.set_size(W, 1);

  const auto tremor = [&](arma::uword i) { return static_cast<bool>(tremorDetected.at(i)); };
  const auto indicator = [](bool set) { return set ? 100.0 : 0.0; };
  // Amplitudes and frequency count only in tremor windows; indicators in all.
  struct Row {
    int code;
    std::function<double(arma::uword)> value;
    bool onlyInTremor;
  };
  // Position amplitude goes from metres to centimetres, so 0.012 m becomes 1.2. Codes 49 and 50
  // split the tremor windows by action, so in each window they add up to code 46.
  const Row rows[] = {
      {43, [&](arma::uword i) { return positionAmplitude.at(i) * 100.0; }, true},
      {44, [&](arma::uword i) { return rotationAmplitude.at(i) * kDegreesPerRadian; }, true},
      {45, [&](arma::uword i) { return tremorFrequency.at(i); }, true},
      {46, [&](arma::uword i) { return indicator(tremor(i)); }, false},
      {47, [&](arma::uword i) { return indicator(gaitDetected.at(i)); }, false},
      {48, [&](arma::uword i) { return indicator(actionDetected.at(i)); }, false},
      {49, [&](arma::uword i) { return indicator(tremor(i) && actionDetected.at(i)); }, false},
      {50, [&](arma::uword i) { return indicator(tremor(i) && !actionDetected.at(i)); }, false},
  };
  for (const Row& row : rows) {
    working.SetCode(Metric::Code(row.code));
    for (arma::uword i = 0; i < W; ++i) {
      working.values(i, 0) = row.value(i);
      // In a window without tremor, code 43 gets flag 1 beside its NaN, while code 46 gets the
      // value 0 with flag 0, as a real result.
      working.validityFlags(i, 0) = row.onlyInTremor && !tremor(i) ? 1 : 0;
    }
    // Pushes a copy, so one working metric with shared times can be refilled for the next code.
    metrics.push_back(working);
  }
  for (Metric& metric : metrics) {
    metric.SetLocation(tremorLocation);
  }
}

}  // namespace qumo
