// The tuning constants of the real-time gait engine, with their defaults.
#pragma once

#include <cstdint>

namespace qumo::realtime::gait {

struct GaitEngineSettings {
  // Upsampling: the factor is round(targetUpsampledRate / sampleRate).
  double targetUpsampledRate = 640.0;  // Hz
  int maximumUpsampleFactor = 40;
  double upsampleSpan = 45.0;     // input samples covered by the interpolation filter
  double upsampleCutoff = 0.45;   // of the input rate (0.9 of its Nyquist frequency)
  double historyDuration = 30.0;  // s of every sample history
  int stepHistoryLength = 20;     // steps kept per foot

  // Bias: a sensor is still when the spread of its accelerometer over a full
  // raw window (the root of the summed axis variances) is below this.
  double stillnessThreshold = 0.05;  // m/s2

  // Average angular rate of the left foot (metric code 0): the first window
  // lasts firstTestWindow, later ones a length drawn from
  // [shortestTestWindow, longestTestWindow) by a generator seeded with
  // testWindowSeed, so that runs repeat.
  double firstTestWindow = 1.0;     // s
  double shortestTestWindow = 1.5;  // s
  double longestTestWindow = 2.5;   // s
  std::uint32_t testWindowSeed = 5489u;

  // Initial step detection: still-move-still on each foot.
  double initialCutoff = 4.0;           // Hz, low-pass of the squared magnitudes
  double initialFilterDuration = 0.3;   // s
  double stillAccelerationLow = 0.9;    // g, exclusive
  double stillAccelerationHigh = 1.08;  // g, exclusive
  double markAcceleration = 1.1;        // g, a movement reaching it counts
  double angularRateThreshold = 1.0;    // rad/s: still below, movement from it on
  double minimumStartingStill = 0.2;    // s
  double minimumTransition = 0.4;       // s from the end of one still period to the next
  double minimumEndingStill = 0.2;      // s
  double maximumMovement = 2.0;         // s since the starting still period
  // s an ending still period is extended before it is validated; the value
  // 0.3 carries one more bit (the decided limit is 193 samples at 640 Hz).
  double endingStillWait = 0.30000000000000004;

  // Step templates.
  double templateCutoff = 10.0;         // Hz, low-pass of the squared magnitudes
  double templateFilterDuration = 0.1;  // s
  double shortestStep = 0.4;            // s, exclusive, for steps and strides
  double longestStep = 2.0;             // s, exclusive
  int minimumDurations = 4;             // counted step and stride durations, and usable candidates
  double windowBefore = 0.3;            // gait cycles before the angular-rate peak
  double windowAfter = 0.8;             // gait cycles after it
  // Template length n spans windowBefore + windowAfter = 1.1 gait cycles:
  // the step instant lies delayShare n / cycleShare after the window start,
  // and the first weightedShare n / cycleShare samples are weighted.
  double cycleShare = 1.1;
  double delayShare = 0.8;
  double weightedShare = 0.6;
  // Times g squared (m2/s4): aligned windows start at the last sample not
  // above it in squared acceleration.
  double alignmentAcceleration = 1.2;
  double minimumVariance = 1e-6;    // floor of a template variance
  double unweightedVariance = 1e6;  // variance given to the rows beyond the weighted part
  double templateMemory = 0.95;     // share of the template kept by each adaptation

  // Template step detection.
  double matchError = 1.0;            // a minimum below this is a step candidate
  double decisionError = 2.0;         // an error above this decides
  double minimumStepInterval = 0.75;  // s between two steps of one foot
  int windowCycles = 3;               // gait cycles of signals in a step record
  // The templates are rebuilt when the initial detector has found this many
  // steps of each foot (and one more) since the newest template step.
  int rebuildLookBack = 4;
  // Per-step pipeline. A row of a step is in stance when its foot's smoothed
  // acceleration magnitude lies strictly between the two limits and its
  // angular rate is below stanceAngularRate.
  double stanceAccelerationLow = 0.94;  // g (9.81 m/s2), exclusive
  double stanceAccelerationHigh = 1.1;  // g, exclusive
  double stanceAngularRate = 0.8;       // rad/s, exclusive
  // The search for the contact ending the swing stops where the forward
  // velocity rises again, falls to contactVelocity or decelerates by less
  // than contactDeceleration.
  double contactVelocity = 0.1;      // m/s
  double contactDeceleration = 1.0;  // m/s2
  double turnHeading = 20.0;         // deg of heading change between the stances, exclusive

  // Raises INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

}  // namespace qumo::realtime::gait
