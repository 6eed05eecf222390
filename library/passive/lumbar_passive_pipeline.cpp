// The passive lumbar analyser's whole run: every stage in order, the daily
// outcomes per recording and per day, and the metrics written.
#include <string>

#include "metrics/analysis_stages.h"
#include "metrics/metric_details_prefix.h"
#include "passive/lumbar_passive.h"

namespace qumo {

void LumbarPassive::Analyze(GaitSequenceAlgorithm gsd, CadenceAlgorithm icd, StrideLengthModel sl,
                            TurnDetectionAlgorithm td, LRClassifierAxis ax) {
  metrics.clear();
  gaitSequences.clear();
  turns.clear();
  AnalysisStages stages(*this,
                        "void qumo::LumbarPassive::Analyze(GaitSequenceAlgorithm gsd, CadenceAlgorithm icd, "
                        "StrideLengthModel sl, TurnDetectionAlgorithm td, LRClassifierAxis ax)",
                        "", StageFailures::MessagesOnly);
  stages.Run(settings_, [&] {
    stages.Stage("gait sequences", [&] { DetectGaitSequences(gsd); });
    stages.Stage("initial contacts", [&] { DetectInitialContacts(); });
    stages.Stage("cadence", [&] { EstimateCadence(icd); });
    stages.Stage("stride length", [&] { EstimateStrideLength(sl); });
    stages.Stage("left and right steps", [&] { ClassifyLR(ax); });
    stages.Stage("turns", [&] { DetectTurns(td); });
    stages.Stage("daily mobility outcomes", [&] {
      CalculateDMOs(Metric::AggregationPeriod(0));
      CalculateDMOs(Metric::AggregationPeriod(1));
    });
    stages.Stage("metrics", [&] { WriteOutcomes(); });
  });
}

void LumbarPassive::WriteOutcomes() {
  // The same metric per recording and per day would share one details group.
  for (const Metric& metric : metrics) {
    const bool daily = static_cast<int>(metric.aggregationPeriod) == 1;
    metric.WriteValues(detailsFile, MetricDetailsPrefix(metric) + (daily ? "Daily/" : "Recording/"));
  }
  WriteHaldenOutput();
}

}  // namespace qumo
