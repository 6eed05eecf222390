// Stages 14 and 15: toe-off and initial contact of every step, from the
// step's pitch series (relative to its first sample) and, for the contact,
// its forward velocity and acceleration. Toe-off is where the pitch first
// rises through the middle of its range before its largest value; initial
// contact is the smallest pitch between toe-off and the end of the landing's
// deceleration. A stride whose toe-offs cannot be placed in order is dropped.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"

namespace qumo::gt {

namespace {

// Places the toe-off of `step` in its pitch from relative sample `L` on.
// False when the window is empty or the toe-off falls outside the transition.
bool PlaceToeOff(Step& step, int L) {
  const int n = static_cast<int>(step.pitch.n_rows);
  if (n - 1 < L) {
    return false;
  }
  step.pitchToeOff = std::numeric_limits<double>::lowest();
  const arma::vec window = step.pitch.subvec(static_cast<arma::uword>(L), static_cast<arma::uword>(n - 1));
  const arma::uword p = window.index_max();
  const double maximum = window(p);
  step.iPitchMax = step.iTransitionStart + L + static_cast<int>(p);
  step.pitchMax = maximum;
  const double minimum = window.head(p + 1).min();
  const double threshold = (maximum + minimum) / 2.0;
  step.iToeOff = step.iTransitionStart;
  for (int k = L; k < n; ++k) {
    if (step.pitch(static_cast<arma::uword>(k)) >= threshold) {
      step.iToeOff = step.iTransitionStart + k;
      step.pitchToeOff = step.pitch(static_cast<arma::uword>(k));
      break;
    }
  }
  return step.iTransitionStart <= step.iToeOff && step.iToeOff <= step.iTransitionEnd;
}

}  // namespace

void GaitTrack::DetectToeOff() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::DetectToeOff()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used to complete this processing step.");
  }
  std::vector<bool> keep(strides.size(), true);
  for (std::size_t i = 0; i < strides.size(); ++i) {
    Step& left = strides[i].at(0);
    Step& right = strides[i].at(1);
    // Each toe-off is searched after the other foot's previous one, which is
    // that of a dropped stride too: its right step keeps its last toe-off.
    const int leftStart = i == 0 ? 0 : std::max(0, strides[i - 1].at(1).iToeOff - left.iTransitionStart + 1);
    if (!PlaceToeOff(left, leftStart) || !PlaceToeOff(right, std::max(0, left.iToeOff - right.iTransitionStart + 1)) ||
        left.iToeOff >= right.iToeOff) {
      keep[i] = false;
    }
  }
  strides = ExtractValid(std::move(strides), keep);
}

void GaitTrack::DetectInitialContact() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::DetectInitialContact()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used to complete this processing step.");
  }
  const auto check = [&](bool condition) {
    AssertCondition(condition, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  };
  for (std::size_t i = 0; i < strides.size(); ++i) {
    for (std::size_t cFoot = 0; cFoot < 2; ++cFoot) {
      Step& step = strides[i].at(cFoot);
      const int s = step.iTransitionStart;
      const long long n = static_cast<long long>(step.iTransitionEnd) - s + 1;
      check(step.iToeOff >= s);
      const long long t = static_cast<long long>(step.iToeOff) - s;
      check(t <= n - 1);
      const auto hasRows = [n](const arma::mat& m) { return static_cast<long long>(m.n_rows) == n; };
      check(hasRows(step.velocity) && step.velocity.n_cols > 0 && hasRows(step.acceleration) &&
            step.acceleration.n_cols > 0 && hasRows(step.pitch));
      const arma::vec v = step.velocity.col(0);
      const arma::vec a = step.acceleration.col(0);

      // The landing is searched up to the other foot's next toe-off.
      long long e = n - 1;
      if (cFoot == 0) {
        e = static_cast<long long>(strides[i].at(1).iToeOff) - s;
      } else if (i + 1 < strides.size()) {
        e = static_cast<long long>(strides[i + 1].at(0).iToeOff) - s;
      }
      if (e < 0 || e > n - 1) {
        e = n - 1;
      }
      check(e < n && t <= e);

      const arma::uword ut = static_cast<arma::uword>(t);
      const arma::uword ue = static_cast<arma::uword>(e);
      const arma::uword m = ut + v.subvec(ut, ue).index_max();
      const arma::uword d = m + a.subvec(m, ue).index_min();
      // The contact window ends where the landing's deceleration is over.
      // A transition of fewer than two samples has nothing to scan.
      arma::uword c = ue;
      if (n >= 2) {
        const arma::uword limit = std::min(static_cast<arma::uword>(n - 2), ue);
        for (arma::uword k = d; k <= limit; ++k) {
          if (v(k + 1) > v(k) || v(k) <= settings.stoppedSpeed || a(k) > settings.fadedDeceleration) {
            c = k;
            break;
          }
        }
      }
      check(c >= ut);

      step.pitchInitialContact = std::numeric_limits<double>::max();
      for (arma::uword k = ut; k <= c; ++k) {
        if (step.pitch(k) < step.pitchInitialContact) {
          step.pitchInitialContact = step.pitch(k);
          step.iInitialContact = s + static_cast<int>(k);
        }
      }
      const long long contact = static_cast<long long>(step.iInitialContact) - s;
      check(0 <= contact && contact < n);
    }
  }
}

}  // namespace qumo::gt
