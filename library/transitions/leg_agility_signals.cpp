/*
 * Integrates the third column of the earth-frame acceleration twice into velocity and height, and
 * locates the extremes of both. The steps share the object's members and build on each other:
 * CalculateTranslation fills velocity and height, SmoothVelocity derives the smoothed velocity,
 * FindRateExtrema uses that to find velocity extremes, and FindHeightExtrema searches the height
 * between those. What each step finds also goes to the signals group of the details output.
 */
#include <cmath>
#include <cstddef>
#include <vector>

#include "foundation/log.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"
#include "transitions/leg_agility.h"

namespace qumo {

namespace {

// Sample standard deviation (N - 1); 0 for fewer than two samples.
double SampleSpread(const arma::vec& signal) { return signal.n_elem < 2 ? 0.0 : arma::stddev(signal); }

// Index of the smallest (or largest) sample of first .. last, both included;
// the lowest index on ties.
unsigned ExtremeIndexWithin(const arma::vec& signal, unsigned first, unsigned last, bool largest) {
  unsigned best = first;
  for (unsigned i = first + 1; i <= last; ++i) {
    if (largest ? signal[i] > signal[best] : signal[i] < signal[best]) {
      best = i;
    }
  }
  return best;
}

void WriteIndices(const DetailsGroup& group, const std::string& name, const std::vector<unsigned>& indices) {
  // An empty list writes no dataset, so a reader must take a missing name as no extremes.
  if (!indices.empty()) {
    group.Write(name, indices);
  }
}

}  // namespace

void LegAgility::CalculateTranslation() {
  const double fs = monitorSet.effectiveSampleRate;
  const double cutoff = settings.integrationCutoff;
  // Shorter segments keep their low frequencies until the height, whose
  // filter then reports the segment as too short.
  const bool longerThanKernel = monitorSet.GetDuration() > GetKernelFilterDuration(fs, cutoff);
  const arma::vec acceleration = RemoveMeanAndDrift(
      arma::vec(monitorSet.GetSensorData(location, monitors::EarthAcceleration).col(2)), fs, cutoff, longerThanKernel);
  // The running sum divided by the rate is the integral: 1 m/s2 held for 50 samples at 50 Hz adds
  // 1 m/s. Drift has to go before the next sum, which would let a constant offset grow linearly.
  velocity = RemoveMeanAndDrift(arma::vec(arma::cumsum(acceleration) / fs), fs, cutoff, longerThanKernel);
  height = arma::cumsum(velocity) / fs;
  // Subtracting the low-pass part keeps only the height changes faster than the cut-off.
  height -= FilterKernel(height, fs, cutoff);

  const DetailsGroup signals = SignalsGroup();
  signals.Attribute("sampleRate", fs);
  signals.Attribute("integrationCutoffFrequency", cutoff);
  signals.Write("acceleration", acceleration);
  signals.Write("velocity", velocity);
  signals.Write("height", height);
}

void LegAgility::SmoothVelocity() {
  // Stays empty when the velocity has no usable spread, which FindRateExtrema takes as no
  // extremes.
  velocitySmoothed.reset();
  const double spread = SampleSpread(velocity);
  // The spread is the divisor of the ratio below, so a constant velocity or one with NaN is not
  // smoothed.
  if (spread > 0.0 && std::isfinite(spread)) {
    const double fs = monitorSet.effectiveSampleRate;
    double cutoff = settings.smoothingStartCutoff;
    // Each pass filters the velocity itself, at a lower cut-off.
    for (int pass = 0; pass < settings.smoothingPassesAtMost; ++pass) {
      // Lowered before the first filtering: a start of 3.0 Hz and a step of 0.5 Hz filter at 2.5
      // Hz first, then at 2.0 Hz.
      cutoff -= settings.smoothingStep;
      velocitySmoothed = FilterKernel(velocity, fs, cutoff);
      // With a ratio of 0.8 and a spread of 0.5, a smoothed spread of 0.42 (0.84) goes on and 0.39
      // (0.78) stops. The negation also stops on NaN; if the passes run out, the last result
      // stands.
      if (!(SampleSpread(velocitySmoothed) / spread > settings.smoothingSpreadRatio)) {
        break;
      }
    }
  }
  if (!velocitySmoothed.is_empty()) {
    SignalsGroup().Write("velocitySmoothed", velocitySmoothed);
  }
}

unsigned LegAgility::ClimbToExtreme(const arma::vec& signal, unsigned start, bool upwards) {
  const auto better = [&](unsigned candidate, unsigned current) {
    return upwards ? signal[candidate] > signal[current] : signal[candidate] < signal[current];
  };
  unsigned p = start;
  // Backwards is tried first, and forwards only if that did not move. From index 2 of 1, 3, 2, 4
  // an upward climb therefore ends at index 1, although index 3 is higher. The strict comparison
  // stops at a plateau.
  while (p > 0 && better(p - 1, p)) {
    --p;
  }
  if (p == start) {
    while (p + 1 < signal.n_elem && better(p + 1, p)) {
      ++p;
    }
  }
  return p;
}

void LegAgility::FindRateExtrema() {
  iVelocityMaxima.clear();
  iVelocityMinima.clear();
  if (!velocitySmoothed.is_empty()) {
    // Smoothing shifts and flattens peaks, so each one found there is moved to the nearby peak of
    // the velocity itself. Two may land on the same sample, and both entries are kept.
    for (const unsigned k : FindMaxima(velocitySmoothed, settings.rateThreshold)) {
      iVelocityMaxima.push_back(ClimbToExtreme(velocity, k, true));
    }
    for (const unsigned k : FindMinima(velocitySmoothed, -settings.rateThreshold)) {
      iVelocityMinima.push_back(ClimbToExtreme(velocity, k, false));
    }
  }
  const DetailsGroup signals = SignalsGroup();
  signals.Attribute("velocityThreshold", settings.rateThreshold);
  WriteIndices(signals, "iVelocityMinima", iVelocityMinima);
  WriteIndices(signals, "iVelocityMaxima", iVelocityMaxima);
}

void LegAgility::FindHeightExtrema() {
  iHeightMinima.clear();
  iHeightMaxima.clear();
  if (iVelocityMinima.empty() || iVelocityMaxima.empty()) {
    QUMO_LOG_INFO << "Terminating early because not enough rate minima and maxima were found";
    return;
  }
  std::size_t i = 0;
  std::size_t j = 0;
  // The height is lowest between its fastest fall and its next fastest rise, so the walk starts
  // with a valley if the rate minimum comes first or ties.
  bool valley = iVelocityMaxima[0] >= iVelocityMinima[0];
  // A rate minimum and maximum on one sample would let neither cursor move:
  // the walk then ends instead of turning forever.
  bool previousStepMoved = true;
  while (true) {
    const unsigned m = iVelocityMinima[i];
    const unsigned M = iVelocityMaxima[j];
    bool moved = false;
    if (valley) {
      iHeightMinima.push_back(ExtremeIndexWithin(height, m, M, false));
      // Minima before M belong to this valley. Rate minima 10, 50 and maxima 30, 70 give a low in
      // 10 .. 30, a high in 30 .. 50 and a low in 50 .. 70, then the minima run out.
      while (i < iVelocityMinima.size() && iVelocityMinima[i] < M) {
        ++i;
        moved = true;
      }
      if (i == iVelocityMinima.size()) {
        break;
      }
    } else {
      iHeightMaxima.push_back(ExtremeIndexWithin(height, M, m, true));
      while (j < iVelocityMaxima.size() && iVelocityMaxima[j] < m) {
        ++j;
        moved = true;
      }
      if (j == iVelocityMaxima.size()) {
        break;
      }
    }
    // One step without movement is let through, so a shared sample is entered both as a height
    // minimum and as a maximum before the walk ends.
    if (!moved && !previousStepMoved) {
      break;
    }
    previousStepMoved = moved;
    valley = !valley;
  }
  const DetailsGroup signals = SignalsGroup();
  WriteIndices(signals, "iHeightMinima", iHeightMinima);
  WriteIndices(signals, "iHeightMaxima", iHeightMaxima);
}

}  // namespace qumo
