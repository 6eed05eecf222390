// The reference results that come with the real recordings (a JSON file
// beside each recording), read into one time base: seconds since the
// recording's first sample, the time base of the analysers' own results.
// The files use two conventions: the foot-sensor walk gives seconds since
// the first sample already ("*_s"); the lumbar trials give MATLAB times, in
// which time t is the 0-based sample round(t * fs) - 1, that is t - 1 / fs
// after the first sample. Sides are "left" and "right"; lengths in metres,
// speeds in m/s, cadences in steps per minute.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qumo::testing {

enum class Side { Left, Right };

// "left" or "right"; anything else throws std::runtime_error.
Side SideNamed(const std::string& name);
const char* SideName(Side side);

// One stride of one foot, from its initial contact to its next one.
struct ReferenceStride {
  Side side = Side::Left;
  double start = 0.0;  // s since the first sample
  double end = 0.0;    // s
  int walk = 0;        // the walking sequence it belongs to
};

struct FootWalkReference {
  std::string recording;  // file name of the recording beside the reference
  double sampleRate = 0.0;
  // Strides from motion capture, left foot first, each in time order.
  std::vector<ReferenceStride> strides;
};

struct ReferenceContact {
  double time = 0.0;  // s since the first sample
  std::optional<Side> side;
};

struct ReferenceTurn {
  double start = 0.0;  // s since the first sample
  double end = 0.0;
  double angle = 0.0;  // degrees, as given (sign: the reference's)
};

// One walking bout of a reference system with its outcomes.
struct ReferenceBout {
  double start = 0.0;  // s since the first sample
  double end = 0.0;
  // The contacts with a time; those the file gives no time (null or NaN,
  // as some public reference exports hold) are left out and counted.
  std::vector<ReferenceContact> contacts;
  std::size_t contactsWithoutTime = 0;
  double strideLength = 0.0;          // m, mean over the bout
  std::vector<double> strideLengths;  // m, per stride; NaN where the reference has none
  double cadence = 0.0;               // steps/min
  double walkingSpeed = 0.0;          // m/s
  std::vector<ReferenceTurn> turns;
};

// The initial contacts that one published contact detector found on the
// insoles' bouts ("original_algorithm_results"/"icd_*").
struct PublishedContacts {
  std::string algorithm;      // the key, e.g. "icd_ionescu"
  std::vector<double> times;  // s since the first sample
};

struct LumbarTrialReference {
  std::string recording;
  double sampleRate = 0.0;           // of the recording
  double sensorHeight = 0.0;         // m, height of the sensor above the ground
  std::vector<ReferenceBout> bouts;  // the instrumented insoles' walking bouts
  // The published first bout detector's own bouts on the whole trial
  // ("original_algorithm_results"/"gsd_iluz"), s since the first sample.
  std::vector<std::pair<double, double>> publishedDetectorABouts;
  std::vector<PublishedContacts> publishedContacts;  // in the order of their keys
};

// What a reference file compares, told by the keys it holds.
enum class ReferenceKind {
  FootWalk,     // motion-capture stride borders of both feet
  LumbarTrial,  // the instrumented insoles' (INDIP) walking bouts
  Other,        // neither: nothing the figures compare
};

// What a reference file is about, read before its reader is chosen.
struct ReferenceHeading {
  ReferenceKind kind = ReferenceKind::Other;
  std::string recording;    // file name of the recording; empty when the file names none
  std::string description;  // the foot walk's own words for who walked how
  std::string participant;  // lumbar trial: cohort and number, e.g. "HA-001"
  std::string test;         // lumbar trial: e.g. "Test5"
  std::string trial;        // lumbar trial: e.g. "Trial1"
};

// Readers of the reference files; a missing file, a missing key or a value
// of the wrong type throws std::runtime_error naming the file.
ReferenceHeading ReadReferenceHeading(const std::string& path);
FootWalkReference ReadFootWalkReference(const std::string& path);
// `system` names the reference system ("INDIP" or "Stereophoto").
LumbarTrialReference ReadLumbarTrialReference(const std::string& path, const std::string& system = "INDIP");

// Seconds since the first sample of a MATLAB-convention time at rate fs.
double SecondsFromMatlabTime(double t, double fs);

}  // namespace qumo::testing
