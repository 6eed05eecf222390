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
// ProcessData first clears what an earlier run filled (metrics, feet,
// strides, turns, criteria, events), so a second run on the same analyser
// repeats the first; the lumbar turns stay. The stages themselves append to
// `validityCriteria` and keep their results, so a caller that runs stages one
// by one starts from a new analyser. The stages are public so that the
// pipeline driver and tests can run them one by one.
#pragma once

#include <armadillo>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/extract_valid.h"
#include "foundation/units.h"
#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::gt {

namespace parameters {
// Gravity in earth axes (z up), m/s2. Made at the first call: nothing that
// can throw runs while the library loads.
const arma::vec& GravityVector();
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

// One attempt of the initial step detection (stage 3): a foot is stepping
// where it rotates faster than the transition rate while the other foot
// rotates slower and reads less than the still acceleration.
struct InitialStepThresholds {
  double transitionRotationRateMin = 0.0;  // rad/s
  double transitionAccelerationMin = 0.0;  // m/s2
  double stillRotationRateMax = 0.0;       // rad/s
  double stillAccelerationMax = 0.0;       // m/s2
};

// A threshold the stance-period stage (5) learns from the walk: its default
// (kept when the walk has too few steps to learn from), its limits and where
// it sits between the typical minimum during a step interval and the typical
// maximum around a step.
struct AdaptiveThreshold {
  double defaultValue = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  double share = 0.0;
};

// Every tuning constant of the foot gait analyser, by stage. The defaults are
// the values the analyser is validated with; Validate() refuses a record the
// stages cannot work with.
struct GaitTrackSettings {
  // 1 and 2: the recording and its upsampling.
  double minimumDuration = 3.0;  // s, shortest recording analysed
  double earthsField = 53.2;     // the earth's field magnitude, written beside the upsampled signals

  // 3: initial steps. Strict first, relaxed when a foot yields too few steps;
  // accelerations are multiples of gravity: 1.10 g, 1.08 g; 1.5 g, 1.15 g;
  // 2.0 g, 1.20 g.
  std::array<InitialStepThresholds, 3> initialStepAttempts = {{
      {1.5, 10.78726, 0.85, 10.591128},
      {4.0, 14.7099, 2.0, 11.27759},
      {6.0, 19.6132, 2.5, 11.76792},
  }};
  double initialStillAccelerationMin = 9.414336;  // m/s2, 0.96 g
  double initialStepGapMin = 0.7;                 // s between two steps of one foot
  double secondsPerExpectedStep = 5.0;            // s, one step expected per this time
  int stepsPerFootMin = 3;

  // 4: template steps.
  double templateErrorThreshold = 2.0;  // candidates are minima below it
  double templateErrorMax = 3.0;        // a gap step needs the template error below it
  double templateErrorRise = 5.0;       // the error rises to it on both sides of a step
  double stepDurationMin = 0.75;        // s, exclusive
  double stepDurationMax = 5.0;         // s, exclusive
  double stepDurationDefault = 1.0;     // s, when no duration counts
  double shiftMargin = 0.25;            // s, right-foot alignment either way
  double windowHalfWidth = 0.3;         // of the median step duration
  double neighbourhood = 0.5;           // merge distance, of the median step interval
  double gap = 1.25;                    // of the median step interval
  double gapSearch = 1.5;               // of the median step interval
  double magnitudeCutoff = 10.0;        // Hz
  // rad/s: a foot rotating faster is stepping (the initial detection's
  // strictest transition rate).
  double steppingRotationRate = 1.5;
  int templateIterations = 2;

  // 5: stance periods.
  double stillAccelerationMin = 0.94 * kGravity;  // m/s2
  double stillAccelerationMax = 1.2 * kGravity;   // m/s2
  double sigmaRotationMax = 1.8;                  // rad/s
  double dwellDurationMin = 0.0;                  // s
  double exclusionInterval = 0.15;                // share of the median step interval
  double stanceSmoothingCutoff = 5.0;             // Hz
  double stanceSpreadCutoff = 10.0;               // Hz
  double edgeCutoff = 4.0;                        // Hz
  double longStillDuration = 4.0;                 // s
  // A narrowed stance period ends where its edge signal lies within this
  // share of the way from its quietest value up to the still-rotation
  // threshold: a dip of the edge signal higher up is no end of its quiet core.
  double quietCoreTolerance = 0.05;
  AdaptiveThreshold stillRotation = {1.5, 0.35, 3.5, 0.15};    // rad/s
  AdaptiveThreshold sigmaAcceleration = {3.0, 0.5, 6.0, 0.2};  // m/s2

