// Stages 17 and 18: which strides count. ValidateStrides checks every step
// for plausible height change, displacement and orientation change and marks
// the strides that overlap a lumbar turn; LinkStrides decides which strides
// continue into the next one, so that consecutive strides form a bout.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/validation_statistics.h"
#include "hdf/details_group.h"
#include "numeric/euler_angles.h"
#include "numeric/wrap_angle.h"

namespace qumo::gt {

// Judges each foot's step over its transition, from the end of one stance to the start of the
// next, and gathers failures as bits in a local table before merging them into each step's valid
// field. No stride is removed here; a failing one stays in the list with its bits set. LinkStrides
// reads those bits together with step timing and stance periods to set nextStepPartOfBout, so it
// has to run after ValidateStrides. Both rely on the transition and next-step samples that
// FindStrides stores.
void GaitTrack::ValidateStrides() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::ValidateStrides()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  validityCriteria.push_back(
      {"Height of foot changed by more than " + NumberToString("%5.2f", settings.heightChangeMax) + " m",
       HEIGHT_CHANGE});
  validityCriteria.push_back(
      {"Change in foot position was less than " + NumberToString("%5.2f", settings.displacementMin) + " m",
       DISPLACEMENT_TOO_SMALL});
  validityCriteria.push_back(
      {"Change in foot position was larger than " + NumberToString("%5.2f", settings.displacementMax) + " m",
       DISPLACEMENT_TOO_LARGE});
  // For the three angle criteria the text prints the settings limit in degrees, while the test
  // further down compares with its derived counterpart.
  validityCriteria.push_back(
      {"Bank angle changed by more than " + NumberToString("%4.1f", settings.bankChangeMax) + "$^{\\circ}$",
       BANK_CHANGE});
  validityCriteria.push_back(
      {"Elevation angle changed by more than " + NumberToString("%4.1f", settings.elevationChangeMax) + "$^{\\circ}$",
       ELEVATION_CHANGE});
  validityCriteria.push_back(
      {"Heading angle changed by more than " + NumberToString("%4.1f", settings.headingChangeMax) + "$^{\\circ}$",
       HEADING_CHANGE});

