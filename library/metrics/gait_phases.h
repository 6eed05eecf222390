// Timing of the phases of one foot's gait cycle from its gait events, as the
// gait analysers report it: a stride runs from the foot's initial contact A
// to its next initial contact B, with the other foot's step C between them.
// Sample indices are those of the analyser's signals; proportions are percent
// of the stride (B's contact minus A's), durations seconds.
#pragma once

namespace qumo {

// Gait events of one step, as sample indices.
struct StepEvents {
  int toeOff;
  int midswing;
  int initialContact;
};

// The phases, in the order of their metric codes.
enum class GaitPhase {
  StepDuration,                     // C's contact to B's, s
  SwingDuration,                    // B's toe-off to B's contact, s
  StanceDuration,                   // A's contact to B's toe-off, s
  StanceProportion,                 // the same, %
  DoubleSupportProportion,          // both double supports, %
  InitialDoubleSupportProportion,   // A's contact to C's toe-off, %
  SingleLimbSupportProportion,      // C's toe-off to C's contact, %
  TerminalDoubleSupportProportion,  // C's contact to B's toe-off, %
  SwingProportion,                  // B's toe-off to B's contact, %
  InitialMidSwingProportion,        // B's toe-off to B's mid-swing, %
  TerminalSwingProportion           // B's mid-swing to B's contact, %
};

// A phase's value and the two samples whose middle dates it. The double
// support spans the whole stride and is dated from A's contact to B's.
struct PhaseMeasure {
  double value;
  int first;
  int second;
};

// `sampleRate` in Hz turns samples into seconds. A stride of zero samples
// gives infinite or NaN proportions; callers check the stride first.
PhaseMeasure MeasureGaitPhase(GaitPhase phase, const StepEvents& A, const StepEvents& B, const StepEvents& C,
                              double sampleRate);

}  // namespace qumo
