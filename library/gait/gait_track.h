// qumo::gt::GaitTrack: the offline gait analyser for a walk recorded with one
// inertial sensor on each foot. It upsamples both feet's signals, finds the
// steps by template matching, pairs them into strides, follows each foot
// through space, marks the gait events of every step, judges which strides
// are valid and linked into bouts, and hands step and stride times to other
// analysers. The stages run in a fixed order (ProcessData) and exchange data
// only through the members and records below; every sample index refers to
// the upsampled time base `epochDays` (640 Hz for the required 128 Hz
// sensors), times of events are seconds from its first sample, and times
// handed to other analysers are epoch days.
//
// Names shared with the code of the later stages. Some texts name members
// differently; they are the same members:
//   upsampleRate              -> GaitTrack::targetSampleRate
//   Segment::iStart, iEnd     -> Segment::first, Segment::last
//   Segment::iOuterStart/End  -> Segment::firstRaw, Segment::lastRaw
//   Foot::earthAcceleration   -> Foot::accelerationEarthFrame
//   Step::iMaximumPitch       -> Step::iPitchMax
//   Step::pitchMaximum        -> Step::pitchMax
// Stride finding appends its 14 criteria to `validityCriteria` before any
// later stage, so the criteria of ValidateStrides are numbers 15 to 20.
//
// An analyser serves one run: the stages append to `validityCriteria` and
// keep their results, so callers build a new analyser per run. The stages are
// public so that the pipeline driver and tests can run them one by one.
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/extract_valid.h"
#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::gt {

namespace parameters {
// Gravity in earth axes (z up), m/s2.
extern const arma::vec gravityVector;
}  // namespace parameters

// One bit per stride criterion, ORed into Step::valid; 0 means valid.
// Bits 13, 20, 21, 30 and 31 are unused.
enum ValidityFlag : std::uint32_t {
  TURN = 1u << 0,  // overlaps a lumbar turn; no criterion of its own
  HEIGHT_CHANGE = 1u << 1,
  BANK_CHANGE = 1u << 2,
  ELEVATION_CHANGE = 1u << 3,
  HEADING_CHANGE = 1u << 4,
  NO_RIGHT_STEP = 1u << 5,
  LEFT_STEP_IN_STILL = 1u << 6,
  RIGHT_STEP_IN_STILL = 1u << 7,
  NO_STILL_BEFORE_LEFT = 1u << 8,
  NO_STILL_AFTER_LEFT = 1u << 9,
  NO_STILL_BEFORE_RIGHT = 1u << 10,
  NO_STILL_AFTER_RIGHT = 1u << 11,
  STILL_TOO_SHORT = 1u << 12,
  TRANSITION_TOO_SHORT = 1u << 14,
  TRANSITION_TOO_LONG = 1u << 15,
  LEFT_TO_RIGHT_TOO_SHORT = 1u << 16,
  LEFT_TO_RIGHT_TOO_LONG = 1u << 17,
  RIGHT_ENDED_BEFORE_LEFT = 1u << 18,
  LEFT_ENDED_BEFORE_RIGHT = 1u << 19,
  DISPLACEMENT_TOO_SMALL = 1u << 22,
  DISPLACEMENT_TOO_LARGE = 1u << 23,
  TOE_OFF_TO_MIDSWING_SHORT = 1u << 24,
  TOE_OFF_TO_MIDSWING_LONG = 1u << 25,
  MIDSWING_TO_CONTACT_SHORT = 1u << 26,
  MIDSWING_TO_CONTACT_LONG = 1u << 27,
  CONTACT_TO_TOE_OFF_SHORT = 1u << 28,
  CONTACT_TO_TOE_OFF_LONG = 1u << 29
};

// A stride criterion as the stage that declares it describes it; numbered in
// the validation statistics by its 1-based position in `validityCriteria`.
struct ValidityCriterion {
  std::string description;
  ValidityFlag flag = TURN;
};