  // 6: strides.
  double stillDurationMin = 0.0;       // s
  double transitionDurationMin = 0.5;  // s
  double transitionDurationMax = 5.0;  // s
  double leftToRightMin = 0.3;         // s, also for linking (18)
  double leftToRightMax = 5.5;         // s, also for linking (18)

  // 7: orientation. Hz: low-pass of the squared acceleration magnitude, and
  // of the squared deviation of the magnitude from its smoothed RMS.
  double meanSquareCutoff = 5.0;
  double orientationSpreadCutoff = 10.0;
  // Measurement variance, (m/s2)^2: this gain times the spread outside
  // stance, a fixed value inside the stance periods.
  double swingVarianceGain = 1000.0;
  double stanceVariance = 1.0;
  double forwardInitialVariance = 100.0;  // covariance of the first forward sample
  // Process noise per sample at the reference rate; it scales with the
  // sample period.
  double processNoiseAtReferenceRate = 1e-6;
  double processNoiseReferenceRate = 128.0;  // Hz

  // 10: final velocities.
  double burstFraction = 0.01;  // share of a step's acceleration energy before its burst
  double burstMargin = 0.05;    // s, widening of the burst on either side

  // 15: initial contact.
  double stoppedSpeed = 0.1;        // m/s
  double fadedDeceleration = -1.0;  // m/s2

  // 17: stride validation.
  double heightChangeMax = 0.3;      // m
  double displacementMin = 0.1;      // m
  double displacementMax = 3.0;      // m
  double bankChangeMax = 20.0;       // degrees
  double elevationChangeMax = 15.0;  // degrees
  double headingChangeMax = 20.0;    // degrees
  double toeOutMax = 70.0;           // degrees
  double toeOutMin = -45.0;          // degrees

  // 19: shares of one gait cycle, as fractions.
  double swingPartMin = 0.01;
  double swingPartMax = 0.5;
  double stanceMin = 0.01;
  double stanceMax = 0.9;

  // 21: excessive turning.
  std::size_t excessiveTurningStridesMin = 10;  // exclusive
  double excessiveTurningFraction = 0.8;        // exclusive

  // Throws INVALID_ARGUMENT naming the first setting that is not finite,
  // not positive where it must be, or out of order with its partner.
  void Validate() const;
};

// The settings the stages count in samples of the upsampled time base, or
// compare in radians: converted once when a run starts, right after the
// check, at the rate Upsample will give the time base, each rounded as its
// stage has always rounded it. A caller that runs stages on their own, with a
// rate set by hand, derives it from that rate.
struct GaitTrackDerived {
  int shiftMargin = 0;              // right-foot alignment either way (4), rounded up
  int dwellSamplesMin = 1;          // shortest stance period (5), rounded up, at least 1
  int burstMargin = 0;              // widening of a step's burst (10), truncated
  double bankChangeMax = 0.0;       // rad (17)
  double elevationChangeMax = 0.0;  // rad (17)
  double headingChangeMax = 0.0;    // rad (17)
  double toeOutMax = 0.0;           // rad (17)
  double toeOutMin = 0.0;           // rad (17)

  // A count beyond an int is refused by the setting's name (INVALID_ARGUMENT).
  // A rate that is not finite and above 0 gives counts of 0 (1 for the stance
  // period); the requirement check, made when the analyser is built, refuses
  // such a recording.
  static GaitTrackDerived Of(const GaitTrackSettings& settings, double sampleRate);
};

// How many times the upsampling multiplies a recording's `rawRate`: the least
// whole factor that reaches `targetRate`.
int UpsamplingFactor(double targetRate, double rawRate);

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

  // Runs the 25 stages in order after checking `settings`, converting them
  // into `derived` and clearing the results of an earlier run. Every failure
  // leaves as a qumo::Message written to both files: a stage's own message
  // unchanged, any other exception converted (HDF5 H5_EXCEPTION_CAUGHT,
  // standard STD_EXCEPTION_CAUGHT, anything else UNKNOWN_EXCEPTION_CAUGHT)
  // with this function as its origin. Memory exhaustion alone leaves as
  // std::bad_alloc: it fails the whole run.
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

  GaitTrackSettings settings;
  GaitTrackDerived derived;  // of `settings` at `sampleRate`, built when a run starts
  std::uint32_t nFeet = 2;
  arma::mat turnEpochDays;          // K x 2 epoch days: start, end
  double targetSampleRate = 600.0;  // Hz, the least rate of the upsampling
  double sampleRate;                // Hz of the upsampled signals; NaN before Upsample
  arma::vec epochDays;              // N, one per upsampled sample
  std::vector<Foot> feet;           // 0 left, 1 right
  std::vector<Turn> footTurns;
  std::vector<Stride> strides;
  std::vector<ValidityCriterion> validityCriteria;  // appended by the stages; cleared by ProcessData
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
