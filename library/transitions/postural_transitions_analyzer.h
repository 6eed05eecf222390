// qumo::PosturalTransitionsAnalyzer: sit-to-stand and stand-to-sit
// transitions found on the lumbar sensor, with the trunk lean from an
// optional sternum sensor, turned into the metrics (codes 32 to 42) and
// events ("SSTS_T", "STSS_T") of the five-times sit-to-stand test.
//
// Rises show as positive and descents as negative bumps of the lumbar
// vertical velocity: detection turns the lumbar acceleration into the earth
// frame, removes its drift between still periods, integrates it and filters
// the velocity; each bump becomes a candidate with its displacement, which is
// narrowed to the part carrying 5 % to 95 % of it.
//
// Calling protocol: construct on the MonitorSet (the constructor checks the
// requirements and throws the MonitorSet's message when the lumbar sensor is
// missing or unusable), set `configFilePath`, call one run. Intermediate
// signals go to the details file under "/SitToStand".
#pragma once

#include <armadillo>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "metrics/algorithm.h"
#include "recording/location.h"
#include "recording/still_periods.h"

namespace qumo {

class AnalysisStages;
class DetailsGroup;

namespace monitors {
class MonitorSet;
}

// Detection's tuning, read from the key=value configuration file (the keys
// are the field names; an absent key keeps its default, a value is read as
// the C library's strtod reads it, so a word is 0).
struct PosturalTransitionsSettings {
  double minimumStandDisplacement = 0.1;   // m, a rise must reach it
  double minimumSitDisplacement = -0.1;    // m, a descent must reach down to it
  double transitionStartThreshold = 0.05;  // share of the displacement where a transition starts
  double transitionEndThreshold = 0.95;    // share where it ends
  // The lumbar sensor's recorded orientation instead of the estimated one
  // ("true" or "1" in the file; anything else is false).
  bool useRecordingOrientation = false;
  double minimumTransitionDuration = 0.3;  // s
  double maximumTransitionDuration = 5.0;  // s

  // The settings of the file at `path`; an empty path gives the defaults, a
  // file that cannot be opened is logged and gives the defaults.
  static PosturalTransitionsSettings Read(const std::string& path);
  // Throws INVALID_ARGUMENT naming the first setting that is not a finite number.
  void Validate() const;
};

class PosturalTransitionsAnalyzer : public Algorithm {
 public:
  // Hz: the rate its filters are made for, the only one it analyses.
  static constexpr double kSampleRate = 128.0;

  // One postural transition. Sample indices count from the first sample of
  // the MonitorSet's current segment.
  struct Segment {
    std::int32_t start = 0;
    std::int32_t end = 0;       // duration = (end - start) / sample rate
    double displacement = 0.0;  // m, positive for a rise, negative for a descent
    double leanAngle = 0.0;     // rad, largest trunk lean; 0 without a usable sternum
    // As first found (later narrowing does not update them): the lean of each
    // sample from start, end - start + 1 values, the last 0 (rad); and the
    // filtered vertical velocity from start to end - 1 (m/s).
    arma::vec leanAngles;
    arma::vec velocity;
    std::int32_t falseStarts = 0;  // attempts counted before a rise
  };

  // Details prefix "/SitToStand"; checks the requirements (see
  // CheckRequirements) and lets the MonitorSet's message through.
  explicit PosturalTransitionsAnalyzer(monitors::MonitorSet& monitorSet);

  // Lumbar accelerometer, gyroscope and orientation at exactly 128 Hz with the
  // radio on; the same at the sternum, optional.
  void CheckRequirements() override;

  // The five-times sit-to-stand run: detection, five alternating rise and
  // descent pairs, false starts, events, measures, validation, metrics
  // written to both files. A message of the measures or the validation is
  // thrown after the metrics are written (the last one wins); a failure of
  // the earlier steps leaves at once.
  void Analyze5xSitStand();

  // The timed-up-and-go run: detection with the slower trend removal of this
  // test, then one sit-to-stand before the first turn (the largest rise
  // starting before it) and one stand-to-sit after it (the deepest descent
  // starting at or after it); without turns the first rise and the last
  // descent. `turnEpochDays` holds one turn per row, start epoch day in
  // column 0 (only the first row's start is read; empty or 0 x 2: no turn).
  // Then false starts, events, measures, validation and metrics as the
  // five-times run, with the same deferred message.
  void AnalyzeTUG(arma::mat turnEpochDays);

