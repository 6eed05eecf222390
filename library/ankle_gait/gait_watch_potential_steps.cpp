/*
 * Finds the samples at which each side may have taken a step. FindPotentialSteps smooths the
 * acceleration and rotation rate of both sides into magnitudes, then calls
 * FindPotentialStepsOfSide once for each side. A step of one side is looked for where the other
 * side rests: local minima of the other side's rotation rate give the candidates, which are then
 * thinned by spacing, by movement in between and by the side's own rotation.
 * SmoothedRootOfSquareSums also finishes the activity magnitude of the stillness estimate.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/extract_valid.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

using CandidateList = std::vector<std::uint32_t>;

double RangeMaximum(const arma::vec& x, std::uint32_t first, std::uint32_t last) { return x.subvec(first, last).max(); }

// Whether the other side moved enough between two candidates to count as
// having stepped in between.
bool HasTransition(const arma::vec& otherAcceleration, const arma::vec& otherRotationRate, std::uint32_t first,
                   std::uint32_t last, const GaitWatchSettings& settings) {
  // Both ends of the range count, and the two peaks may fall on different samples.
  return RangeMaximum(otherAcceleration, first, last) >= settings.transitionAccelerationMin &&
         RangeMaximum(otherRotationRate, first, last) >= settings.transitionRotationRateMin;
}

// Samples where the other side rests at a local minimum of its rotation rate.
// A flat run of equal values (exact rest, quantised data) counts as one
// minimum at its middle sample, else a perfectly still stance gives none.
CandidateList FindStillMinima(const arma::vec& otherAcceleration, const arma::vec& otherRotationRate,
                              double stillRotationRateMax, const GaitWatchSettings& settings) {
  CandidateList candidates;
  // Signed, so that n - 2 drops below zero for very short signals and the loop is skipped. The
  // first and last samples cannot become candidates, as they lack a neighbour on one side.
  const std::int64_t n = otherRotationRate.n_elem;
  std::int64_t i = 1;
  while (i <= n - 2) {
    const double value = otherRotationRate[i];
    if (!(value < otherRotationRate[i - 1])) {
      ++i;
      continue;
    }
    std::int64_t runEnd = i;
    while (runEnd + 1 < n && otherRotationRate[runEnd + 1] == value) {
      ++runEnd;
    }
    // A run that reaches the end of the signal or goes on falling is no minimum. For 5, 2, 2, 2, 4
    // the run covers indices 1 to 3 and its middle is 2; a run of even length takes the earlier of
    // its two middle samples.
    if (runEnd + 1 < n && value < otherRotationRate[runEnd + 1]) {
      const std::int64_t middle = i + (runEnd - i) / 2;
      const double acceleration = otherAcceleration[middle];
      if (acceleration > settings.stillAccelerationMin && acceleration < settings.stillAccelerationMax &&
          value < stillRotationRateMax) {
        candidates.push_back(static_cast<std::uint32_t>(middle));
      }
    }
    // Samples within the run equal each other, so none of them can start a new fall; going on
    // behind the run keeps the scan to one pass.
    i = runEnd + 1;
  }
  return candidates;
}

}  // namespace

namespace {

// Per-sample sum of squares of the columns, added column by column in the
// order arma::sum(arma::square(X), 1) adds them, read in place.
template <typename Matrix>
arma::vec SquareSums(const Matrix& X) {
  arma::vec sums(X.n_rows, arma::fill::zeros);
  double* s = sums.memptr();
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    const double* x = X.colptr(c);
    for (arma::uword i = 0; i < X.n_rows; ++i) {
      s[i] += x[i] * x[i];
    }
  }
  return sums;
}

// A template lets a matrix and a view into one share the code, and SquareSums reads the view
// without copying it.
template <typename Matrix>
arma::vec SmoothedMagnitudeOf(const Matrix& signal, double sampleRate, double cutoffFrequency) {
  return SmoothedRootOfSquareSums(SquareSums(signal), sampleRate, cutoffFrequency);
}

}  // namespace

arma::vec SmoothedRootOfSquareSums(const arma::vec& squares, double sampleRate, double cutoffFrequency) {
  // Smoothing comes before the root, so the result is the root of the smoothed squares, not a
  // smoothed root.
  arma::vec smoothed = FilterKernel(squares, sampleRate, cutoffFrequency);
  // Should the filter yield a value just below zero, its root would be NaN, which
  // FindPotentialSteps does not accept.
  smoothed.clamp(0.0, arma::datum::inf);
  smoothed = arma::sqrt(smoothed);
  return smoothed;
}

arma::vec SmoothedMagnitude(const arma::mat& signal, double sampleRate, double cutoffFrequency) {
  return SmoothedMagnitudeOf(signal, sampleRate, cutoffFrequency);
}

arma::vec SmoothedMagnitude(const arma::subview<double>& signal, double sampleRate, double cutoffFrequency) {
  return SmoothedMagnitudeOf(signal, sampleRate, cutoffFrequency);
}

arma::uvec FindPotentialStepsOfSide(const arma::vec& ownRotationRate, const arma::vec& otherAcceleration,
                                    const arma::vec& otherRotationRate, double stillRotationRateMax, double sampleRate,
                                    const GaitWatchSettings& settings) {
  static const std::string kPotentialStepsOfSideName = "qumo::FindPotentialStepsOfSide()";
  // The three signals are read at the same sample indices, so their lengths must be equal.
  AssertCondition(
      ownRotationRate.n_elem == otherAcceleration.n_elem && ownRotationRate.n_elem == otherRotationRate.n_elem,
      kPotentialStepsOfSideName, INVALID_OBJECT, "");
  CandidateList candidates = FindStillMinima(otherAcceleration, otherRotationRate, stillRotationRateMax, settings);

  // Spacing: of two neighbours too close or without a transition between
  // them, the one with the lower own rotation rate goes (the earlier on a
  // tie). Each pass judges the list as it stood at its start.
  bool removedAny = true;
  // One pass may not be enough. With own rates of 3, 1 and 2 at three crowded candidates, both
  // pairs drop the middle one, and only the next pass compares the outer two. A further pass needs
  // a removal, so the loop ends. With finite rates the last candidate of the highest rate survives
  // each pass, so the list cannot run empty here.
  while (removedAny && candidates.size() > 1) {
    std::vector<bool> keep(candidates.size(), true);
    for (std::size_t j = 0; j + 1 < candidates.size(); ++j) {
      const std::uint32_t first = candidates[j];
      const std::uint32_t second = candidates[j + 1];
      // Candidates ascend, so the unsigned difference cannot wrap; samples 240 and 300 at 100 Hz
      // are 0.6 s apart.
      const bool separated = (second - first) / sampleRate >= settings.minimumStepSpacing &&
                             HasTransition(otherAcceleration, otherRotationRate, first, second, settings);
      if (!separated) {
        keep[ownRotationRate[first] > ownRotationRate[second] ? j + 1 : j] = false;
      }
    }
    const std::size_t before = candidates.size();
    candidates = ExtractValid(candidates, keep);
    removedAny = candidates.size() < before;
  }

  // Swing: the stepping side itself must rotate.
  candidates.erase(
      std::remove_if(candidates.begin(), candidates.end(),
                     [&](std::uint32_t c) { return ownRotationRate[c] < settings.transitionRotationRateMin; }),
      candidates.end());

  // Transition: neighbours left without a step of the other side between
  // them both go, except that the very first pair gives up only its first.
  std::vector<bool> keep(candidates.size(), true);
  for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
    if (!HasTransition(otherAcceleration, otherRotationRate, candidates[k], candidates[k + 1], settings)) {
      keep[k] = false;
      if (k >= 1) {
        keep[k + 1] = false;
      }
    }
  }
  candidates = ExtractValid(candidates, keep);

  // No candidates give an empty vector, for which FindBouts reports no bouts.
  arma::uvec steps(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    steps[k] = candidates[k];
  }
  return steps;
}

std::array<arma::uvec, 2> GaitWatch::FindPotentialSteps() {
  static const std::string kFindPotentialStepsName = "qumo::GaitWatch::FindPotentialSteps()";
  const ScopedLog scopedLog(kFindPotentialStepsName);
  const double fs = monitorSet.effectiveSampleRate;
  const DetailsGroup detection(detailsFileHandle, detailsPath + "/PotentialStepDetection");
  detection.Attribute("stillAccelerationMin", settings.stillAccelerationMin);
  detection.Attribute("stillAccelerationMax", settings.stillAccelerationMax);
  detection.Attribute("stillRotationRateMax", stillRotationRateMax);
  detection.Attribute("transitionAccelerationMin", settings.transitionAccelerationMin);
  detection.Attribute("transitionRotationRateMin", settings.transitionRotationRateMin);

  const std::array<std::string, 2> sideGroups{"FootL", "FootR"};
  std::array<arma::vec, 2> accelerations;
  std::array<arma::vec, 2> rotationRates;
  for (int s = 0; s < 2; ++s) {
    accelerations[s] = SmoothedMagnitude(monitorSet.ViewSensorData(locations[s], monitors::Accelerometer), fs,
                                         settings.cutoffFrequency);
    rotationRates[s] =
        SmoothedMagnitude(monitorSet.ViewSensorData(locations[s], monitors::Gyroscope), fs, settings.cutoffFrequency);
    // Comparisons with NaN are false and would silently hide steps, so such data is reported here,
    // before anything of this side is written.
    if (!accelerations[s].is_finite() || !rotationRates[s].is_finite()) {
      Raise(kFindPotentialStepsName, INVALID_FILE,
            "The accelerometer or magnetometer data contained an entry that was not a number, which made analysis "
            "impossible.");
    }
    const DetailsGroup side = detection.Child(sideGroups[s]);
    side.Write("smoothedGyroscopeMagnitudes", rotationRates[s]);
    side.Write("smoothedAccelerometerMagnitudes", accelerations[s]);
    // The argument is computed before Write is entered, so the test spares building the times of
    // the whole recording when the group is not open.
    if (side.IsOpen()) {
      side.Write("epochDays", monitorSet.GetEpochDays());
    }
    side.Attribute("sampleRate", fs);
  }
  AssertCondition(accelerations[0].n_elem == accelerations[1].n_elem, kFindPotentialStepsName, nullptr,
                  detailsFileHandle, INVALID_OBJECT, "");
  AssertCondition(rotationRates[0].n_elem == rotationRates[1].n_elem, kFindPotentialStepsName, nullptr,
                  detailsFileHandle, INVALID_OBJECT, "");

  std::array<arma::uvec, 2> steps;
  // A second loop, because each side needs the signals of the other one, o, which must have been
  // smoothed first.
  for (int s = 0; s < 2; ++s) {
    const int o = 1 - s;
    steps[s] = FindPotentialStepsOfSide(rotationRates[s], accelerations[o], rotationRates[o], stillRotationRateMax, fs,
                                        settings);
    detection.Child(sideGroups[s]).Write("Steps/iSteps", steps[s]);
  }
  return steps;
}

}  // namespace qumo
