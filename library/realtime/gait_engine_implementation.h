// The state of the real-time gait engine and its stages. GaitTrack owns one
// GaitTrackImplementation; the members are public so that tests can check
// each stage, and are only to be read on the feeding thread.
//
// Sample indices count upsampled samples since InitializeState. The newest
// value of a filtered magnitude history belongs to upsampledCount minus the
// upsampler's delay minus that history's filter delay, so the initial and the
// template detector share one time origin. Side 0 is the left foot (slot 0),
// side 1 the right foot (slot 1); magnitude channel 2 side is a foot's
// acceleration and 2 side + 1 its angular rate.
#pragma once

#include <armadillo>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numeric/streaming_fir.h"
#include "realtime/circular_buffer.h"
#include "realtime/engine_base.h"
#include "realtime/gait_engine_settings.h"
#include "realtime/gait_step.h"
#include "realtime/realtime_records.h"

namespace qumo::realtime::gait {

enum recordingStates : std::int32_t { Uninitialized = 0, EstimatingBias = 1, DetectingSteps = 2 };

using History = CircularBuffer<double>;

// One configured sensor: its identifier, its 13 channels at the input rate
// (the span of the interpolation filter), upsampled and squared, and its
// bias estimate.
struct SensorInfo {
  std::int32_t monitorId = -1;
  arma::vec accelerometerBias = arma::zeros<arma::vec>(3);  // m/s2, sensor frame
  std::vector<History> rawBuffers;
  std::vector<History> upsampledBuffers;
  std::vector<History> squaredBuffers;
  double stillnessIndex = arma::datum::nan;  // m/s2; NaN until a window of two values
  // The orientation last buffered, so that the next one is taken with the
  // sign that keeps the series continuous (q and -q are one orientation, but
  // the interpolation filter would blend them).
  std::array<double, 4> lastOrientation{};
  bool hasOrientation = false;
};

struct UpsampleInfo {
  arma::vec filter;           // interpolation taps, summing to the upsample factor
  int delay = 0;              // upsampled samples of lag of the filter output
  int firstSampleOffset = 0;  // lag-compensated index of the oldest upsampled value held
};

using Candidate = std::array<int, 3>;  // [end of still before, start of still after, angular-rate peak]

struct DetectStepsInitialInfo {
  // Filtered magnitudes (roots of the filtered squared magnitudes; a negative
  // filter output counts as 0): left acceleration (m/s2), left angular rate
  // (rad/s), right acceleration, right angular rate.
  std::vector<History> magnitudes;
  arma::vec initialMagnitudeFilter;
  int filterDelay = 0;
  std::vector<StreamingFIR> filterStates;
  int sampleCount = 0;
  std::vector<std::vector<Candidate>> iCandidates;  // per side, oldest first
  std::array<bool, 2> newStep{};
  // Per side: start and end of the starting still period, last marks of
  // acceleration and angular rate, start and end of the ending still period;
  // 0 = not set.
  std::array<std::array<int, 6>, 2> candidateState{};
};

struct DetectStepsTemplateInfo {
  arma::vec templateMagnitudeFilter;
  int templateFilterDelay = 0;
  std::vector<StreamingFIR> filterStates;
  // Filtered squared magnitudes (m2/s4, rad2/s2) as computed, and beside each
  // value its root (of the value floored at 0), read by templates and matching.
  std::vector<History> magnitudes;
  std::vector<History> magnitudeRoots;
  int sampleCount = 0;
  std::array<bool, 2> templateAvailable{};
  std::array<int, 2> templateDelay{};
  std::array<double, 2> lastStepError{};
  std::array<int, 2> iNextStep{};
  std::array<int, 2> iLastStep{};
  std::array<bool, 2> newTemplateStep{};
  std::array<int, 2> gaitCycleSamples{};
  std::array<std::array<arma::vec, 4>, 2> average;  // m/s2 or rad/s per sample
  std::array<std::array<arma::vec, 4>, 2> sigma;    // weights: inverse variances
  std::array<std::array<double, 4>, 2> scale{};
};

// round(targetUpsampledRate / sampleRate), halves away from zero.
double UpsampleFactor(const GaitEngineSettings& settings, double sampleRate);

// Whether the engine serves `sampleRate` (Hz): a finite rate from
// targetUpsampledRate / maximumUpsampleFactor up to the highest rate whose
// factor rounds to 1 (16 to 1280 Hz by default), both included. The lower
// bound is the rate itself, not its rounded factor, so that a rate just below
// it is refused as the stated range says.
bool ServesSampleRate(const GaitEngineSettings& settings, double sampleRate);

// The settings the stages count in samples or compare in radians, converted
// once by InitializeState at the rate it is given, each as its stage has
// always converted it. The thresholds of the initial and the template
// detector stay unrounded: they are compared with counts.
struct GaitEngineDerived {
  // Upsampled samples of every history: the input rate's count times the
  // factor, truncated.
  int historySamples = 0;
  // Input samples of the test metric's windows, to the nearest.
  int firstTestWindow = 0;
  int shortestTestWindow = 0;
  int longestTestWindow = 0;
  // Upsampled samples, not rounded.
  double maximumMovement = 0.0;
  double minimumStartingStill = 0.0;
  double endingStillWait = 0.0;
  double minimumTransition = 0.0;
  double minimumEndingStill = 0.0;
  double minimumStepInterval = 0.0;
  double turnHeading = 0.0;  // rad

