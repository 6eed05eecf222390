// qumo::realtime::gait::GaitTrack: the streaming gait analyser. A caller feeds
// one sample per configured sensor (both feet; optionally both wrists and the
// sternum) at a fixed rate and polls a drained copy of the feedback, from the
// same or another thread. The engine upsamples the stream to about 640 Hz,
// estimates the accelerometer biases while the person stands still, then
// finds steps: first from still-move-still patterns of each foot, then by
// matching per-foot templates learned from those patterns.
//
// Calling order: construct; InitializeState; optionally SetDetailsFile; then
// ProcessSample once per sampling instant and GetFeedback whenever feedback
// is wanted. No operation throws to its caller: failures are logged at error
// level and reported by the result 1 (0 on success); memory exhaustion is
// also noted in the calling thread (foundation/memory_exhaustion.h), as it
// is by the destructor, which writes the last details.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "realtime/gait_engine_settings.h"
#include "realtime/realtime_records.h"

namespace qumo::realtime::gait {

class GaitTrackImplementation;

class GaitTrack {
 public:
  GaitTrack();
  // Raises INVALID_ARGUMENT for settings out of range.
  explicit GaitTrack(GaitEngineSettings settings);
  // Writes the initial step lists to the details file when one is open
  // ("/InitialStepsL", "/InitialStepsR"); a failure there is only logged.
  ~GaitTrack();
  GaitTrack(const GaitTrack&) = delete;
  GaitTrack& operator=(const GaitTrack&) = delete;

  // Configures the sensors and resets all processing state. `sampleRate` in
  // Hz must lie from 16 to 1280, both included, with the default settings
  // (it is upsampled by round(640 / sampleRate)); both foot identifiers must
  // be non-negative, the configured identifiers distinct; a negative arm or
  // sternum identifier means the sensor is absent, and an arm identifier
  // without its partner is ignored. A duration setting that gives more
  // samples at the rate than an int holds, or test windows that round to no
  // length to draw, are refused with an error line naming the setting. A
  // refused call leaves the engine as it was. Drops any details file.
  int InitializeState(double sampleRate, int leftFootId, int rightFootId, int leftArmId, int rightArmId, int sternumId);

  // Opens (or creates) the HDF5 details file read-write and stamps it.
  int SetDetailsFile(std::string path);

  // One sampling instant: exactly one sample per configured sensor, with
  // finite accelerometer, gyroscope and orientation (samples of unknown
  // identifiers are ignored). A call that breaks this is refused whole:
  // nothing is buffered and no counter moves. A failure inside one upsampled
  // step is logged, the remaining steps still run, and the call returns 1.
  int ProcessSample(const std::vector<Sample>& samples);

  // A copy of the feedback accumulated since the last call; the metric
  // entries, warnings and errors are then drained, the status and the list
  // of metrics stay.
  Feedback GetFeedback();

  // Writes the template of every foot that has one into the group `group`
  // (an absolute path) of the HDF5 file `fileName`, created when missing:
  // per side s and channel c the columns "<group>/average/s/c" and
  // "<group>/sigma/s/c" (weights: inverse variances) with the attribute
  // "scale" on the sigma data set, and on "<group>/sigma/s" the attributes
  // "gaitCycleSamples" and "templateDelay"; the root gets the build stamp.
  // An existing group of that path is replaced whole, so a file never mixes
  // sides of two sessions. Returns 1 when the file cannot be written.
  int SaveStepTemplate(std::string fileName, std::string group = "/TemplateInfo");

  // Reads both feet's templates from the group "/TemplateInfo" of the file
  // and uses them for step detection from the next sample on. Call it after
  // InitializeState (and SetDetailsFile), before the first sample. Returns 1,
  // changing nothing, for an empty name, before InitializeState, for a file
  // that cannot be opened or has no "/TemplateInfo". A group that is
  // incomplete or holds unusable values (columns of unequal length or
  // shorter than 3, values that are not finite, weights or scales not
  // positive, a cycle length not positive, a delay outside the template)
  // replaces nothing, leaves no template available and sets the status
  // "Error" / "Unable to load template"; the call then still returns 0.
  // With a details file, the two magnitude filters are written there
  // ("/initialMagnitudeFilter", "/templateMagnitudeFilter"); a failure there
  // returns 1.
  int LoadStepTemplate(std::string fileName);

  // The engine's state, for tests and diagnostics on the feeding thread.
  const GaitTrackImplementation& Implementation() const { return *implementation_; }

 private:
  std::unique_ptr<GaitTrackImplementation> implementation_;
};

}  // namespace qumo::realtime::gait
