/*
 * Turns pooled spectral bumps into a frequency band by walking them in order of frequency and
 * summing their normalised power fractions. The sorting has to come first, because both edges are
 * read off that running sum.
 */
#include "upper_limb/tremor_band.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"

namespace qumo {

namespace {

constexpr double kLowerQuantile = 0.25;
constexpr double kUpperQuantile = 0.75;
constexpr double kEdgeWidening = 0.75;  // Hz

}  // namespace

TremorBand EstimateTremorBand(const std::vector<TremorDetector::Bump>& bumps, TremorBand start) {
  std::vector<TremorDetector::Bump> usable;
  for (const TremorDetector::Bump& bump : bumps) {
    if (std::isfinite(bump.frequency) && std::isfinite(bump.powerFraction) && std::isfinite(bump.totalPower)) {
      usable.push_back(bump);
    }
  }
  if (usable.size() < bumps.size()) {
    // A damaged bump must neither move the band nor stop the ordering.
    QUMO_LOG_WARNING << bumps.size() - usable.size()
                     << " spectral bumps with a frequency, power fraction or total power that is not a number were "
                        "left out of the tremor band estimation.";
  }
  // Bumps of equal frequency keep their input order, so the running sum below is the same on every
  // run.
  std::stable_sort(usable.begin(), usable.end(), [](const TremorDetector::Bump& a, const TremorDetector::Bump& b) {
    return a.frequency < b.frequency;
  });
  double sum = 0.0;
  for (const TremorDetector::Bump& bump : usable) sum += bump.powerFraction;
  TremorBand band = start;
  double cumulative = 0.0;
  bool upperFound = false;
  for (const TremorDetector::Bump& bump : usable) {
    // With a zero sum every weight is NaN and no edge moves.
    cumulative += bump.powerFraction / sum;
    // The lower edge is overwritten until the sum reaches a quarter, whereas the upper edge is set
    // once. Fractions 0.1, 0.1, 0.5, 0.3 at 4, 5, 6, 8 Hz give 4.25 and 8.75 Hz.
    if (cumulative < kLowerQuantile) {
      band.lower = bump.frequency - kEdgeWidening;
    }
    if (!upperFound && cumulative > kUpperQuantile) {
      band.upper = bump.frequency + kEdgeWidening;
      upperFound = true;
    }
  }
  return band;
}

}  // namespace qumo