// A run of samples, both ends inclusive. `firstRaw` and `lastRaw` keep the
// bounds before the stance-period stage narrowed it (NarrowSegment).
struct Segment {
  int first = 0;
  int last = 0;
  int firstRaw = 0;
  int lastRaw = 0;
};

// One foot's step within a stride. Indices are absolute upsampled samples;
// the arrays cover the step's transition, iTransitionStart to iTransitionEnd
// (n samples). Angles in radians.
struct Step {
  int iStep = 0;
  int iToeOff = 0;
  int iMidswing = 0;
  int iInitialContact = 0;
  int iPitchMax = 0;  // largest pitch within the toe-off search window
  int iFootOff = 0;
  int iFootStrike = 0;
  int iAccelerationBegin = 0;
  int iAccelerationEnd = 0;
  Segment stanceBefore;
  Segment stanceAfter;
  int iTransitionStart = 0;  // stanceBefore.last
  int iTransitionEnd = 0;    // stanceAfter.first
  arma::mat position;        // n x 3, m, from the transition's first sample
  arma::mat velocity;        // n x 3, m/s
  arma::mat acceleration;    // n x 3, m/s2
  arma::vec pitch;           // n
  arma::vec heading;         // n
  arma::vec heightForward;   // n, m
  arma::vec heightBackward;  // n, m
  arma::vec epochDays;       // n
  double toeOutAngleStart = 0.0;
  double toeOutAngleEnd = 0.0;
  double pitchToeOff = 0.0;
  double pitchMidswing = 0.0;
  double pitchInitialContact = 0.0;
  double pitchMax = 0.0;
  double footOffCorrection = 0.0;
  double footStrikeCorrection = 0.0;
  double heightForwardError = 0.0;
  double heightBackwardError = 0.0;
  int iNextStepDetected = 0;        // iStep of the foot's next detected step, -1 when none
  bool nextStepPartOfBout = false;  // linked to the following stride; equal in both steps
  bool gaitTurn = false;
  std::uint32_t valid = 0;  // ValidityFlag bits; 0 means valid
};

// A stride: nFeet steps, index 0 the left step, index 1 the right step that
// follows it.
using Stride = std::vector<Step>;

// Per-foot signals (N upsampled samples) and detections.
struct Foot {
  monitors::Location location = monitors::LeftFoot;
  std::vector<int> iSteps;           // detected steps, ascending
  std::vector<Segment> iSegments;    // stance periods in time order
  arma::mat gyroscopes;              // N x 3, sensor frame, rad/s
  arma::mat accelerometers;          // N x 3, sensor frame, m/s2
  arma::mat orientation;             // N x 4, sensor to earth, scalar first
  arma::mat velocity;                // N x 3, earth frame, m/s
  arma::mat accelerationEarthFrame;  // N x 3, earth frame, m/s2
};

// One foot turn: a run of consecutive steps whose heading changes add up to
// a turn (FindTurns).
struct Turn {
  int startStride = 0;
  int startFoot = 0;
  int endStride = 0;
  int endFoot = 0;
  double startTime = 0.0;  // s
  double endTime = 0.0;    // s
  double startEpochDay = 0.0;
  double endEpochDay = 0.0;
  int direction = 0;   // 0 counter-clockwise seen from above, 1 clockwise
  double angle = 0.0;  // degrees
  double nSteps = 0.0;
  double anglePerStep = 0.0;  // degrees
  double maxStepAngle = 0.0;  // degrees
};

// How far the double integration of the vertical earth acceleration drifts
// over the valid steps of one foot (CalculateElevationError).
struct ElevationErrorStatistics {
  double meanElevationError = 0.0;  // m, mean end height
  double stdElevationError = 0.0;   // m, sample deviation of the end heights; 0 for one step
  double meanStepDuration = 0.0;    // s
};

