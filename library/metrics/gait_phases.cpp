/*
 * Computes one gait phase from the events of three steps, as seconds or as a percentage of the
 * stride from A's to B's initial contact, and returns it with the sample interval that dates it.
 */
#include "metrics/gait_phases.h"

namespace qumo {

PhaseMeasure MeasureGaitPhase(GaitPhase phase, const StepEvents& A, const StepEvents& B, const StepEvents& C,
                              double sampleRate) {
  // The conversion to double keeps the percentages from being integer divisions. B's contact must
  // come after A's, since the stride is the divisor.
  const double stride = static_cast<double>(B.initialContact) - A.initialContact;
  // The interval from one event to a later one, dated in its middle.
  const auto seconds = [&](int from, int to) { return PhaseMeasure{(to - from) / sampleRate, from, to}; };
  const auto percent = [&](int from, int to) { return PhaseMeasure{100.0 * (to - from) / stride, from, to}; };
  switch (phase) {
    case GaitPhase::StepDuration:
      return seconds(C.initialContact, B.initialContact);
    case GaitPhase::SwingDuration:
      return seconds(B.toeOff, B.initialContact);
    case GaitPhase::StanceDuration:
      return seconds(A.initialContact, B.toeOff);
    case GaitPhase::StanceProportion:
      return percent(A.initialContact, B.toeOff);
    case GaitPhase::DoubleSupportProportion:
      // Adds both double supports: with contacts A 0, C 50, B 100 and toe-offs C 12, B 62, it is
      // 12 + 12 = 24 percent.
      return PhaseMeasure{100.0 * (B.toeOff - C.initialContact + C.toeOff - A.initialContact) / stride,
                          A.initialContact, B.initialContact};
    case GaitPhase::InitialDoubleSupportProportion:
      // Dated like the stance it opens.
      return PhaseMeasure{100.0 * (C.toeOff - A.initialContact) / stride, A.initialContact, B.toeOff};
    case GaitPhase::SingleLimbSupportProportion:
      return percent(C.toeOff, C.initialContact);
    case GaitPhase::TerminalDoubleSupportProportion:
      return percent(C.initialContact, B.toeOff);
    case GaitPhase::SwingProportion:
      return percent(B.toeOff, B.initialContact);
    case GaitPhase::InitialMidSwingProportion:
      return percent(B.toeOff, B.midswing);
    case GaitPhase::TerminalSwingProportion:
      return percent(B.midswing, B.initialContact);
  }
  // Every enumerator returns above; this only satisfies the compiler.
  return percent(A.initialContact, B.initialContact);
}

}  // namespace qumo