  const std::size_t S = strides.size();
  // Indexed foot first, so that each foot's flags can be handed to the statistics as one vector.
  std::vector<std::vector<std::uint32_t>> flags(2, std::vector<std::uint32_t>(S, 0));
  for (std::size_t i = 0; i < S; ++i) {
    for (std::size_t f = 0; f < 2; ++f) {
      const Step& step = strides[i].at(f);
      const Foot& foot = feet.at(f);
      std::uint32_t& flag = flags[f][i];

      const arma::uword last = step.position.n_rows - 1;
      if (std::abs(step.position(last, 2) - step.position(0, 2)) > settings.heightChangeMax) {
        flag |= HEIGHT_CHANGE;
      }
      // This is the length of the last position row itself, height included, so it equals the
      // distance covered only if the track starts at the origin. The height test above subtracts
      // row 0 instead.
      const double displacement = arma::norm(step.position.row(last));
      if (displacement < settings.displacementMin) {
        flag |= DISPLACEMENT_TOO_SMALL;
      }
      if (displacement > settings.displacementMax) {
        flag |= DISPLACEMENT_TOO_LARGE;
      }

      const arma::uword iStart = static_cast<arma::uword>(step.iTransitionStart);
      const arma::uword iEnd = static_cast<arma::uword>(step.iTransitionEnd);
      const double t0 = epochDays(iStart);
      const double t1 = epochDays(iEnd);
      AssertCondition(t1 >= t0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      bool overlap = false;
      for (arma::uword k = 0; k < turnEpochDays.n_rows && !overlap; ++k) {
        AssertCondition(turnEpochDays.n_cols == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
        // Closed intervals: touching ends count. A turn from 10 to 12 and a transition from 12 to
        // 13 overlap, since 10 <= 13 and 12 >= 12.
        overlap = turnEpochDays(k, 0) <= t1 && turnEpochDays(k, 1) >= t0;
      }

      const arma::vec anglesEnd = QuaternionToEulerAngles(arma::vec(foot.orientation.row(iEnd).t()), true);
      const arma::vec anglesStart = QuaternionToEulerAngles(arma::vec(foot.orientation.row(iStart).t()), true);
      // Wrapping keeps a crossing of the half-turn from looking like a large change: 179 to -179
      // degrees differs by 358, which wraps to -2 and yields 2.
      const auto change = [&](arma::uword a) { return std::abs(WrapAngle(std::abs(anglesEnd(a) - anglesStart(a)))); };
      if (change(0) > derived.bankChangeMax) {
        flag |= BANK_CHANGE;
      }
      if (change(1) > derived.elevationChangeMax) {
        flag |= ELEVATION_CHANGE;
      }
      // An overlap replaces only the heading test; bank and elevation failures are still recorded
      // beside TURN.
      if (overlap) {
        // A turning stride changes heading by design.
        flag |= TURN;
      } else if (change(2) > derived.headingChangeMax) {
        flag |= HEADING_CHANGE;
      }
    }
  }

  // The flags hold only bits set in this method, although validityCriteria also carries the
  // entries FindStrides appended.
  WriteValidationStatistics(DetailsGroup(detailsFile, detailsPrefix + "/Strides/Validations/Validation2"),
                            validityCriteria, flags[0], flags[1]);

  for (std::size_t f = 0; f < 2; ++f) {
    double sum = 0.0;
    std::size_t retained = 0;
    for (std::size_t i = 0; i < S; ++i) {
      Step& step = strides[i].at(f);
      step.valid |= flags[f][i];
      // Exact equality with TURN matters: a turning step that also failed another criterion is
      // left out of the toe-out mean.
      if (flags[f][i] == 0 || flags[f][i] == TURN) {
        sum += WrapAngle((step.toeOutAngleStart + step.toeOutAngleEnd) / 2.0);
        ++retained;
      }
    }
    // With no retained step there is no mean to judge, and the division by zero is avoided.
    if (retained > 0) {
      const double mean = sum / static_cast<double>(retained);
      if (mean > derived.toeOutMax || mean < derived.toeOutMin) {
        Warn(kFunctionName, outputFile, detailsFile, EXCESSIVE_TOE_OUT_ANGLE,
             std::string("The mean toe-out angle of the ") + (f == 0 ? "left" : "right") + " foot (" +
                 NumberToString("%4.1f", mean / kRadiansPerDegree) + " degrees) is outside the normal range.");
      }
    }
  }
}

void GaitTrack::LinkStrides() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::LinkStrides()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used to complete this processing step.");
  }
  // The last stride has no successor and the loop below stops before it, so its flags are set
  // here.
  strides.back().at(0).nextStepPartOfBout = false;
  strides.back().at(1).nextStepPartOfBout = false;
  const double fs = sampleRate;
  // Strides marked only for turning or for a heading change still continue
  // a bout.
  const auto leftCounts = [](const Step& step) {
    return step.valid == 0 || (step.valid & (TURN | HEADING_CHANGE)) != 0;
  };
  for (std::size_t i = 0; i + 1 < strides.size(); ++i) {
    Stride& C = strides[i];
    const Stride& N = strides[i + 1];
    const double lr = (C.at(1).iStep - C.at(0).iStep) / fs;
    const double rl = (N.at(0).iStep - C.at(1).iStep) / fs;
    // The limits are inclusive here but strict in the link test, so a duration exactly at a limit
    // passes this check yet breaks the bout.
    AssertCondition(settings.leftToRightMin <= lr && lr <= settings.leftToRightMax, kFunctionName, outputFile,
                    detailsFile, INVALID_OBJECT);
    // Neighbours in the list need not be consecutive steps, because FindStrides drops candidates.
    // With left steps at 100, 200 and 300 and the one at 200 dropped, the first stride's next
    // detected step is 200, not 300, so no link is made. The stance comparisons likewise require
    // that the period ending one stride opens the next.
    const bool linked = leftCounts(C[0]) && leftCounts(N.at(0)) && N[0].stanceBefore.first == C[0].stanceAfter.first &&
                        N.at(1).stanceBefore.last == C[1].stanceAfter.last && lr > settings.leftToRightMin &&
                        rl > settings.leftToRightMin && lr < settings.leftToRightMax && rl < settings.leftToRightMax &&
                        C[0].iNextStepDetected == N[0].iStep && C[1].iNextStepDetected == N[1].iStep;
    C[0].nextStepPartOfBout = linked;
    C[1].nextStepPartOfBout = linked;
  }
}

}  // namespace qumo::gt
