#include "application/analyze_saw.h"

#include <algorithm>
#include <armadillo>
#include <cstdint>

#include "application/kinematics_step.h"
#include "application/sway_window.h"
#include "application/test_frame.h"
#include "application/walk_stages.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// The quiet stance the trial begins with, and the part of it analysed.
constexpr double kQuietStance = 30.0;     // s
constexpr double kSwayWindowStart = 2.0;  // s from the first sample
constexpr double kSwayWindowEnd = 28.0;   // s from the first sample
// Durations come from epoch days, whose rounding near the present day is
// below a microsecond: a recording of exactly 30 s is neither short nor long.
constexpr double kStanceTolerance = 1.0e-6;  // s

void AnalyseQuietStance(monitors::MonitorSet& recording, const Application& test, const std::string& functionName) {
  const double duration = recording.GetDuration();
  if (duration < kQuietStance - kStanceTolerance) {
    Warn(functionName, test.h5Output, test.h5Details, INSUFFICIENT_RECORDING_DURATION,
         "SAW analysis requires that the recording begin with a quiet standing period of 30 seconds. However, the "
         "total duration of this recording was only " +
             NumberToString<double>("%3.1f", duration) + " seconds. Not performing the sway analysis.");
    return;
  }
  if (duration <= kQuietStance + kStanceTolerance) {
    return;
  }
  // The delays describe the window to the legacy measures, which read the
  // recording file themselves.
  const double first = recording.GetInitialEpochDay();
  recording.SetStartDelay(kSwayWindowStart);
  recording.SetEndDelay(duration - kSwayWindowEnd);
  AnalyseSwayWindow(recording, first + kSwayWindowStart / kSecondsPerDay, first + kSwayWindowEnd / kSecondsPerDay);
}

// The stance's sway would count as restlessness before the walk, which the
// postural adjustment refuses: after a whole stance the adjustment is
// searched from its end on, up to the first turn.
void AnalyseWalkStart(monitors::MonitorSet& recording, std::int32_t firstTurnStart) {
  if (recording.GetDuration() <= kQuietStance + kStanceTolerance) {
    AnalysePosturalAdjustment(recording, firstTurnStart);
    return;
  }
  const double first = recording.GetInitialEpochDay();
  InWindow(recording, first + kQuietStance / kSecondsPerDay, recording.GetLastEpochDay(),
           [&](std::uint32_t windowStart) {
             const std::int64_t shifted = static_cast<std::int64_t>(firstTurnStart) - windowStart;
             // A turn inside the stance leaves no walk start before it.
             AnalysePosturalAdjustment(
                 recording, firstTurnStart < 0 ? -1 : static_cast<std::int32_t>(std::max<std::int64_t>(shifted, 0)));
           });
}

}  // namespace

void AnalyzeSAW::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeSAW::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetBiasRemoval(true);
  recording.SetStillAtStart(true);

  frame.Stage([&] { AnalyseQuietStance(recording, *this, frame.FunctionName()); });

  arma::mat turnEpochDays;
  frame.Stage([&] { turnEpochDays = HeadingRateTurns(recording); });
  if (recording.IncludesMonitorLocation(monitors::LumbarSpine)) {
    frame.Stage([&] { WriteLumbarTurns(recording, *this, arma::mat()); });
  }

  StepTimes stepTimes;
  frame.Stage([&] { stepTimes = AnalyseFootGait(recording, turnEpochDays); });

  // Before the ranges of motion, which read the joint angles back from the
  // output file.
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  frame.Stage([&] { AnalyseRangeOfMotion(recording, stepTimes.validStridePairs); });

  std::int32_t firstTurnStart = -1;
  frame.Stage([&] { firstTurnStart = FirstTurnStart(recording, stepTimes.allSteps); });
  frame.Stage([&] { AnalyseWalkStart(recording, firstTurnStart); });

  frame.Finish();
}

}  // namespace qumo
