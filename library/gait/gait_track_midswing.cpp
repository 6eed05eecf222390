// Stage 16: the mid-swing of every step, the first sample of largest
// velocity along the step's direction of progression between toe-off and
// initial contact, with the foot's pitch there.
#include <cstdint>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"

namespace qumo::gt {

void GaitTrack::DetectMidswing() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::DetectMidswing()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used to complete this processing step.");
  }
  for (Stride& stride : strides) {
    for (std::size_t cFoot = 0; cFoot < 2; ++cFoot) {
      Step& step = stride.at(cFoot);
      AssertCondition(step.velocity.n_cols > 0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      const arma::vec v = step.velocity.col(0);
      // Unsigned, so that an event before the transition start fails too.
      const std::uint32_t s = static_cast<std::uint32_t>(std::int64_t{step.iToeOff} - step.iTransitionStart);
      const std::uint32_t e = static_cast<std::uint32_t>(std::int64_t{step.iInitialContact} - step.iTransitionStart);
      AssertCondition(e < v.n_rows, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(s <= e, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(e < step.pitch.n_rows, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      step.iMidswing = step.iToeOff;
      step.pitchMidswing = step.pitch(s);
      double best = v(s);
      for (std::uint32_t j = s + 1; j <= e; ++j) {
        if (v(j) > best) {
          step.iMidswing = step.iTransitionStart + static_cast<int>(j);
          step.pitchMidswing = step.pitch(j);
          best = v(j);
        }
      }
    }
  }
}

}  // namespace qumo::gt
