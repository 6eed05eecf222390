// qumo::TurnDetector: the turns a person makes, found on the heading rate
// (the rotation rate about earth up) of one or more trunk sensors, by default
// the lumbar one. Rotations of more than 40 degrees between dips of the
// smoothed rate are the turns; successive rotations in one direction are
// also merged toward 180-degree turns, as a walk test's turns are. Each turn
// is measured (duration, angle, rates, hesitations and, given the gait's step
// times, its steps) and reported as metrics 9 to 26 with the event "TPS_T".
// The turn intervals go to the foot gait analysis through GetTurnEpochDays.
//
//   TurnDetector detector(monitorSet);
//   detector.DetectTurns();                       // detection and metrics
//   gait.SetTurnEpochDays(detector.GetTurnEpochDays());
//   second.SetStepEpochDays(gait.GetAllStepsEpochDays());
//   second.Analyze();                             // step-based metrics too
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/units.h"
#include "metrics/algorithm.h"
#include "recording/location.h"

namespace H5 {
class H5File;
}

namespace qumo {

// Tuning of the heading-rate turn detector; rates in rad/s, angles in rad.
struct TurnDetectorSettings {
  double minimumDuration = 3.0;                 // s, shorter segments have no turns
  double smoothingCutoff = 0.8;                 // Hz, the smoothed heading rate
  double edgeCutoff = 3.0;                      // Hz, the copy that finds where a rotation stopped
  double stillSensorDeviation = 0.02;           // rad/s, a sensor whose every axis varies less is skipped
  double biasLimit = 50.0 * kRadiansPerDegree;  // a larger median heading rate marks a biased gyroscope
  double peakThreshold = 15.0 * kRadiansPerDegree;
  double edgeThreshold = 5.0 * kRadiansPerDegree;
  double expandThreshold = 2.5 * kRadiansPerDegree;
  double contractThreshold = 7.5 * kRadiansPerDegree;
  double turnAngleMinimum = 40.0 * kRadiansPerDegree;  // turns must exceed it
  double dipDepth = 10.0 * kRadiansPerDegree;          // below the lower neighbouring peak, for a valid minimum
  double maximumMergeGap = 5.0;                        // s, between rotations merged toward 180 degrees
  double targetTurn = kPi;                             // rad, what merging and adjusting aim at
  double mergeCriteriaGap = 1.0;                       // s, for "Meets Turn Combine Merge Criteria"
  double stepWindow = 3.0;                             // s around a turn whose step intervals judge it walking

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class TurnDetector : public Algorithm {
 public:
  // One turn. Sample indices count from the first sample of the recording
  // model's current segment.
  struct Turn {
    std::uint32_t iStart = 0;  // first sample
    std::uint32_t iEnd = 0;    // last sample (inclusive)
    double epochDayStart = 0.0;
    double epochDayEnd = 0.0;
    std::uint32_t iEdgeStart = 0;             // lowest sample the start may move to when adjusted
    std::uint32_t iEdgeEnd = 0;               // highest sample the end may move to
    std::uint32_t clockwise = 0;              // 1 when the mean smoothed rate over the turn is not positive
    double angle = 0.0;                       // rad, heading at iEnd minus heading at iStart
    double duration = 0.0;                    // s
    double durationToNextTurn = 0.0;          // s, NaN for the last turn
    std::uint32_t nSteps = 0;                 // step times strictly inside the turn
    std::uint32_t nHesitations = 0;           // dips of more than 10 deg/s of the smoothed rate inside it
    bool walkingTurn = false;                 // regular steps around the turn
    bool meetsMergeCriteria = false;          // the next turn follows within 1 s in the same direction
    double maxStepIntervalRatio = 0.0;        // longest over median step interval around the turn, minus 1
    double turnRateAverage = 0.0;             // rad/s, |mean heading rate|
    double turnRateMax = 0.0;                 // rad/s, largest |heading rate|
    double turnAnglePerStepAverage = 0.0;     // rad
    double turnAnglePerStepMax = 0.0;         // rad
    double turnRatePerStepAverage = 0.0;      // rad/s
    double turnRatePerStepMax = 0.0;          // rad/s
    double turnDurationPerStepAverage = 0.0;  // s
    double turnDurationPerStepMax = 0.0;      // s
  };

  // Throws MISSING_LUMBAR_FOR_TURN_DETECTION (recorded in the output and
  // details files) when the recording has no lumbar gyroscope, and the requirement check's message when it fails;
  // INVALID_ARGUMENT for settings out of range.
  explicit TurnDetector(monitors::MonitorSet& monitorSetNew, TurnDetectorSettings settingsNew = {});

  // The sensors whose heading rates are averaged (order and duplicates
  // kept). A location the recording lacks throws INVALID_ARGUMENT and keeps
  // the old list; an empty list is stored and fails the requirement check
  // with NEEDED_SENSOR_MISSING.
  void SetLocations(const std::vector<monitors::Location>& locationsNew);

  // Step times (epoch days) for the step-based metrics, stored sorted; the
  // feet then join the requirement as optional sensors, and step metrics are
  // computed only when both passed. An empty vector changes nothing; a NaN
  // throws INVALID_ARGUMENT and stores nothing.
  void SetStepEpochDays(const arma::vec& steps);

  // Declares the sensors to the recording model; a failure is retried once
  // without the feet (and, for one location, without the radio check).
  void CheckRequirements() override;

  // Detection and metrics from the sensor data.
  void DetectTurns();
  // Metrics of the turns found; detects first when nothing was detected yet.
  // Writes the metrics to the details file and metrics and event to the
  // output file.
  void Analyze();
  // Start and end epoch days of `turns`, one row per turn (0 x 2 when none).
  arma::mat GetTurnEpochDays() const;

  // The stages, in the order DetectTurns runs them.
  void CalculateHeadingRotationRates();
  void LowpassFilterRotationalRate();
  void EstimateYawUnwrapped();
  void FindTurns();
  void CalculateMetrics();
  void CollectMetrics();

  // Merge turns toward 180 degrees into `turns180`, which the metrics then
  // report.
  bool mergeInto180 = true;
  // Per-turn metric values of turns that are not walking turns get validity 2.
  bool flagNonWalkingTurns = true;
  // Both feet passed the requirement check with step times given.
  bool stepMetricsAvailable = false;
  std::vector<monitors::Location> locations{monitors::LumbarSpine};
  arma::vec stepEpochDays;
  // Turns of more than 40 degrees.
  std::vector<Turn> turns;
  // Merged and adjusted turns.
  std::vector<Turn> turns180;
  // rad/s per sample of the segment, counter-clockwise positive.
  arma::vec headingRotationRate;
  arma::vec headingRotationRateForEdges;
  arma::vec headingRotationRateSmoothed;
  // rad, never wrapped.
  arma::vec yawUnwrapped;

 private:
  TurnDetectorSettings settings_;
};

// Writes the vertical earth-frame rotation rate of every sensor of the
// recording, raw and low-passed at 1 Hz, to "/Algorithms/Heading Rates/<location>/"
// in the details file (rad/s). A sensor without the signals it needs is
// skipped with a warning; an empty details file does nothing. Replaces the
// recording's stored requirement list.
void WriteMonitorHeadingRates(monitors::MonitorSet& ms, std::shared_ptr<H5::H5File> detailsFile);

}  // namespace qumo
