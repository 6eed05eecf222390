/*
 * Runs the search for the trunk's shift before the first step as a fixed chain of stages: filter
 * the signals, find the first step of both feet, pick the adjustment out of the lumbar
 * acceleration, write the metrics. The stages hand their results on through the object's members,
 * so each relies on the earlier ones having run in the same call. Settings are validated once, at
 * construction, while the sensors are checked there and again in every run.
 */
#include "balance/anticipatory_postural_adjustment.h"

#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void AnticipatoryPosturalAdjustmentSettings::Validate() const {
  const SettingsCheck check("qumo::AnticipatoryPosturalAdjustmentSettings::Validate()");
  check.Inside("swingThresholdShare", swingThresholdShare, 0.0, 1.0);
  check.Below("swingThresholdCeiling", swingThresholdCeiling, 0.0);
  check.NotNegative("footRestRate", footRestRate);
  check.Inside("candidateThresholdShare", candidateThresholdShare, 0.0, 1.0);
  check.NotNegative("candidateEdgeLevel", candidateEdgeLevel);
  check.NotNegative("shortestCandidate", shortestCandidate);
  check.Ordered("shortestCandidate", shortestCandidate, "longestCandidate", longestCandidate);
  check.AtLeast("mostCandidates", mostCandidates, 1);
  check.NotNegative("onsetMargin", onsetMargin);
  check.Positive("largestLateralPeak", largestLateralPeak);
}

AnticipatoryPosturalAdjustment::AnticipatoryPosturalAdjustment(monitors::MonitorSet& monitorSet,
                                                               AnticipatoryPosturalAdjustmentSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  settings.Validate();
  detailsPrefix = "/Algorithms/APA";
  CheckRequirements();
}

void AnticipatoryPosturalAdjustment::CheckRequirements() {
  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location needed : {monitors::LumbarSpine, monitors::LeftFoot, monitors::RightFoot}) {
    requirements.push_back(monitors::Requirement::At(needed).Inertial().WithRadio().ExactRate(kDesignRate));
  }
  monitorSet.CheckRequirements(requirements);
}

void AnticipatoryPosturalAdjustment::SetFirstTurnStart(int firstTurnStartNew) { firstTurnStart = firstTurnStartNew; }

void AnticipatoryPosturalAdjustment::Analyze() {
  AnalysisStages stages(*this, kAnalyzeName, "", StageFailures::EveryFailureAsMessage);
  stages.Run(settings, [&] {
    // Old candidates and metrics go first, so a run that throws midway cannot pass them off as its
    // own. The signals and step segments keep their old values until their stages overwrite them.
    candidates.clear();
    apa.reset();
    apaMetrics.clear();
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    stages.Stage("Signals", [&] { PrepareSignals(); });
    stages.Stage("First Steps", [&] { FindFirstSteps(); });
    // Can be read only here: the First Steps stage sets leftFootLeads and both segments.
    const StepSegment leading = leftFootLeads ? leftFirstStep : rightFirstStep;
    stages.Stage("Adjustment", [&] { DetectAdjustment(leading); });
    stages.Stage("Metrics", [&] { WriteMetrics(leading); });
  });
}

}  // namespace qumo
