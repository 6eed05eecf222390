#include "application/analyze_passive.h"

#include <armadillo>
#include <string>

#include "ankle_gait/gait_watch.h"
#include "application/test_frame.h"
#include "application/walk_stages.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/time_statistics.h"
#include "turning/turn_detector.h"

namespace qumo {
namespace {

constexpr double kShortestDay = 120.0;  // s
// Spectrograms need more than this (s).
constexpr double kShortestSpectrogram = 300.0;
// Durations come from epoch days, whose rounding near the present day is
// below a microsecond; a recording of exactly the shortest duration passes.
constexpr double kDayDurationTolerance = 1.0e-6;  // s

// What the feet's bouts hand to the later stages, as epoch days.
struct BoutSteps {
  arma::vec allSteps;
  arma::mat validStridePairs;
};

BoutSteps AnalyseFootBouts(monitors::MonitorSet& recording, const Application& test, double duration) {
  GaitWatchFeet feet(recording);
  if (test.h5Details) {
    feet.EstimateStillness();
  }
  feet.EstimateWeartime();
  feet.DetectGait();
  feet.WriteHaldenOutput();
  BoutSteps steps;
  steps.allSteps = feet.allStepsEpochDays;
  steps.validStridePairs = feet.validStridePairEpochDays;
  if (duration > kShortestSpectrogram + kDayDurationTolerance) {
    feet.WriteGaitSpectrograms({monitors::LeftFoot, monitors::RightFoot}, "/Algorithms/Spectrograms/Gait");
  }
  return steps;
}

void AnalyseAnkleBouts(monitors::MonitorSet& recording, double duration) {
  GaitWatchAnkles ankles(recording);
  ankles.EstimateWeartime();
  ankles.DetectGait();
  if (duration > kShortestSpectrogram + kDayDurationTolerance) {
    ankles.WriteGaitSpectrograms({monitors::LeftAnkle, monitors::RightAnkle}, "/Algorithms/Spectrograms/AnkleGait");
  }
  ankles.WriteHaldenOutput();
}

// Every single turn, not turns merged toward 180 degrees, with the step-based
// metrics when steps were found.
void AnalyseEveryTurn(monitors::MonitorSet& recording, const arma::vec& allSteps) {
  TurnDetector detector(recording);
  detector.mergeInto180 = false;
  detector.DetectTurns();
  detector.SetStepEpochDays(allSteps);
  detector.Analyze();
}

}  // namespace

void AnalyzePassive::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzePassive::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  if (h5Details) {
    time::WriteMonitorTimeStatistics(recording, "/Algorithms/Synchronization");
  } else {
    QUMO_LOG_INFO << "No details file: the sensors' timing statistics are not written.";
  }
  recording.SetBiasRemoval(true);

  const double duration = recording.GetDuration();
  if (duration < kShortestDay - kDayDurationTolerance) {
    // The run writes the thrown message to both files.
    Raise("main()", INSUFFICIENT_RECORDING_DURATION,
          "The recording duration (" + NumberToString<double>("%3.1f", duration) +
              " s) was too short for passive monitoring analysis.");
  }
  const bool feet =
      recording.IncludesMonitorLocation(monitors::LeftFoot) && recording.IncludesMonitorLocation(monitors::RightFoot);
  const bool ankles =
      recording.IncludesMonitorLocation(monitors::LeftAnkle) && recording.IncludesMonitorLocation(monitors::RightAnkle);
  if (!feet && !ankles) {
    Raise(frame.FunctionName(), h5Output, h5Details, NEEDED_SENSOR_MISSING,
          "Daily-life gait analysis needs sensors on both feet or on both ankles.");
  }

  BoutSteps steps;
  if (feet) {
    frame.Stage([&] { steps = AnalyseFootBouts(recording, *this, duration); });
  }
  if (ankles) {
    if (skipAnkleGait) {
      QUMO_LOG_DEBUG << "Skipping Passive Analysis with Ankle Monitors";
    } else {
      frame.Stage([&] { AnalyseAnkleBouts(recording, duration); });
    }
  }
  frame.Stage([&] { AnalyseRangeOfMotion(recording, steps.validStridePairs); });
  // A day without a lumbar sensor is still a day of gait.
  frame.StageKeptUnless(MISSING_LUMBAR_FOR_TURN_DETECTION, [&] { AnalyseEveryTurn(recording, steps.allSteps); });
  frame.StageKeptUnless(NEEDED_SENSOR_MISSING, [&] { WriteLumbarTurns(recording, *this, steps.allSteps); });
  frame.Finish();
}

}  // namespace qumo
