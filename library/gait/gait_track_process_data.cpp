// The driver of the foot gait pipeline: the 25 stages in their fixed order,
// each timed under its label, with the run's start and completion marked in
// the details file. Every failure leaves it as a qumo::Message, so that its
// callers (the test classes, the gait bout detector) handle one kind of
// failure and every failure is recorded in the run's files.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gait/gait_track.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

namespace {

using StageFunction = void (GaitTrack::*)();

// The stages with the labels under which their times are kept; five labels
// differ from the operations' names.
const std::vector<std::pair<std::string, StageFunction>>& Stages() {
  static const std::vector<std::pair<std::string, StageFunction>> stages = {
      {"ValidateData", &GaitTrack::ValidateData},
      {"Upsample", &GaitTrack::Upsample},
      {"DetectInitialSteps", &GaitTrack::DetectInitialSteps},
      {"DetectTemplateSteps", &GaitTrack::DetectTemplateSteps},
      {"FindStancePeriods", &GaitTrack::FindStancePeriods},
      {"FindStepPairs", &GaitTrack::FindStrides},
      {"TrackOrientation", &GaitTrack::TrackOrientation},
      {"EstimateEarthAccelerations", &GaitTrack::EstimateEarthAccelerations},
      {"EstimateInitialVelocities", &GaitTrack::EstimateInitialVelocities},
      {"EstimateFinalVelocities", &GaitTrack::EstimateFinalVelocities},
      {"EstimateWalkingSegmentLengths", &GaitTrack::EstimateWalkingSegmentLengths},
      {"CorrectForBackwardSensors", &GaitTrack::CorrectForBackwardSensors},
      {"CalculateStepTrajectories", &GaitTrack::CalculateStepTrajectories},
      {"DetectToeOff", &GaitTrack::DetectToeOff},
      {"DetectInitialContact", &GaitTrack::DetectInitialContact},
      {"DetectMidswing", &GaitTrack::DetectMidswing},
      {"ValidateStepPairs", &GaitTrack::ValidateStrides},
      {"LinkStepPairs", &GaitTrack::LinkStrides},
      {"ValidateGaitCycleIntervals", &GaitTrack::ValidateGaitCycleIntervals},
      {"FindTurns", &GaitTrack::FindTurns},
      {"CheckForExcessiveTurns", &GaitTrack::CheckForExcessiveTurning},
      {"WriteStepPairs", &GaitTrack::WriteStrides},
      {"CalculateMetrics", &GaitTrack::CalculateMetrics},
      {"StoreEventsAndIntervals", &GaitTrack::StoreEventsAndIntervals},
      {"WriteHaldenOutput", &GaitTrack::WriteHaldenOutput},
  };
  return stages;
}

// Everything a run fills, back to the state after construction, so that a
// second run on the same analyser repeats the first instead of adding to it.
// The lumbar turns and the settings stay.
void ClearResults(GaitTrack& track) {
  track.metrics.clear();
  for (Foot& foot : track.feet) {
    const monitors::Location footLocation = foot.location;
    foot = Foot();
    foot.location = footLocation;
  }
  track.sampleRate = std::numeric_limits<double>::quiet_NaN();
  track.epochDays.reset();
  track.footTurns.clear();
  track.strides.clear();
  track.validityCriteria.clear();
  for (auto& [identifier, event] : track.events) {
    event.startTimes.reset();
    event.durations.reset();
  }
}

}  // namespace

void GaitTrack::ProcessData() {
  AnalysisStages stages(*this, "qumo::gt::GaitTrack::ProcessData()", "gaitTrack", StageFailures::EveryFailureAsMessage,
                        true);
  ClearResults(*this);
  // The stages count at the rate Upsample gives the time base.
  const auto convert = [&] {
    derived = GaitTrackDerived::Of(settings,
                                   UpsamplingFactor(targetSampleRate, monitorSet.sampleRate) * monitorSet.sampleRate);
  };
  stages.Run(settings, convert, [&] {
    for (const auto& [label, stage] : Stages()) {
      stages.Stage(label, [this, stage = stage] { (this->*stage)(); });
    }
    if (detailsFile) {
      WriteMetrics(detailsFile, metrics, "/Metrics/Gait", false);
    }
  });
}

}  // namespace qumo::gt
