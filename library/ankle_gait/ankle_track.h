// qumo::AnkleTrack: gait from two inertial sensors worn at the ankles (lower
// legs). It finds each leg's steps by template matching, places the gait
// events on the principal rotation rate of each shank, reconstructs every
// swing from the earth-frame acceleration, rejects implausible steps, pairs
// left and right strides and computes the ankle gait metrics and the walk
// distance. It runs on the MonitorSet's current segment: every sample index
// held here is an index into that segment (0 = its first sample).
//
// Callers construct it, run Analyze() once and read the metrics and
// `stridePairs`. The stages are public so that each can be run on members
// filled by hand; Analyze() runs them in their fixed order.
#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "hdf/details_group.h"
#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

// The fixed thresholds and filter settings of the ankle gait analysis.
struct AnkleTrackSettings {
  // Initial and template step detection.
  double templateCutoffFrequency = 10.0;     // Hz, low-pass of the template errors
  double maximumExpectedStepInterval = 4.0;  // s, twice the search half-window
  double initialMaximumFloor = 2.0;          // smallest accepted maximum of the initial error
  double initialMinimaQuantile = 0.35;       // floor of the detection threshold
  double initialMaximaQuantile = 0.4;        // base of the transition threshold
  double initialTransitionFactor = 0.8;
  double initialDetectionFactor = 0.5;
  double initialMinimumSeparation = 0.15;  // s between accepted candidates
  double templateDepthFactor = 2.5;        // a deep minimum is this many times below its peak
  double templateDetectionCap = 5.5;
  double templateTransitionFactor = 2.5;
  double templateBestShare = 0.2;  // share of the steps that teaches the next pass
  int templateMinimumBestSteps = 10;
  int templatePasses = 3;
  // Floor of a learned template spread (m/s2 or rad/s), about the noise of a
  // body-worn sensor: an axis that is constant over the steps would otherwise
  // make the whole error undefined, and a spread far below what any sensor
  // resolves (taught by the few best steps of the previous pass) turns a
  // slightly different step, or a step in a turn, into a mismatch.
  double templateMinimumSigma = 0.05;
  // Step events.
  double eventCutoffFrequency = 4.0;  // Hz, low-pass of the principal rotation rate
  // Orientation tracking of each ankle.
  double trackerAccelerometerCutoffFrequency = 2.5;        // Hz
  double trackerAccelerometerSigmaCutoffFrequency = 15.0;  // Hz
  // Process-noise variance per sample of the tracker. Without any, one
  // gyroscope path is fitted through the whole recording, and the tilt that a
  // residual gyroscope offset integrates over minutes of standing or an hour
  // of walking can no longer be corrected; this little lets each still
  // stretch correct it, yet keeps the gyroscope in charge within a swing.
  double trackerGyroscopeNoise = 1e-8;
  // Spatial step problems.
  double minimumStanceToMaximum = 0.1;                       // s
  double minimumMaximumToStance = 0.1;                       // s
  double minimumStanceToStance = 0.5;                        // s
  double maximumStanceToStance = 5.0;                        // s
  double maximumHeightChange = 0.3;                          // m
  double minimumPositionChange = 0.1;                        // m
  double maximumPositionChange = 3.0;                        // m
  double maximumBankChange = 20.0 * kRadiansPerDegree;       // rad
  double maximumElevationChange = 15.0 * kRadiansPerDegree;  // rad
  double maximumHeadingChange = 20.0 * kRadiansPerDegree;    // rad
  // Temporal step problems.
  double minimumStepToStep = 0.3;          // s
  double maximumStepToStep = 5.5;          // s
  double minimumToeOffToMidSwing = 0.01;   // s
  double maximumToeOffToMidSwing = 0.5;    // s
  double minimumMidSwingToContact = 0.01;  // s
  double maximumMidSwingToContact = 0.5;   // s
  // The other leg's toe off must not come before this contact. Toe off is the
  // rate minimum before the swing: on simulated walks it leads the foot's
  // lift-off by 0.05 to 0.16 s (0.09 s on average), about as much as the
  // double support lasts (0.13 s), so in normal walking it can fall on the
  // sample after the contact; a positive margin flags such steps and drops
  // their stride pairs.
  double minimumContactToToeOff = 0.0;  // s
  double maximumContactToToeOff = 0.9;  // s

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The settings in seconds that the step detection counts in samples, at the
// recording's rate: converted once when a run starts, right after the check,
// so that no stage converts with a rate of its own. Truncated, as the
// detection has always counted.
struct AnkleTrackSamples {
  int stepSearchHalfWindow = 0;      // half of maximumExpectedStepInterval
  int initialMinimumSeparation = 0;  // between initial step candidates
  int minimumStepToStep = 0;         // between template steps

  // A count beyond an int is refused by the setting's name (INVALID_ARGUMENT).
  // A rate that is not finite and above 0 gives zero counts: the requirement
  // check, the first stage, refuses such a recording before any stage counts.
  static AnkleTrackSamples Of(const AnkleTrackSettings& settings, double sampleRate);
};

class AnkleTrack : public Algorithm {
 public:
  enum Side : std::int32_t { Left = 0, Right = 1 };

  // Why a step is implausible; 5 and 6 are never raised.
  enum Problem : std::int32_t {
    NoNextStep = 0,
    StanceToMaximumTooShort = 1,
    MaximumToStanceTooShort = 2,
    StanceToStanceTooShort = 3,
    StanceToStanceTooLong = 4,
    HeightChangeTooLarge = 7,
    PositionChangeTooSmall = 8,
    PositionChangeTooLarge = 9,
    BankChangeTooLarge = 10,
    ElevationChangeTooLarge = 11,
    HeadingChangeTooLarge = 12,
    StepToStepTooShort = 13,
    StepToStepTooLong = 14,
    ToeOffToMidSwingTooShort = 15,
    ToeOffToMidSwingTooLong = 16,
    MidSwingToInitialContactTooShort = 17,
    MidSwingToInitialContactTooLong = 18,
    InitialContactToToeOffTooShort = 19,
    InitialContactToToeOffTooLong = 20
  };