  // Detection: fills sitToStand, standToSit, stillPeriods, vVerticalFiltered
  // and haveSternum. Throws NEEDED_SENSOR_MISSING without a valid lumbar
  // sensor, INVALID_SAMPLE_RATE when the effective rate is off 128 Hz by more
  // than 0.05 Hz or is NaN, INSUFFICIENT_RECORDING_DURATION for fewer than 2
  // samples; a large sternum gyroscope bias (format 4 and earlier) is a
  // LARGE_BIAS warning and detection goes on without lean angles.
  void FindTransitions();

  // Moves `index` to the extreme transition of the next run of transitions
  // whose displacement has the sign asked for (a displacement of 0 or NaN
  // opens a run in both directions); the list size when there is none.
  static void GetNextTransition(const std::vector<Segment>& transitions, unsigned int& index, bool positive);
  // Pairs the runs of rises and descents of the time-ordered `merged` list
  // into sitToStand and standToSit (largest rise, then largest descent), drops
  // a last unpaired rise and keeps the five pairs of largest rise plus descent.
  void PairTransitions(const std::vector<Segment>& merged);

  // Before each rise, attempts of at least 2 cm up followed by at least 2 cm
  // back down within 4 s: counted in falseStarts, the start moved to the
  // earliest attempt's onset.
  void DetectFalseStarts();
  // Fills the result columns from the two lists (configured sample rate).
  void ConvertSegments();
  // The rise and descent start times and durations as the events "SSTS_T"
  // and "STSS_T".
  void SetTransitionEvents();
  // trialDuration from the first rise to the end of the last descent.
  // MISSING_TRANSITION without rises or descents; UNEXPECTED_TRANSITIONS_DETECTED
  // warnings when the trial ends standing or starts with a descent.
  void CalculateDuration();
  // Appends metrics 42 (positive trial duration), 32, 37, 33 to 36, 38, 39, 41
  // (36 and 41 only with a usable sternum).
  void CalculateMetrics();
  // Count warnings (expected five of each) and the consistency of the
  // result columns (INVALID_OBJECT); INCOMPLETE_TRANSITION when descents are
  // missing and the recording does not end still.
  void Validate5xSitStand();
  // The same with one of each expected, for the timed-up-and-go test.
  void ValidateTUG();

  // The older detector, which no test runs: the lumbar vertical acceleration
  // (recorded orientation, biases removed, drift removed between quiet
  // segments, low-passed) is integrated into a velocity, cut into segments
  // and each segment integrated into a displacement; a rise above 0.24 m is a
  // sit-to-stand, a sinking below -0.2 m a stand-to-sit (configuration keys
  // of LegacyTransitionSettings). Fills the result columns (not sitToStand,
  // standToSit or vVerticalFiltered) and the start times and durations of
  // the events "SSTS_T" and "STSS_T", and writes its signals under
  // "/SitToStand". Throws NEEDED_SENSOR_MISSING without a valid lumbar
  // sensor, INVALID_SAMPLE_RATE off 128 Hz by more than 0.05 Hz or NaN; a
  // large sternum gyroscope bias (format 4 and earlier) is a LARGE_BIAS
  // warning and no lean is measured. After storing everything, throws
  // INCOMPLETE_TRANSITION (written to both files) when the lumbar sensor has
  // no quiet segment or none reaching into the last 3 s of the recording.
  void FindTransitionsLegacy();

  std::string configFilePath;
  double trialDuration = 0.0;       // s
  std::int32_t testType = 0;        // 0 five-times sit-to-stand, 1 timed up and go
  bool haveSternum = false;         // detection found a usable sternum sensor
  std::vector<Segment> sitToStand;  // in start order
  std::vector<Segment> standToSit;  // in start order
  std::vector<StillPeriod> stillPeriods;
  // Result columns, one row per transition; times in s from the first sample,
  // displacements in m, lean angles in degrees (empty without a usable sternum).
  arma::Col<std::uint64_t> sitToStandFalseStarts;
  arma::vec sitToStandStartTimes;
  arma::vec sitToStandDurations;
  arma::vec sitToStandDisplacements;
  arma::vec sitToStandLeanAngles;
  arma::vec standToSitStartTimes;
  arma::vec standToSitDurations;
  arma::vec standToSitDisplacements;
  arma::vec standToSitLeanAngles;
  // Filtered vertical lumbar velocity, one value per sample (m/s), upward positive.
  arma::vec vVerticalFiltered;

