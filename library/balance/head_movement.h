// qumo::tbi: the offline analyser of the head-movement test. Wearing sensors
// on the forehead and the sternum (and optionally the lumbar spine), the
// subject nods the head or turns it left and right. The analyser expresses
// the head and trunk orientations relative to a still reference period at the
// start, cuts the head angle into rotation cycles (maximum, minimum, next
// maximum) outside the trunk turns, and writes per cycle the range of motion
// and peak angular velocity of head, sternum and neck and the number of
// cycles (metrics 270 to 273, 276 and 277). It then measures the
// mediolateral trunk sway extremes during the movement (274, 275).
//
// Calling protocol (the head-movement test): run the joint-angle tracker (the
// neck angles are read back from the output file), optionally the lumbar turn
// detector (its turns are read back for the sway), construct on the
// MonitorSet (the requirements are checked at once), call
// CalculateVerticalAngles and/or CalculateHorizontalAngles in that order, then
// CalculateSwayExtremes. The steps are coupled through the output file:
//   "/Events/mTBI/Head Rotation Minima"      seconds of the cycles' minima
//   "/Processed/mTBI/Head Orientation",
//   "/Processed/mTBI/Trunk Orientation"      N x 3 reoriented Euler angles
//                                            (degrees; column 0 about y,
//                                            1 about z, 2 about x)
//   "/Processed/mTBI/Sternum ML Sway Angle",
//   "/Processed/mTBI/Lumbar ML Sway Angle"   N x 1 tilt, degrees
// A later angle step replaces the data sets of an earlier one. The metrics go
// straight to the output file, none to the metric list or the details file;
// the vertical step leaves its reoriented signals under "/Algorithms/mTBI/"
// and the neck angles it read at "/mTBI/Neck Angles" of the details file.
// A value that is not finite (NaN neck rows, a tilt beyond gravity) is
// written with validity 1, so it never reaches the output as a valid value.
#pragma once

#include <armadillo>
#include <vector>

#include "metrics/algorithm.h"
#include "metrics/metric.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct LumbarTurn;

// Tuning of the head-movement analysis.
struct HeadMovementSettings {
  // Samples an extremum of the head angle must exceed before it (one fewer
  // after it).
  int extremaOrder = 32;
  // Distance of the two maxima of a cycle (s, both bounds included).
  double shortestCycle = 0.25;
  double longestCycle = 15.0;
  // A cycle whose head range lies more than this many standard deviations
  // from the median head range is dropped.
  double outlierDeviations = 3.0;
  // The still-period limits of the reference period on the forehead.
  double referenceMinimumDuration = 0.5;  // s
  double referenceGyroscopeEnvelope = 0.3;
  double referenceAccelerometerEnvelopeMax = 10.8;  // m/s2
  double referenceAccelerometerEnvelopeMin = 8.8;   // m/s2
  double referenceAccelerometerDeviation = 0.005;   // m/s2
  double referenceGyroscopeDeviation = 0.003;       // rad/s

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The cycle bounds in samples at the recording's effective rate, converted
// once per run, right after the settings check. Not rounded: the distance of
// two maxima, a whole count, is compared with them.
struct HeadMovementSamples {
  double shortestCycle = 0.0;
  double longestCycle = 0.0;

  static HeadMovementSamples Of(const HeadMovementSettings& settings, double sampleRate);
};

class tbi : public Algorithm {
 public:
  // Checks the requirements at once: Sternum and Forehead with accelerometer,
  // gyroscope and orientation, Lumbar Spine optional without orientation, all
  // at exactly 128 Hz. A missing or failing required sensor throws the
  // recording model's message (written to both files).
  explicit tbi(monitors::MonitorSet& monitorSetNew);

  void CheckRequirements() override;

  // Indices (ascending) of the local maxima of `signal`: sample i is one when
  // it is strictly greater than each of the `order` samples before it and
  // not smaller than each of the `order` - 1 samples after it (so a flat top
  // gives its first sample); a comparison with NaN never disqualifies. Only
  // samples with `order` samples on each side are candidates, so a signal of
  // at most 2 x `order` samples gives none; order 0 gives every index.
  // Throws INVALID_ARGUMENT for a negative order.
  static std::vector<unsigned int> DetectMaxima(arma::vec signal, int order);

  // Nodding (rotation about the sensor's y axis): metrics 270 (peak
  // velocity), 271 (range), 276 (cycles) at Forehead, Sternum and, with the
  // neck angles "/Processed/Joint Angles/Neck/Middle/Z", Neck Joint. Maxima
  // strictly inside a turn of `turnsLumbar` are left out. Throws
  // INSUFFICIENT_RECORDING_DURATION for an empty segment. No still reference
  // period, or fewer than two maxima or minima: an error notification in the
  // output file and a normal return without metrics.
  void CalculateVerticalAngles(std::vector<LumbarTurn> turnsLumbar);
  // Turning (about the sensor's x axis): 272, 273, 277, the neck angles
  // ".../Neck/Middle/Y"; nothing in the details file. When this analyser wrote
  // the nodding count before, both counts are written together at their
  // shared path (rows 276 then 277).
  void CalculateHorizontalAngles(std::vector<LumbarTurn> turnsLumbar);

  // Sway extremes of the sternum and, with `haveLumbar`, the lumbar sensor:
  // the mediolateral acceleration reoriented to gravity, low-passed causally
  // at 3.5 Hz, its strict local maxima (274) and minima (275) as tilt angles
  // asin(a / 9.81) in degrees, from the first head rotation minimum on (sample
  // 1 without one) and outside the trunk turns of "/Events/Turns/Start".
  // `reorientMonitor`, `startDelay` and `endDelay` have no effect. A runtime
  // error of the sternum site is logged and noted in the output file and the
  // lumbar site still runs; errors of the lumbar site propagate.
  void CalculateSwayExtremes(bool reorientMonitor, int startDelay, int endDelay, bool haveLumbar);

  HeadMovementSettings settings;
  // The cycle-count metrics this analyser wrote, one per movement, in the
  // order written.
  std::vector<Metric> cycleCounts;

 private:
  struct Plane;
  void CalculateAngles(const Plane& plane, const std::vector<LumbarTurn>& turnsLumbar);
  void WriteCycleCount(const Metric& count);
};

}  // namespace qumo
