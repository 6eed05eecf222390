// Tremor windows and bouts: the tremor bump of each window, its amplitudes,
// and the runs of tremor and action windows as bouts.
#include <cmath>
#include <limits>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_datasets.h"
#include "upper_limb/tremor_detector.h"

namespace qumo {

// Picks for each window the strongest spectral bump inside the tremor band, turns its power into
// position and rotation amplitudes, and joins neighbouring flagged windows into intervals written
// to the details file. FindTremor needs the frequency grid, the window times and the bumps to be
// in place, and leaves one tremor flag per window. WriteBouts passes those flags, and then the
// action flags, through FindBouts, so both sets must be filled before it runs.
void TremorDetector::FindTremor() {
  const std::string name = "qumo::TremorDetector::FindTremor()";
  const ScopedLog log(name);
  const double lower = tremorFrequencyLowerBound;
  const double upper = tremorFrequencyUpperBound;

  // The band must start above the grid's first bin and hold two bins.
  const arma::uword F = frequencies.n_elem;
  // An empty grid keeps first at 0, and a lower bound at or below the first bin also gives 0, so
  // the first assertion stops both. On a grid of 0, 1, 2, ... 10 with bounds 3 and 7, first
  // becomes 3 and last 7.
  arma::uword first = 0;
  arma::uword last = 0;
  if (F > 0) {
    first = F - 1;
    for (arma::uword k = 0; k < F; ++k) {
      if (!(frequencies[k] < lower)) {
        first = k;
        break;
      }
    }
    last = first;
    // The search runs downwards and stops above first, so the unsigned index cannot wrap below
    // zero. If no later bin is within the upper bound, last stays equal to first and the third
    // assertion fails.
    for (arma::uword k = F - 1; k > first; --k) {
      if (!(frequencies[k] > upper)) {
        last = k;
        break;
      }
    }
  }
  AssertCondition(first != 0, name, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(last < F, name, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(first < last, name, outputFile, detailsFile, INVALID_OBJECT);

  const arma::uword W = times.n_elem;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fraction starts at zero because it is the value the bumps have to beat; a NaN here would
  // reject them all. A window without an accepted bump therefore writes fraction 0 and NaN for its
  // other values.
  arma::vec powerFraction = arma::zeros<arma::vec>(W);
  tremorFrequency.set_size(W);
  tremorFrequency.fill(nan);
  positionAmplitude.set_size(W);
  positionAmplitude.fill(nan);
  rotationAmplitude.set_size(W);
  rotationAmplitude.fill(nan);
  arma::vec bumpStart(W, arma::fill::value(nan));
  arma::vec bumpEnd(W, arma::fill::value(nan));
  arma::vec bumpPowerEA(W, arma::fill::value(nan));
  arma::vec bumpPowerRV(W, arma::fill::value(nan));
  tremorDetected.assign(W, false);

  const double twoPi = 2.0 * kPi;
  for (const Bump& bump : allBumps) {
    const arma::uword w = bump.window;
    // Both bounds are inclusive, and the negated form also skips a bump whose frequency is NaN.
    if (!(lower <= bump.frequency && bump.frequency <= upper)) {
      continue;
    }
    // A NaN fraction never passes; on equal fractions the earlier bump stays.
    if (!(bump.powerFraction > powerFraction.at(w) && bump.powerFraction > settings_.tremorThreshold)) {
      continue;
    }
    // A sinusoid's acceleration is omega squared times its displacement, and its angular rate is
    // omega times its angle, hence the two divisors below. At 5 Hz omega is about 31.4, so a
    // powerEA of 1 gives sqrt(4) / 987, about 0.002.
    const double omega = twoPi * bump.frequency;
    powerFraction[w] = bump.powerFraction;
    tremorFrequency[w] = bump.frequency;
    tremorDetected[w] = true;
    bumpStart[w] = bump.frequencyStart;
    bumpEnd[w] = bump.frequencyEnd;
    bumpPowerEA[w] = bump.powerEA;
    bumpPowerRV[w] = bump.powerRV;
    // The densities are two-sided: the positive half of a sinusoid of
    // amplitude A holds A^2 / 4.
    positionAmplitude[w] = std::sqrt(4.0 * bump.powerEA) / (omega * omega);
    rotationAmplitude[w] = std::sqrt(4.0 * bump.powerRV) / omega;
  }

  const DetailsGroup group = DetailsGroup(detailsFile, AlgorithmGroup()).Child("Tremor Detection");
  group.Attribute("tremorThreshold", settings_.tremorThreshold);
  group.Attribute("tremorFrequencyLowerBound", lower);
  group.Attribute("tremorFrequencyUpperBound", upper);
  group.Write("powerFraction", powerFraction);
  group.Write("positionAmplitude", positionAmplitude);
  group.Write("rotationAmplitude", rotationAmplitude);
  group.Write("frequency", tremorFrequency);
  group.Write("bumpFrequencyStart", bumpStart);
  group.Write("bumpFrequencyEnd", bumpEnd);
  group.Write("bumpPowersEA", bumpPowerEA);
  group.Write("bumpPowersRV", bumpPowerRV);
  group.Write("times", times);
  group.Write("epochDays", epochDays);
}

void TremorDetector::FindBouts(std::vector<bool>& flags, arma::Mat<double>& boutsSeconds,
                               arma::Mat<double>& boutsEpochDays) {
  const arma::uword n = times.n_elem;
  // A single window has no step to measure, so the output matrices stay as the caller passed them.
  if (n < 2) {
    return;
  }
  AssertCondition(flags.size() == n && epochDays.n_elem == n, "qumo::TremorDetector::FindBouts(...)", INVALID_ARGUMENT,
                  "The window flags, times and epoch days must have one entry per window.");
  std::vector<std::pair<arma::uword, arma::uword>> runs;
  for (arma::uword k = 0; k < n; ++k) {
    if (!flags[k]) {
      continue;
    }
    // A flagged predecessor has already opened a run, so runs.back() exists. Flags 0 1 1 0 1 give
    // the runs (1, 2) and (4, 4).
    if (k > 0 && flags[k - 1]) {
      runs.back().second = k;
    } else {
      runs.emplace_back(k, k);
    }
  }
  // Sizing before the empty check leaves 0 by 2 matrices when nothing is flagged, which also
  // clears the rows of an earlier call.
  boutsSeconds.set_size(runs.size(), 2);
  boutsEpochDays.set_size(runs.size(), 2);
  if (runs.empty()) {
    return;
  }
  // The median keeps a gap in the recording from stretching the step: times 0, 1, 2, 10 differ by
  // 1, 1, 8 and give a half step of 0.5.
  const double halfStepDays = 0.5 * arma::median(arma::diff(epochDays));
  const double halfStepSeconds = 0.5 * arma::median(arma::diff(times));
  for (arma::uword b = 0; b < runs.size(); ++b) {
    boutsEpochDays(b, 0) = epochDays[runs[b].first] - halfStepDays;
    boutsEpochDays(b, 1) = epochDays[runs[b].second] - halfStepDays;
    boutsSeconds(b, 0) = times[runs[b].first] - halfStepSeconds;
    boutsSeconds(b, 1) = times[runs[b].second] - halfStepSeconds;
  }
}

void TremorDetector::WriteBouts() {
  const ScopedLog log("qumo::TremorDetector::WriteBouts()");
  const DetailsGroup group(detailsFile, AlgorithmGroup());
  arma::mat seconds;
  arma::mat days;
  // Both calls fill the same two matrices, so the tremor bouts must be written before the action
  // bouts replace them.
  FindBouts(tremorDetected, seconds, days);
  group.Write("Tremor Detection/tremorBoutsEpochDays", days);
  group.Write("Tremor Detection/tremorBoutsTimes", seconds);
  DetailsGroup(detailsFile, "/Intervals/Tremor").Write("epochDays", days);
  FindBouts(actionDetected, seconds, days);
  group.Write("Action Detection/actionBoutsEpochDays", days);
  group.Write("Action Detection/actionBoutsTimes", seconds);
  DetailsGroup(detailsFile, "/Intervals/Action").Write("epochDays", days);
}

}  // namespace qumo
