// A foot gait analyser fed with the ground truth of a simulated walk in place
// of its own stance periods, strides and foot orientation, so that the later
// stages can be checked on their own against the truth.
#pragma once

#include <memory>

#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_truth.h"

namespace qumo::testing {

// Builds the analyser on the run's recording, runs ValidateData and Upsample,
// and then fills from the truth what stance detection, stride assembly and
// orientation tracking would leave, ready for EstimateEarthAccelerations and
// the stages after it:
// - each foot's `iSteps`: the truth mid-swing of each of its steps, the
//   sample nearest to it (a detected step lies inside its swing);
// - each foot's `iSegments`: its truth foot flat phases in time order, each
//   from its first to its last sample inside the phase, with `firstRaw` and
//   `lastRaw` equal to those (nothing narrowed);
// - `strides`: each left step with the first right step at or after it,
//   before the next left step, with both steps' stance period before (the
//   last ending before the step) and after (the first starting after it);
//   `iTransitionStart` = stanceBefore.last, `iTransitionEnd` =
//   stanceAfter.first, `iNextStepDetected` the foot's next step or -1, `valid`
//   0. A candidate that stride assembly would drop (a step or stance missing,
//   a step inside a stance, a transition outside 0.5 to 5 s, left to right
//   outside 0.3 to 5.5 s, transitions ending out of order) is left out; the 14
//   stride criteria are appended to `validityCriteria`, as stride assembly
//   does, so later criteria keep their numbers;
// - each foot's `orientation`: the recording's orientation (exact in a
//   simulation), made sign-continuous, upsampled as the signals are and
//   normalised row by row.
// Sample index of time t (s from the first sample) is round(t x sampleRate).
// Throws std::invalid_argument when the truth has no foot flat phases.
// `run` must outlive the analyser.
std::unique_ptr<gt::GaitTrack> TruthFedGaitTrack(GaitRun& run, const GroundTruth& truth);

}  // namespace qumo::testing
