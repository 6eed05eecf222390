// Stages 9 and 10: earth-frame velocity of each foot from its earth
// acceleration, on the premise that a foot in a stance period does not move.
// Stage 9 integrates the whole recording between stance periods forwards and
// backwards and trusts each pass in inverse proportion to how long it has run;
// stage 10 integrates again over each step of each stride, blends the two
// directions linearly by the distance to the step's ends, and marks where the
// step's burst of acceleration begins and ends.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"

namespace qumo::gt {

namespace {

// The loops below walk N x 3 matrices by row with raw column pointers; every
// index is a loop index inside [0, N), so the shapes are asserted first.
struct Columns {
  explicit Columns(arma::mat& m) : x(m.colptr(0)), y(m.colptr(1)), z(m.colptr(2)) {}
  double* x;
  double* y;
  double* z;
};

struct ConstColumns {
  explicit ConstColumns(const arma::mat& m) : x(m.colptr(0)), y(m.colptr(1)), z(m.colptr(2)) {}
  const double* x;
  const double* y;
  const double* z;
};

bool IsNx3(const arma::mat& m, arma::uword N) { return m.n_rows == N && m.n_cols == 3; }

// target(to) = target(from) + sign * (a(from) + a(to)) / (2 fs): one trapezoid
// step of the integral of `a`, forwards (sign 1) or backwards (sign -1).
inline void Trapezoid(const ConstColumns& a, Columns& target, arma::uword from, arma::uword to, double sign,
                      double halfStep) {
  target.x[to] = target.x[from] + sign * (a.x[from] + a.x[to]) * halfStep;
  target.y[to] = target.y[from] + sign * (a.y[from] + a.y[to]) * halfStep;
  target.z[to] = target.z[from] + sign * (a.z[from] + a.z[to]) * halfStep;
}

}  // namespace

void GaitTrack::EstimateInitialVelocities() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::EstimateInitialVelocities()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(nFeet == 2, kFunctionName, outputFile, detailsFile, INSUFFICIENT_STEPS_DETECTED);
  const arma::uword N = static_cast<std::uint32_t>(epochDays.n_rows);
  const double halfStep = 1.0 / (2.0 * sampleRate);
  for (std::uint32_t cFoot = 0; cFoot < nFeet; ++cFoot) {
    Foot& foot = feet.at(cFoot);
    AssertCondition(IsNx3(foot.accelerationEarthFrame, N), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    foot.velocity.zeros(N, 3);
    arma::mat vF(N, 3, arma::fill::zeros);
    arma::mat vB(N, 3, arma::fill::zeros);
    arma::mat pF(N, 3, arma::fill::zeros);
    arma::mat pB(N, 3, arma::fill::zeros);
    arma::mat pS(N, 3, arma::fill::zeros);
    // Samples since the integration last started from zero; 0 in stance.
    arma::vec cF(N, arma::fill::ones);
    arma::vec cB(N, arma::fill::ones);
    for (const Segment& stance : foot.iSegments) {
      // Bounds checked: a reversed or outside period throws here.
      cF.rows(static_cast<arma::uword>(stance.first), static_cast<arma::uword>(stance.last)).zeros();
      cB.rows(static_cast<arma::uword>(stance.first), static_cast<arma::uword>(stance.last)).zeros();
    }

    const ConstColumns a(foot.accelerationEarthFrame);
    Columns velocityForward(vF), velocityBackward(vB), positionForward(pF), positionBackward(pB);
    const ConstColumns constVF(vF), constVB(vB);
    if (N >= 2) {
      for (arma::uword j = 1; j < N; ++j) {
        if (cF[j] != 0.0) {
          Trapezoid(a, velocityForward, j - 1, j, 1.0, halfStep);
          Trapezoid(constVF, positionForward, j - 1, j, 1.0, halfStep);
          cF[j] = cF[j - 1] + 1.0;
        }
      }
      for (arma::uword i = N - 1; i-- > 0;) {
        if (cB[i] != 0.0) {
          Trapezoid(a, velocityBackward, i + 1, i, -1.0, halfStep);
          Trapezoid(constVB, positionBackward, i + 1, i, -1.0, halfStep);
          cB[i] = cB[i + 1] + 1.0;
        }
      }
    }
    for (arma::uword j = 0; j < N; ++j) {
      if (cF[j] != 0.0 && cB[j] != 0.0) {
        const double wF = 1.0 / cF[j];
        const double wB = 1.0 / cB[j];
        for (arma::uword c = 0; c < 3; ++c) {
          foot.velocity(j, c) = (wF * vF(j, c) + wB * vB(j, c)) / (wF + wB);
          pS(j, c) = (wF * pF(j, c) + wB * pB(j, c)) / (wF + wB);
        }
      }
    }

    const DetailsGroup group(detailsFile,
                             detailsPrefix + "/Initial Velocities/" + monitors::GetLocationString(foot.location));
    group.Write("positionForward", pF);
    group.Write("positionBackward", pB);
    group.Write("positionSmoothed", pS);
    group.Write("velocityForward", vF);
    group.Write("velocityBackward", vB);
    group.Write("velocitySmoothed", foot.velocity);
    group.Write("accelerationEarthFrame", foot.accelerationEarthFrame);
  }
}

void GaitTrack::EstimateFinalVelocities() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::EstimateFinalVelocities()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const arma::uword N = static_cast<std::uint32_t>(epochDays.n_rows);
  const double halfStep = 1.0 / (2.0 * sampleRate);
  const int margin = derived.burstMargin;
  arma::mat A;
  arma::mat vF(N, 3);
  arma::mat vB(N, 3);
  // Normalised cumulative acceleration energy of the last step processed.
  arma::vec C(N, arma::fill::zeros);
  for (std::uint32_t cFoot = 0; cFoot < nFeet; ++cFoot) {
    Foot& foot = feet.at(cFoot);
    AssertCondition(IsNx3(foot.velocity, N), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    AssertCondition(IsNx3(foot.accelerationEarthFrame, N), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    A = foot.accelerationEarthFrame;
    vF.zeros();
    vB.zeros();
    const ConstColumns a(A);
    Columns velocityForward(vF), velocityBackward(vB);
    const DetailsGroup group(detailsFile,
                             detailsPrefix + "/Final Velocities/" + monitors::GetLocationString(foot.location));

    if (group.IsOpen()) {
      // The whole recording, stance-gated, for inspection only: each step
      // below integrates relative to its own first and last sample, so the
      // final velocities do not depend on these values.
      arma::uvec still(N, arma::fill::zeros);
      for (const Segment& stance : foot.iSegments) {
        still.rows(static_cast<arma::uword>(stance.first), static_cast<arma::uword>(stance.last)).ones();
      }
      if (N >= 2) {
        for (arma::uword j = 1; j < N; ++j) {
          if (still[j] == 0) {
            Trapezoid(a, velocityForward, j - 1, j, 1.0, halfStep);
          }
        }
        for (arma::uword i = N - 1; i-- > 0;) {
          if (still[i] == 0) {
            Trapezoid(a, velocityBackward, i + 1, i, -1.0, halfStep);
          }
        }
      }
    }

    for (Stride& stride : strides) {
      Step& step = stride.at(cFoot);
      const int s = step.iTransitionStart;
      const int e = step.iTransitionEnd;
      step.iAccelerationBegin = s;
      step.iAccelerationEnd = e;

      // Bounds checked: a reversed or outside transition throws here.
      const arma::mat transition = A.rows(static_cast<arma::uword>(s), static_cast<arma::uword>(e));
      C = arma::cumsum(arma::sum(arma::square(transition), 1));
      const double energy = C(C.n_elem - 1);
      // A zero energy leaves nothing to normalise by; an infinite one would
      // pass "> 0" and then turn every fraction into NaN.
      AssertCondition(std::isfinite(energy) && energy > 0.0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      C /= energy;

      int b = s;
      while (b < e && C(static_cast<arma::uword>(b - s)) < settings.burstFraction) {
        ++b;
      }
      int t = e;
      while (t > b && C(static_cast<arma::uword>(t - s)) > 1.0 - settings.burstFraction) {
        --t;
      }
      step.iAccelerationBegin = std::max(s, b - margin);
      step.iAccelerationEnd = std::min(e, t + margin);

      if (e - s >= 2) {
        const arma::uword first = static_cast<arma::uword>(s);
        const arma::uword last = static_cast<arma::uword>(e);
        for (arma::uword j = first + 1; j < last; ++j) {
          Trapezoid(a, velocityForward, j - 1, j, 1.0, halfStep);
        }
        for (arma::uword i = last - 1; i > first; --i) {
          Trapezoid(a, velocityBackward, i + 1, i, -1.0, halfStep);
        }
        for (arma::uword j = first + 1; j < last; ++j) {
          const double w1 = 1.0 / static_cast<double>(j - first);
          const double w2 = 1.0 / static_cast<double>(last - j);
          for (arma::uword c = 0; c < 3; ++c) {
            foot.velocity(j, c) = (w1 * (vF(j, c) - vF(first, c)) + w2 * (vB(j, c) - vB(last, c))) / (w1 + w2);
          }
        }
      }
    }

    group.Attribute("accelerationStillThreshold", settings.burstFraction);
    group.Write("accelerationEarthFrame", A);
    group.Write("velocityForward", vF);
    group.Write("velocityBackward", vB);
    group.Write("velocitySmoothed", foot.velocity);
    group.Write("accelerationCumulativeForward", C);
    group.Write("accelerationCumulativeBackward", C);
  }
}

}  // namespace qumo::gt