  // One step (swing) of one leg. Events are sample indices, -1 when not set.
  // The matrices hold one row per sample from iStanceBefore to iStanceAfter.
  struct Step {
    int iStep = -1;           // where the step template matched
    int iStanceBefore = -1;   // rotation-rate maximum before the swing
    int iMinimumBefore = -1;  // rotation-rate minimum before the swing maximum
    int iToeOff = -1;
    int iMidSwing = -1;  // largest forward velocity of the swing
    int iMaximum = -1;   // swing maximum of the rotation rate
    int iInitialContact = -1;
    int iMinimaAfter = -1;  // rotation-rate minimum after the maximum
    int iStanceAfter = -1;  // rotation-rate maximum after that minimum
    // Index into the other leg's steps of the step that follows this one.
    int iNextStep = -1;
    arma::mat orientation;   // n x 4, subject frame, relative to row 0
    arma::mat eulerAngles;   // n x 3, roll, pitch, yaw (rad) of `orientation`
    arma::mat acceleration;  // n x 3, m/s2, subject frame, without gravity
    arma::mat velocity;      // n x 3, m/s, subject frame
    arma::mat position;      // n x 3, m from the stance before, subject frame
    // Ordered, so that the problems are always listed in ascending value.
    std::set<Problem> problems;
  };

  // Leaves everything empty; checks nothing and touches no file.
  explicit AnkleTrack(monitors::MonitorSet& monitorSet);

  // Checks `settings` and converts them into `samples`, then runs the
  // fifteen stages on qumo::AnalysisStages and writes the metrics to
  // the output file, marking "<prefix>/ankleTrackStartedProcessing" and, when
  // every stage completed, "...FinishedProcessing". A qumo::Message from any
  // stage is logged and thrown again; the stages after it do not run.
  void Analyze();

  // Both ankles with accelerometer, gyroscope and orientation at exactly
  // 128 Hz; every other valid location of the recording optionally; and a
  // segment of at least 3 s (INSUFFICIENT_RECORDING_DURATION).
  void CheckRequirements() override;

  // Left gives Left Ankle, every other value Right Ankle.
  static monitors::Location GetMonitorLocation(Side side);
  // "Left" or "Right"; another value throws UNDEVELOPED_FUNCTIONALITY.
  static std::string GetSideString(Side side);

  // The stages, in the order Analyze runs them. `stage` only names the
  // details group; a non-empty folder adds a group level below each side.
  void DetectInitialSteps(int stage);
  void DetectTemplateSteps(int stage);
  void DetectStepEvents(int stage);
  void TrackOrientation(int stage, std::string optimizationFolder);
  void EstimateEarthAcceleration(int stage, std::string optimizationFolder);
  void EstimateStepTrajectories(int stage, std::string optimizationFolder);
  void EstimateWalkDistance(int stage);
  void FindMidSwingEvents(int stage, std::string optimizationFolder);
  void FindNextSteps(int stage);
  void FindStepProblems(int stage);
  void FindTemporalProblems(int stage);
  void WriteStepProblems(int stage);
  void FindStridePairs(int stage);
  void CalculateMetrics(int stage);

  // The per-side loop order, {Left, Right}.
  std::vector<Side> sides;
  std::map<Problem, std::string> problemDescriptions;
  std::map<Side, std::vector<int>> initialSteps;
  std::map<Side, std::vector<Step>> steps;
  // What the template step detection found on each leg: the steps it kept,
  // or for a leg it left without steps those of the pass that ended the leg
  // (the count logged and written as "nStepsFound"). Filled for both legs
  // before a leg without steps ends the stage, so that a report of a walk too
  // short can give both.
  struct TemplateStepCount {
    std::size_t found = 0;
    bool kept = false;
  };
  std::map<Side, TemplateStepCount> templateStepCounts;
  // Unit principal rotation axis of each ankle's gyroscope (sensor frame).
  std::map<Side, arma::vec> principalAxes;
  // N x 4 unit quaternions, sensor to earth (z up), per sample of the segment.
  std::map<Side, arma::mat> orientations;
  // N x 3 earth-frame acceleration with gravity removed from z.
  std::map<Side, arma::mat> earthAccelerations;
  // Indices into the Left steps of the left steps that begin a stride pair.
  std::vector<int> stridePairs;
  // Handed to the orientation tracker; Analyze sets it from its parameter.
  double accelerometerVarianceScale = 2.0;
  AnkleTrackSettings settings;
  // `settings` in samples; Analyze sets it once the settings are checked. A
  // stage run on its own reads it as the caller set it.
  AnkleTrackSamples samples;

 private:
  // Details group of a stage: "<prefix>/NN Title", as the stage driver names it.
  DetailsGroup StageGroup(int stage, const std::string& title) const;
  // The stage group + "/" + "Left Ankle" or "Right Ankle" [+ "/" + folder].
  DetailsGroup SideGroup(int stage, const std::string& title, Side side, const std::string& folder = "") const;
  // Sets `accelerometerVarianceScale` from the analyser's one parameter set,
  // records it under `optimization` and returns the set's folder ("000").
  std::string RecordTrackerParameter(const DetailsGroup& optimization);
};

// The 2 x 2 rotation [cos a, -sin a; sin a, cos a] for an angle in radians.
arma::mat GetSubjectFrameRotation(double angle);

}  // namespace qumo
