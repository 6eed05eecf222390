#include "balance/anticipatory_postural_adjustment.h"

#include <string>
#include <utility>

#include "foundation/message.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {}  // namespace

void AnticipatoryPosturalAdjustmentSettings::Validate() const {
  static const std::string kFunctionName = "qumo::AnticipatoryPosturalAdjustmentSettings::Validate()";
  const auto require = [](bool condition, const std::string& name) {
    if (!condition) {
      Raise(kFunctionName, INVALID_ARGUMENT, "The postural adjustment setting " + name + " is out of range.");
    }
  };
  require(swingThresholdShare > 0.0 && swingThresholdShare < 1.0, "swingThresholdShare");
  require(swingThresholdCeiling < 0.0, "swingThresholdCeiling");
  require(footRestRate >= 0.0, "footRestRate");
  require(candidateThresholdShare > 0.0 && candidateThresholdShare < 1.0, "candidateThresholdShare");
  require(candidateEdgeLevel >= 0.0, "candidateEdgeLevel");
  require(shortestCandidate >= 0.0, "shortestCandidate");
  require(longestCandidate > shortestCandidate, "longestCandidate");
  require(mostCandidates >= 1, "mostCandidates");
  require(onsetMargin >= 0.0, "onsetMargin");
  require(largestLateralPeak > 0.0, "largestLateralPeak");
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
  stages.Run([&] {
    candidates.clear();
    apa.reset();
    apaMetrics.clear();
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    stages.Stage("Signals", [&] { PrepareSignals(); });
    stages.Stage("First Steps", [&] { FindFirstSteps(); });
    const StepSegment leading = leftFootLeads ? leftFirstStep : rightFirstStep;
    stages.Stage("Adjustment", [&] { DetectAdjustment(leading); });
    stages.Stage("Metrics", [&] { WriteMetrics(leading); });
  });
}

}  // namespace qumo