class GaitTrack : public Algorithm {
 public:
  // Two feet (Left Foot, Right Foot), no results yet; checks the
  // requirements at once, so a recording without both feet radio-synchronised
  // at exactly 128 Hz throws the recording model's message here.
  explicit GaitTrack(monitors::MonitorSet& monitorSet);
  ~GaitTrack() override;

  void CheckRequirements() override;

  // Lumbar turn intervals (K x 2 epoch days, start and end). An empty matrix
  // changes nothing. A matrix that is not K x 2 with finite, ordered rows, or
  // a lumbar sensor not synchronised with the feet, is refused: the message
  // goes to both files, the turns are not stored, nothing is thrown.
  void SetTurnEpochDays(const arma::mat& turnEpochDaysNew);

  // Runs the 25 stages in order.
  void ProcessData();

  // Accessors; times are epoch days at the steps' iStep, rows in stride order.
  // Indices of the linked strides.
  arma::uvec GetLinkedStrides() const;
  // Number of linked strides whose two steps are valid.
  std::uint32_t GetNoValidLinkedStrides() const;
  // Every stride: left, right.
  arma::mat GetStepEpochDays() const;
  // Linked valid strides: left, right.
  arma::mat GetValidLinkedStepEpochDays() const;
  // Linked valid strides followed by a valid stride: left, right, next left,
  // next right.
  arma::mat GetValidStridePairEpochDays() const;
  // Every detected step of both feet, ascending.
  arma::vec GetAllStepsEpochDays() const;

  // The stages, in pipeline order.
  void ValidateData();                   // 1
  void Upsample();                       // 2
  void DetectInitialSteps();             // 3
  void DetectTemplateSteps();            // 4
  void FindStancePeriods();              // 5
  void FindStrides();                    // 6
  void TrackOrientation();               // 7
  void EstimateEarthAccelerations();     // 8
  void EstimateInitialVelocities();      // 9
  void EstimateFinalVelocities();        // 10
  void EstimateWalkingSegmentLengths();  // 11
  void CorrectForBackwardSensors();      // 12
  void CalculateStepTrajectories();      // 13
  void DetectToeOff();                   // 14
  void DetectInitialContact();           // 15
  void DetectMidswing();                 // 16
  void ValidateStrides();                // 17
  void LinkStrides();                    // 18
  void ValidateGaitCycleIntervals();     // 19
  void FindTurns();                      // 20
  void CheckForExcessiveTurning();       // 21
  void WriteStrides();                   // 22
  void CalculateMetrics();               // 23
  void StoreEventsAndIntervals();        // 24

  void CalculateFootGaitMetrics();
  void CalculateFootTurnMetrics();
  ElevationErrorStatistics CalculateElevationError(unsigned cFoot, const arma::mat& earthAcceleration);
  double CalculateOrientationError(unsigned cFoot, const arma::mat& earthAcceleration);

  std::uint32_t nFeet = 2;
  arma::mat turnEpochDays;          // K x 2 epoch days: start, end
  double targetSampleRate = 600.0;  // Hz, the least rate of the upsampling
  double sampleRate;                // Hz of the upsampled signals; NaN before Upsample
  arma::vec epochDays;              // N, one per upsampled sample
  std::vector<Foot> feet;           // 0 left, 1 right
  std::vector<Turn> footTurns;
  std::vector<Stride> strides;
  std::vector<ValidityCriterion> validityCriteria;  // appended, never cleared
};

// Writes every metric to the details file under pathPrefix + "/" + the
// metric's location name + "/", valid rows or not (`validOnly` changes
// nothing). Without a details file it only logs a warning.
void WriteMetrics(std::shared_ptr<H5::H5File> detailsFile, const std::vector<Metric>& metrics, std::string pathPrefix,
                  bool validOnly);

}  // namespace qumo::gt

// Stride lists are filtered like step lists; built once in the gait module.
extern template std::vector<qumo::gt::Stride> qumo::ExtractValid<qumo::gt::Stride>(const std::vector<qumo::gt::Stride>&,
                                                                                   const std::vector<bool>&);
