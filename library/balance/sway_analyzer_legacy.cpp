// The legacy sway metrics 144 to 176: the classic accelerometer analysis of
// the whole recording minus the trial's delays, stamped with the middle of
// the current segment.
#include <limits>
#include <string>

#include "balance/sway_analysis.h"
#include "balance/sway_analyzer.h"
#include "balance/sway_metric_values.h"
#include "foundation/log.h"
#include "hdf/details_group.h"
#include "hdf/hdf_datasets.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// The value at index i is stored under code 144 + i, so index 5 becomes code 149. The order in
// which LegacyValues returns its elements therefore fixes their meaning, and inserting one in the
// middle would relabel those after it.
constexpr std::int32_t kFirstLegacyCode = 144;

}  // namespace

// Goes back to the input file instead of using the sway angles, and the undisturbed flags are not
// passed on, so disturbed samples are not excluded here. For a location off the trunk it returns
// before writing or appending anything.
void SwayAnalyzer::CalculateLegacyMetrics() {
  if (location != monitors::LumbarSpine && location != monitors::Sternum) {
    QUMO_LOG_INFO << "Not calculating legacy metrics because sensor location is not the lumbar spine or sternum";
    return;
  }
  sway::analysisResults results;
  sway::AnalyzeSwayFile(monitorSet.inputFile, outputFile, results, true, monitorSet.startDelay, monitorSet.endDelay,
                        location);
  const std::string locationName = monitors::GetLocationString(location);
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const DetailsGroup legacy(detailsFile, "/Algorithms/Sway/Legacy/" + locationName);
  legacy.Attribute("sampleRate", monitorSet.effectiveSampleRate);
  legacy.Write("epochDays", epochDays);
  legacy.Write("stabilogramAngle", results.stabilogramAngle);
  legacy.Write("stabilogramAcceleration", results.stabilogramAcceleration);
  hdf::WriteH5DataSet(outputFile, "/Data/" + locationName + "/Stabilogram", results.stabilogramAngle);
  hdf::WriteH5DataSet(outputFile, "/Data/" + locationName + "/StabilogramAcc", results.stabilogramAcceleration);

  Metric metric(Metric::Code(0), Metric::Location(0));
  metric.SetLocation(location);
  metric.times = arma::mat(1, 1, arma::fill::value(monitorSet.GetDuration() / 2.0));
  // An empty vector has no front or back, so the midpoint becomes NaN in that case.
  metric.epochDays = arma::mat(1, 1,
                               arma::fill::value(epochDays.is_empty() ? std::numeric_limits<double>::quiet_NaN()
                                                                      : (epochDays.front() + epochDays.back()) / 2.0));
  const arma::vec values = sway::LegacyValues(results);
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    // One Metric object serves the whole loop: location and times stay as set above, while code
    // and values are overwritten before each copy is appended.
    metric.SetCode(Metric::Code(kFirstLegacyCode + static_cast<std::int32_t>(i)));
    SetSwayMetricValues(metric, arma::vec{values(i)});
    metrics.push_back(metric);
  }
}

}  // namespace qumo
