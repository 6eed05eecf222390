// The lumbar turn detector: the turns a person makes during a clinical test,
// found on the one sensor worn on the lower back. The gyroscope becomes a
// heading rate about earth up, which is smoothed and cut into turns with one
// threshold; same-direction turns close together are merged and small ones
// dropped. Each turn carries its heading change, timing, peak and mean rate
// and three measures of how smoothly the trunk accelerated through it.
// The legacy turn results (metrics 27 to 31 and the event "TPS_T") are
// written by WriteTurnResults; FindStepsInTurns counts gait steps in turns.
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/units.h"

namespace H5 {
class H5File;
}

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo {

// One turn of the lumbar detector. Sample indices count from the first sample
// of the recording model's segment the detector ran on.
struct LumbarTurn {
  double angle = 0.0;            // rad, heading at endSample minus heading at startSample; counter-clockwise positive
  double duration = 0.0;         // s, (endSample - startSample) / sampleRate
  std::int32_t startSample = 0;  // first sample whose smoothed heading rate exceeds the threshold
  std::int32_t endSample = 0;    // first later sample at or below it again (of the last merged part)
  std::int32_t stepCount = 0;    // 0 from the detector; FindStepsInTurns adds to it
  double peakRate = 0.0;         // rad/s, signed extreme of the heading rate over start..end (a tie: the negative)
  double meanRate = 0.0;         // rad/s, mean heading rate over start..end
  double mlTurnRange = 0.0;      // m/s2, range of the band-passed mediolateral acceleration
  double turnJerk = 0.0;         // dimensionless jerk of the mediolateral and vertical accelerations
  double mlTurnJerk = 0.0;       // dimensionless jerk of the mediolateral acceleration
  double sampleRate = 0.0;       // Hz, the rate every division above used
  double startEpochDay = 0.0;    // epoch day of startSample
  double endEpochDay = 0.0;      // epoch day of endSample
};

// Tuning of the lumbar detector.
struct LumbarTurnSettings {
  double stillnessWindow = 1.0;    // s, moving-variance window of the gyroscope de-biasing
  double stillnessOverlap = 0.99;  // of that window
  double stillnessLimit = 0.001;   // (rad/s)^2, largest summed variance at which the gyroscope is de-biased
  double turnThreshold = 15.0 * kRadiansPerDegree;  // rad/s, starts and ends turns on the smoothed rate
  double mergeGap = 0.25;                           // s, largest gap between merged same-direction turns
  double minimumAngle = 45.0 * kRadiansPerDegree;   // rad, smaller turns are dropped

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The settings in seconds that the stages count in samples, converted once
// per run where the rate is known: half the stillness window, not rounded
// (each sample index it is added to or taken from is truncated).
struct LumbarTurnSamples {
  double stillnessHalfWindow = 0.0;

  static LumbarTurnSamples Of(const LumbarTurnSettings& settings, double sampleRate);
};

// The turns of the Lumbar Spine sensor over the recording model's current
// segment, in time order and not overlapping; possibly empty. Reads the
// lumbar accelerometer, gyroscope and orientation (the requirement is checked
// here: 128 Hz exactly), writes its signals under "/Algorithms/Turns-Lumbar"
// when the set has a details file and, when it has an output file, the legacy
// results through WriteTurnResults. Failures of the requirement check and of
// the services propagate as qumo::Message.
std::vector<LumbarTurn> DetectTurns(monitors::MonitorSet& monitorSet, const LumbarTurnSettings& settings = {});

// Adds to each turn's stepCount the number of elements of `allStepsEpochDays`
// (any shape) within [startEpochDay, endEpochDay], boundaries included.
// Counts are added, not reset.
void FindStepsInTurns(std::vector<LumbarTurn>& turns, const arma::mat& allStepsEpochDays);

// Writes the legacy turn results into `targetFile` (an output or a details
// file): "Turn Duration Legacy" (27), "Turn Velocity Peak Legacy" (28, deg/s,
// absolute), "Turn Angle Legacy" (29, degrees, absolute), "No. Steps in Turn
// Legacy" (30), each at its turn's middle sample, "No. Turns Legacy" (31) at
// the middle of the recording, and the event "TPS_T" (start times from the
// recording's first sample, durations). `recordingFile` is the input
// recording of the turns: each turn is located in the whole recording by its
// startEpochDay, so turns found on a later-starting segment are timed right.
// An empty list or target only logs. A turn that cannot be located within
// half a sample, or that ends past the recording, fails with INVALID_ARGUMENT
// before anything is written; loading errors of the recording propagate.
void WriteTurnResults(const std::vector<LumbarTurn>& turns, std::shared_ptr<H5::H5File> recordingFile,
                      std::shared_ptr<H5::H5File> targetFile);

}  // namespace qumo

// The lumbar detector's sensor requirement (Lumbar Spine accelerometer,
// gyroscope and orientation at exactly 128 Hz), stored in the set and checked;
// throws the set's qumo::Message when unmet.
void CheckRequirements(qumo::monitors::MonitorSet& monitorSet);

// The 1281-tap band-pass (0.3 to 3.5 Hz at 128 Hz, gain 1 at 1.9 Hz) that the
// lumbar detector applies to the trunk accelerations.
arma::vec GetBandpassResponse();