 private:
  // The checks both detectors begin with: the set's valid locations, which
  // must hold Lumbar Spine (NEEDED_SENSOR_MISSING), and the effective rate,
  // returned, which must be 128 Hz within 0.05 Hz (INVALID_SAMPLE_RATE).
  double RequireLumbarAt128Hz(const std::set<monitors::Location>& valid) const;
  // Whether the sternum's orientation can give the lean: always in format 5;
  // otherwise a mean gyroscope rate above 0.5 rad/s on any axis is a
  // LARGE_BIAS warning (false), else the sternum's biases are removed (true).
  bool SternumUsable(double sampleRate);
  // The steps both runs end with: conversion, events, the measures and
  // `validate` (their message held back), and the metrics written to both
  // files; returns the held-back message (code 0 when none), which the run
  // throws once it has completed.
  Message MeasureAndWrite(AnalysisStages& stages, void (PosturalTransitionsAnalyzer::*validate)());
  // The count warnings and consistency checks of both validators.
  void ValidateCounts(std::size_t expected, const std::string& functionName, const std::string& riseText,
                      const std::string& descentText, bool durationsFirst);
};

// The selection steps of detection, on the filtered vertical velocity `v`
// (m/s) of N samples at `sampleRate` Hz. `lean` holds the trunk lean of every
// sample (rad), or is empty without a usable sternum.
namespace transitions {

using Segment = PosturalTransitionsAnalyzer::Segment;

// The vertical velocity chain, one value per sample.
struct VerticalVelocity {
  arma::vec aVerticalFiltered;  // m/s2, the drift between still periods removed
  arma::vec vVertical;          // m/s, its integral from 0
  arma::vec vVerticalLp;        // m/s, low-passed (2 Hz)
  arma::vec vVerticalTrend;     // m/s, the slow trend
  arma::vec vVerticalFiltered;  // m/s, low-passed less the trend
};

// From the vertical acceleration `aVertical` (m/s2, upward, mean removed) at
// 128 Hz and the still periods: the offset of each still period is carried
// as a straight line to the next one and removed, the result integrated,
// low-passed and freed of its trend (for `testType` 1, the timed up and go,
// a 0.2 Hz low-pass of the velocity; otherwise what a 0.1 Hz high-pass
// removes from the low-passed velocity). Needs at least 2 samples.
VerticalVelocity EstimateVerticalVelocity(const arma::vec& aVertical, const std::vector<StillPeriod>& stillPeriods,
                                          double sampleRate, std::int32_t testType);

// Detection's second half: candidates (written as "AllUpSegments" and
// "AllDownSegments"), the displacement filter, narrowing, the duration
// filter, overlaps (then "ValidUpSegments", "ValidDownSegments"), the lean
// over the final ranges and the position "pVertical". `lean` as for
// FindCandidates.
void SelectTransitions(const PosturalTransitionsSettings& settings, const VerticalVelocity& velocity,
                       const arma::vec& lean, double sampleRate, const DetailsGroup& details,
                       std::vector<Segment>& sitToStand, std::vector<Segment>& standToSit);

// The bumps of v above 0 (`rising`) or below 0, each with its bounds, lean
// and velocity. A rise's displacement is the sum of `vVertical` over the bump
// less the mean `trend` at its ends; a descent's uses v itself.
std::vector<Segment> FindCandidates(const arma::vec& v, const arma::vec& vVertical, const arma::vec& trend,
                                    const arma::vec& lean, double sampleRate, bool rising);
// Each transition narrowed to the part between the start and end shares of
// its ramp-corrected cumulative displacement.
void NarrowTransitions(std::vector<Segment>& transitions, const arma::vec& v, double sampleRate, double startThreshold,
                       double endThreshold, bool rising);
// Cuts a rise and a descent that overlap at the first sample where v changes
// sign; transitions left with end <= start are removed.
void ResolveOverlaps(std::vector<Segment>& rises, std::vector<Segment>& descents, const arma::vec& v);
// The largest lean over start .. end - 1 of each transition.
void UpdateLeanAngles(std::vector<Segment>& transitions, const arma::vec& lean);

}  // namespace transitions

}  // namespace qumo