  // At `sampleRate` (Hz). A count beyond an int, and test windows whose
  // longest count is not above the shortest (no length to draw), are refused
  // by the setting's name (INVALID_ARGUMENT). A rate the engine does not
  // serve gives an empty record: InitializeState refuses it first.
  static GaitEngineDerived Of(const GaitEngineSettings& settings, double sampleRate);
};

class GaitTrackImplementation : public EngineBase {
 public:
  explicit GaitTrackImplementation(GaitEngineSettings settings);

  int InitializeState(double sampleRate, int leftFootId, int rightFootId, int leftArmId, int rightArmId, int sternumId);
  int SetDetailsFile(const std::string& path);
  int ProcessSample(const std::vector<Sample>& samples);
  int SaveStepTemplate(const std::string& fileName, const std::string& group);
  int LoadStepTemplate(const std::string& fileName);
  // Writes the initial step lists to an open details file; never throws.
  void WriteInitialSteps() noexcept;

  static std::string RecordingStateToString(recordingStates state);

  // Stages, run under `mutex` by ProcessSample.
  void InitializeUpsample();
  void Upsample();
  void EstimateBias();
  void DetectSteps();
  void InitializeDetectStepsInitial();
  void DetectStepsInitial();
  void InitializeDetectStepsTemplate();
  void UpdateTemplateHistories();
  void BuildTemplate();
  void UpdateTemplates(int iStep, int side);
  void DetectStepsTemplate(int offset);
  // The template update that a side's new initial detection triggers once
  // the template sample reaches its angular-rate peak plus the side's delay.
  void UpdateTemplatesFromInitialSteps();
  // The per-step pipeline on the newest step of the side whose template
  // detector accepted one in this upsampled step (the left one first), then
  // the side's template update from a usable step and the step's details.
  void RunStepPipeline();
  // Pipeline operations, in the order they run; each leaves a step whose
  // `valid` it sets to 2 or more to the details alone, and raises
  // INVALID_OBJECT for a stance or event row outside the step.
  void FindStancePeriod(Step& step);
  // The row of the foot's previous step instant in the step's window, which
  // bounds the search for the stride's stance and first contact; for a
  // foot's first template step, whose previous instant lies before the
  // window, one gait cycle before its own instant.
  int PreviousInstantRow(const Step& step) const;
  // Rotates the foot acceleration into the earth frame (each quaternion
  // normalised first) and removes gravity from z.
  void EstimateEarthAccelerations(Step& step);
  void CalculateVelocities(Step& step);
  void CalculateStepTrajectory(Step& step);
  void DetectToeOff(Step& step);
  void DetectInitialContact(Step& step);
  void DetectMidswing(Step& step);
  void DetectTurn(Step& step);
  // Appends the step's entries to the feedback, each flagged with the
  // step's `valid`; a value that cannot be computed is a NaN entry.
  void CalculateMetrics(Step& step);
  // Writes the step's group "/Steps/StepNNN/" to an open details file.
  void WriteStep(Step& step);
  // The arm swing range (deg) between the rows a and b of the step, NaN when
  // it cannot be computed; fills armAngle and conjugates armOrientation.
  double ArmSwing(Step& step, int a, int b) const;
  // One step of a side's still-move-still tracker on the newest values of
  // its magnitude histories, which belong to sample r.
  void TrackCandidate(int side, int r);
  // The error of side `side`'s template over the stretch ending `offset`
  // (0 or negative) samples before the newest; false when the histories are
  // too short for it.
  bool TemplateError(int side, int offset, double& error) const;

  const GaitEngineSettings settings;
  GaitEngineDerived derived;  // of `settings` at `sampleRate`, built by InitializeState
  double sampleRate = 0.0;
  double upsampledRate = 0.0;
  int upsampledCount = 0;
  int sampleCount = 0;
  std::uint32_t testWindowLength = 0;
  std::uint32_t testWindowCount = 0;
  double testSum = 0.0;
  std::mt19937 testWindowGenerator;
  bool armsPresent = false;
  bool sternumPresent = false;
  std::vector<SensorInfo> sensorInfo;
  UpsampleInfo upsampleInfo;
  int upsampleFactor = 0;
  DetectStepsInitialInfo detectStepsInitialInfo;
  DetectStepsTemplateInfo detectStepsTemplateInfo;
  CircularBuffer<Step> unpairedStepsL;
  CircularBuffer<Step> unpairedStepsR;
  recordingStates state = Uninitialized;
  int stepCount = 0;
  // Upsampled values of the current call beyond the one being analysed:
  // Upsample adds all of a call's values before its upsampled steps run, and
  // step k of the call analyses value k.
  int upsampledLead = 0;

  // The upsampled value of `channel` of slot `slot` that the current
  // upsampled step analyses.
  double CurrentUpsampled(int slot, int channel) const;
  // The squared magnitude of magnitude channel `channel` (2 side for a
  // foot's accelerometer, 2 side + 1 for its gyroscope) at the current
  // upsampled step, run through `filter`: the filter output once the history
  // has had `updates` >= `filterDelay` updates, the unfiltered value before.
  double FilteredSquaredMagnitude(StreamingFIR& filter, int updates, int filterDelay, int channel) const;

 private:
  void AddTestMetric();
  void RunUpsampledStep();
  void ValidateCandidate(int side, int r);
  // Builds side `side`; false (leaving its template as it was) when it stops.
  bool BuildSideTemplate(int side);
  void AcceptStep(int side, int offset);
  void FillStep(Step& step, int side, int start, int end) const;
  int TemplateSample() const;
  bool StillForTransition(const SensorInfo& sensor) const;
};

}  // namespace qumo::realtime::gait
