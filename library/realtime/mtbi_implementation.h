// The state of the real-time head-movement engine and its stages. MTBI owns
// one MTBIImplementation; the members are public so that tests can check
// each stage, and are only to be read on the feeding thread.
//
// Angles in the buffers are in degrees; a quaternion is w, x, y, z. Every
// buffer keeps its newest values, position 0 being the oldest held. The head,
// trunk and heading angles get one value per calibrated sample, so a
// position means the same sample in all three; the sensor buffers also hold
// the calibration samples, and position j of the angles is position
// F - n + j of the sensor channels (F values in those, n in the angles).
#pragma once

#include <armadillo>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "realtime/circular_buffer.h"
#include "realtime/detrended_rms_window.h"
#include "realtime/engine_base.h"
#include "realtime/mtbi.h"
#include "realtime/realtime_records.h"

namespace qumo::realtime::mtbi {

enum recordingStates : std::int32_t { Uninitialized = 0, Calibrating = 1, DetectingCycles = 2 };

// One sensor slot: its identifier, its 13 channels (the fields of a Sample in
// order) and its last calibration stillness index (m/s2).
struct SensorInfo {
  std::int32_t monitorId = -1;
  std::vector<CircularBuffer<double>> buffers;
  double stillnessIndex = arma::datum::nan;
};

// The settings the engine counts in samples, converted once by
// InitializeState at the rate it is given, each as its stage has always
// converted it.
struct MTBIDerived {
  int historySamples = 0;         // samples of every channel and angle kept, truncated
  int calibrationSamples = 0;     // newest samples that must be still, truncated
  int extremumSamples = 0;        // from an extremum to each edge of its neighbourhood, to the nearest (32 at 128 Hz)
  double cycleSearchSamples = 0;  // not rounded: a bound compared with positions

  // At `sampleRate` (Hz). A count beyond an int is refused by the setting's
  // name (INVALID_ARGUMENT). A rate that is not finite and above 0 gives an
  // empty record: InitializeState refuses it first.
  static MTBIDerived Of(const MTBISettings& settings, double sampleRate);
};

class MTBIImplementation : public EngineBase {
 public:
  explicit MTBIImplementation(MTBISettings settings);

  void InitializeState(double sampleRate, int foreheadId, int sternumId, int lumbarId, bool isHorizontalMovement,
                       bool doTurnDetection, double swayWindowDuration);
  void SetDetailsFile(const std::string& path);
  void ProcessSample(const std::vector<Sample>& samples);
  // Writes "/headAngle" to an open details file; never throws.
  void WriteHeadAngles() noexcept;

  static std::string RecordingStateToString(recordingStates state);

  // One calibration pass over the newest samples of every slot.
  void EstimateBias();
  // Appends the newest head, trunk and heading angles and reports a cycle
  // completed at the newest testable position (sets newHeadTurn).
  void DetectHeadTurns();
  // The two halves of DetectHeadTurns: the newest head, trunk and heading
  // angles from the newest orientations and lumbar angular rate; then the
  // cycle test at the newest testable position of the angles held.
  void AppendAngles();
  void FindHeadCycle();
  // Filters one lumbar accelerometer sample (m/s2, sensor frame) into the
  // mediolateral sway and updates coronalRmsSway.
  void CalculateSway(double x, double y, double z);

  // True when the head angle at position j is not beaten by any of its
  // `derived.extremumSamples` neighbours on either side (`maximum`), or not
  // undercut by any (minimum).
  bool IsHeadExtremum(long long j, bool maximum) const;

  const MTBISettings settings;
  MTBIDerived derived;  // of `settings` at `sampleRate`, built by InitializeState
  // Serialises the calls that change the engine: set-up, samples, teardown.
  // The base's `mutex` guards the feedback only, so that polling never waits
  // for an analysis.
  mutable std::mutex processingMutex;

  std::int32_t swayWindowSamples = 0;
  bool calibrated = false;
  std::int32_t filterDelay = 0;
  bool newHeadTurn = false;
  bool verticalMovement = false;
  bool doTurnDetection = false;
  arma::vec qRefHead = arma::vec(4, arma::fill::zeros);
  arma::vec qTiltHead = arma::vec(4, arma::fill::zeros);
  arma::vec qRefSternum = arma::vec(4, arma::fill::zeros);
  arma::vec qTiltSternum = arma::vec(4, arma::fill::zeros);
  CircularBuffer<double> headAngle;
  CircularBuffer<double> trunkAngle;
  CircularBuffer<double> turnAngle;
  double sampleRate = 0.0;
  std::int32_t recordingSample = 0;
  CircularBuffer<HeadTurn> headTurns;
  std::vector<SensorInfo> sensors;
  CircularBuffer<double> swayInput;
  DetrendedRmsWindow swayWindow;
  arma::vec filterCoefficients;
  double coronalRmsSway = 0.0;
  recordingStates state = Uninitialized;
  double lumbarAngleZ = 0.0;  // radians
  double lumbarAngleY = 0.0;  // radians

 private:
  void RefuseSamples();
  void AppendMetrics();
  // The cycle measures of the head cycle iMax1 .. iMin .. iMax0 (angle
  // positions); false when the sensor buffers no longer hold it.
  bool MeasureCycle(long long iMax1, long long iMin, long long iMax0, HeadTurn& cycle) const;
};

}  // namespace qumo::realtime::mtbi
