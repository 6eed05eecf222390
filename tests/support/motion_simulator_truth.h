// Ground truth of a simulated recording: the gait events, strides, turns and
// still intervals that the simulator built into the signals, written to and
// read from an HDF5 file beside the recording. Times are seconds from the
// recording's first sample (the root attribute "StartTime" gives that sample's
// time stamp in microseconds since 1970-01-01 UTC).
//
// File layout (one-dimensional double data sets, foot as 0 left, 1 right):
//   "/Steps/Foot", "/Steps/InitialContact", "/Steps/ToeOff", "/Steps/MidSwing",
//   "/Steps/Length", "/Steps/SwingHeight", "/Steps/MidSwingHeight",
//   "/Steps/FastestForward";
//   "/Strides/Foot", "/Strides/Start", "/Strides/End", "/Strides/ToeOff",
//   "/Strides/MidSwing", "/Strides/Length", "/Strides/Duration";
//   "/Turns/Start", "/Turns/End", "/Turns/Angle" (degrees), "/Turns/PeakRate"
//   (degrees per second, NaN where the scenario does not prescribe it);
//   "/Still/Start", "/Still/End";
//   "/FootFlat/Foot", "/FootFlat/Start", "/FootFlat/End", "/FootFlat/X",
//   "/FootFlat/Y", "/FootFlat/Heading" (when the scenario has foot flat phases);
//   "/ShankEvents/Foot", "/ShankEvents/ZeroBefore", "/ShankEvents/Peak",
//   "/ShankEvents/PeakRate", "/ShankEvents/ZeroAfter",
//   "/ShankEvents/MinimumBefore" (when the scenario has shanks);
//   "/ArmSwings/Wrist", "/ArmSwings/Start", "/ArmSwings/End",
//   "/ArmSwings/Range", "/ArmSwings/PeakRate" (when it has wrists);
//   root attributes "StartTime" (unsigned 64-bit), "Scenario" (text) and
//   "Seed" (unsigned 64-bit).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qumo::testing {

enum class Foot { Left = 0, Right = 1 };

// One step: the initial contact of `foot`, and the toe-off and mid-swing of
// the swing that ended with it. Length is the distance between the two feet
// along the direction of walking at that contact (m). Of the foot sensor in
// that swing (from the foot flat phase before to the one after): its largest
// height above its height while the foot is flat and its height above that
// at the mid-swing (m), the time of its largest speed along the step's
// direction of progression, from the footprint before to the one after (s),
// and its height above the flat height at that time (m); the foot's largest
// toe-up pitch around the contact, from the mid-swing to the foot flat phase
// after it (rad).
struct StepTruth {
  Foot foot = Foot::Left;
  double initialContact = 0.0;
  double toeOff = 0.0;
  double midSwing = 0.0;
  double length = 0.0;
  double swingHeight = 0.0;
  double midSwingHeight = 0.0;
  double fastestForward = 0.0;
  double fastestForwardHeight = 0.0;
  double contactToeUp = 0.0;
};

// One stride of one foot: from one of its initial contacts to the next, with
// the toe-off and mid-swing in between; length is the distance between the
// two footprints (m), duration end - start (s).
struct StrideTruth {
  Foot foot = Foot::Left;
  double start = 0.0;
  double end = 0.0;
  double toeOff = 0.0;
  double midSwing = 0.0;
  double length = 0.0;
  double duration = 0.0;
};

// An interval in which the subject (or the sensor) turns, and the total angle
// in degrees, positive counter-clockwise about the rotation axis (earth up for
// turns while walking); the signed peak rate in degrees per second where the
// scenario prescribes the rate profile (NaN otherwise).
struct TurnTruth {
  double start = 0.0;
  double end = 0.0;
  double angle = 0.0;
  double peakRate = std::numeric_limits<double>::quiet_NaN();
};

// The swing of one shank as its rate of inclination (knee forward positive)
// shows it, with the sign turned so that the swing is positive: the zero
// crossings of that rate before and after the swing, the swing's peak and
// the rate minimum before the swing (times in s, peak rate in rad/s).
struct ShankSwingTruth {
  Foot foot = Foot::Left;
  double zeroBefore = 0.0;
  double peak = 0.0;
  double peakRate = 0.0;
  double zeroAfter = 0.0;
  double minimumBefore = 0.0;
};

// The swing of one wrist (`wrist` is its side) over one stride of the
// opposite foot, from `start` to `end` (s): the range of the forearm's
// forward swing angle (rad) and the largest magnitude of its angular rate
// (rad/s).
struct ArmSwingTruth {
  Foot wrist = Foot::Left;
  double start = 0.0;
  double end = 0.0;
  double range = 0.0;
  double peakRate = 0.0;
};

// An interval in which every sensor is at rest.
struct StillTruth {
  double start = 0.0;
  double end = 0.0;
};

// A foot flat phase: from `start` to `end` the foot lies flat on its
// footprint and its sensor is exactly at rest. x and y locate the footprint's
// reference point, the ground point below the sensor (m, earth frame), and
// heading is the foot's direction (rad, counter-clockwise from earth x), not
// the sensor's, which differs when the sensor is worn reversed.
struct FootFlatTruth {
  Foot foot = Foot::Left;
  double start = 0.0;
  double end = 0.0;
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
};

struct GroundTruth {
  std::string scenario;
  std::uint64_t seed = 0;
  std::uint64_t startTime = 0;
  std::vector<StepTruth> steps;
  std::vector<StrideTruth> strides;
  std::vector<TurnTruth> turns;
  std::vector<StillTruth> still;
  std::vector<ShankSwingTruth> shankSwings;
  std::vector<FootFlatTruth> footFlats;  // by start time
  std::vector<ArmSwingTruth> armSwings;  // left wrist's first
};

// Creates (or replaces) the file. Objects carry no modification times, so the
// same truth always gives the same bytes.
void WriteGroundTruth(const std::string& path, const GroundTruth& truth);
GroundTruth ReadGroundTruth(const std::string& path);

}  // namespace qumo::testing
