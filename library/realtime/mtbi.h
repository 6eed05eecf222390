// qumo::realtime::mtbi::MTBI: the streaming head-movement analyser. A caller
// feeds one sample each of the forehead, sternum and lumbar sensors at a
// fixed rate while the subject nods or turns the head, and polls a drained
// copy of the feedback, from the same or another thread. After a still
// calibration the engine reports, for every completed head cycle (maximum,
// the minimum before it, the maximum before that), the head and trunk ranges
// of motion and peak angular velocities (codes 22 to 25, time in seconds),
// and for every sample the detrended root-mean-square coronal sway of the
// lumbar sensor over a sliding window (code 26, m/s2).
//
// Calling order: construct; InitializeState; optionally SetDetailsFile; then
// ProcessSample once per sampling instant and GetFeedback whenever feedback
// is wanted; destruction writes the head angles to the details file (a
// failure there is only logged; memory exhaustion is noted in the calling
// thread, foundation/memory_exhaustion.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "realtime/realtime_records.h"

namespace qumo::realtime::mtbi {

// The tuning constants of the engine; durations in seconds.
struct MTBISettings {
  double historyDuration = 20.0;     // sensor channels and angles kept
  int headTurnHistory = 10;          // cycles kept
  double calibrationWindow = 3.0;    // newest samples that must be still
  double stillnessThreshold = 0.05;  // m/s2, root of the summed accelerometer variances
  double swayCutoff = 3.5;           // Hz, low-pass of the mediolateral acceleration
  double swayFilterDuration = 5.7;   // length of that filter
  // Neighbours on each side that an extremum must not be beaten by (rounded
  // to whole samples): 32 at 128 Hz.
  double extremumNeighbourhood = 0.25;
  double cycleSearch = 15.0;       // a cycle's minimum and earlier maximum lie within this
  double turnLimit = 30.0;         // degrees of heading change that discard a cycle
  double smallestHeadRange = 1.0;  // degrees; smaller cycles are not reported

  // Raises INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// One completed head cycle.
struct HeadTurn {
  double headRom = 0.0;        // degrees
  double headVelocity = 0.0;   // degrees per second
  double trunkRom = 0.0;       // degrees
  double trunkVelocity = 0.0;  // degrees per second
};

class MTBIImplementation;

class MTBI {
 public:
  MTBI();
  // Raises INVALID_ARGUMENT for settings out of range.
  explicit MTBI(MTBISettings settings);
  // With a details file set, writes the head angles held ("/headAngle",
  // oldest first); a failure there is only logged.
  ~MTBI();
  MTBI(const MTBI&) = delete;
  MTBI& operator=(const MTBI&) = delete;

  // Configures the three sensor slots and resets every buffer, counter and
  // the feedback (state Calibrating). Throws std::invalid_argument, changing
  // nothing, for a negative identifier, a sample rate or sway window
  // (seconds) that is not finite and positive, a sway window of fewer than
  // two samples, a rate too low for a calibration window of two samples
  // and an extremum neighbourhood of one, or a duration setting that gives
  // more samples at the rate than an int holds (the message names it). Drops
  // any details file.
  void InitializeState(double sampleRate, int foreheadId, int sternumId, int lumbarId, bool isHorizontalMovement,
                       bool doTurnDetection, double swayWindowDuration);

  // Opens (or creates) the HDF5 details file read-write and stamps it;
  // throws the file layer's coded message when it cannot.
  void SetDetailsFile(std::string path);

  // One sampling instant: exactly one sample for each slot (samples of
  // unknown identifiers are ignored), with finite accelerometer, gyroscope
  // and orientation. A call that breaks this is refused whole: nothing is
  // buffered, the sample count does not move, an error line is logged and
  // the feedback's errors get "Sample refused: ..." (once per drain).
  // Before InitializeState a call does nothing.
  void ProcessSample(const std::vector<Sample>& samples);

  // A copy of the feedback accumulated since the last call; the metric
  // entries, warnings and errors are then drained, the status and the list
  // of metrics stay. Never waits for a sample being analysed.
  Feedback GetFeedback();

  // The engine's state, for tests and diagnostics on the feeding thread.
  const MTBIImplementation& Implementation() const { return *implementation_; }

 private:
  std::unique_ptr<MTBIImplementation> implementation_;
};

}  // namespace qumo::realtime::mtbi
