// Gait sequence detector A: the 100 Hz acceleration cut into 3 s windows
// every 1.5 s; a window is gait when its vertical acceleration is active, its
// vertical and anteroposterior accelerations convolved with a one-cycle 2 Hz
// sine show a plausible number of cycle peaks, and the trunk is upright.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "foundation/log.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/fir_design.h"
#include "numeric/fir_filter.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "passive/gait_bouts.h"
#include "passive/gait_windows.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kWindowRate = 100.0;       // Hz, the detector's working rate
constexpr arma::uword kDropped = 99;        // first band-passed samples left out
constexpr int kBandpassTaps = 201;          // 0.5 to 3 Hz at 100 Hz
constexpr double kTemplateFrequency = 2.0;  // Hz
constexpr arma::uword kTemplateLength = 51;
constexpr double kMinimumCrossingDistance = 10.0;  // samples

// x convolved with the template, the first samples dropped so that output m
// sums template[j] * x[m + (length - 1) - j].
arma::vec TrimmedConvolution(const arma::vec& x, const arma::vec& sine) {
  const arma::vec full = arma::conv(x, sine);
  return full.subvec(kTemplateLength - 1, x.n_elem + kTemplateLength - 2);
}

arma::uvec AsStored(const std::vector<arma::uword>& positions) {
  arma::uvec stored(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) stored(i) = positions[i];
  return stored;
}

std::vector<arma::uword> Intersection(const std::vector<arma::uword>& a, const std::vector<arma::uword>& b) {
  std::vector<arma::uword> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

}  // namespace

void LumbarPassive::DetectGaitSequencesGSDA() {
  ScopedLog log("void qumo::LumbarPassive::DetectGaitSequences()");
  const DetailsGroup root(detailsFile, detailsPrefix);
  const DetailsGroup group = root.Child("GSDA");

  const std::pair<int, int> factors = ResamplingFactors(monitorSet.sampleRate, kWindowRate);
  // Column by column, so that only one column of the recording is copied at
  // a time; the lateral column only serves the details file. The recording's
  // lumbar frame is x down, y right, z backward; the detector's templates
  // and thresholds are those of a frame with x up, y right and z forward
  // (the anterior peaks are counted above a positive threshold), so x and z
  // change sign: half a turn about y.
  const arma::subview<double> raw = LumbarAcceleration();
  const auto resampled = [&](arma::uword c, double sign) {
    return arma::vec(ResamplePolyphase(arma::mat(raw.col(c)), factors.first, factors.second, nullptr, "") *
                     (sign / kRoundedGravity));
  };
  const arma::vec vertical = resampled(0, -1.0);
  const arma::vec anteroposterior = resampled(2, -1.0);
  if (root.IsOpen()) root.Write("acc", arma::join_rows(vertical, resampled(1, 1.0), anteroposterior).eval());
  const arma::uword n = vertical.n_elem;
  const double duration = static_cast<double>(n) / kWindowRate;
  if (duration < settings_.minimumBoutDuration || n < kDropped + kGaitWindowHop) {
    QUMO_LOG_INFO << "The recording lasts " << duration << " s, less than the shortest bout: no gait sequence.";
    return;
  }

  const arma::vec h = WindowFIR(kBandpassTaps, arma::vec{0.01, 0.06}, &HammingWindow);
  group.Write("h", h);
  std::vector<arma::uword> active;
  {
    const arma::vec filtered = FilterFIR(h, vertical).subvec(kDropped, n - 1);
    const arma::uword windows = GaitWindowCount(filtered.n_elem);
    for (arma::uword i = 0; i < windows; ++i) {
      if (arma::stddev(GaitWindow(filtered, i)) > settings_.activityThreshold) active.push_back(i);
    }
  }
  group.Write("iActivityDetected", AsStored(active));

  arma::vec sine(kTemplateLength);
  for (arma::uword j = 0; j < kTemplateLength; ++j) {
    sine(j) = std::sin(2.0 * kPi * kTemplateFrequency * static_cast<double>(j) / kWindowRate);
  }
  group.Write("sineGaitTemplate", sine);
  if (group.IsOpen()) {
    const arma::vec full = arma::conv(vertical - 1.0, sine);
    group.Write("convV", full);
  }
  const arma::vec convV = TrimmedConvolution(vertical - 1.0, sine);
  const arma::vec convAP = TrimmedConvolution(anteroposterior, sine);

  const arma::uword k = active.size();
  // The windows of the vertical convolution are kept only for the details file.
  arma::mat convMatV;
  if (group.IsOpen()) convMatV.set_size(kGaitWindowLength, k);
  arma::uvec peaksV(k, arma::fill::zeros);
  arma::uvec peaksAP(k, arma::fill::zeros);
  std::vector<arma::uword> gaitConvV, gaitMeanV, gaitConvAP;
  for (arma::uword u = 0; u < k; ++u) {
    const arma::vec columnV = GaitWindow(convV, active[u]);
    const arma::vec columnAP = GaitWindow(convAP, active[u]);
    if (group.IsOpen()) convMatV.col(u) = columnV;
    if (columnV.max() > settings_.verticalPeakThreshold) {
      peaksV(u) = CountPeaksIluz(columnV, kMinimumCrossingDistance, settings_.verticalPeakThreshold);
    }
    if (columnAP.max() > settings_.apPeakThreshold) {
      peaksAP(u) = CountPeaksIluz(columnAP, kMinimumCrossingDistance, settings_.apPeakThreshold);
    }
    const auto within = [&](std::uint64_t count, int lowest) {
      return count >= static_cast<std::uint64_t>(lowest) && count <= static_cast<std::uint64_t>(settings_.maximumPeaks);
    };
    if (within(peaksV(u), settings_.minimumVerticalPeaks)) gaitConvV.push_back(u);
    if (arma::mean(GaitWindow(vertical, active[u])) > settings_.uprightMean) gaitMeanV.push_back(u);
    if (within(peaksAP(u), settings_.minimumApPeaks)) gaitConvAP.push_back(u);
  }
  const std::vector<arma::uword> gaitV = Intersection(gaitConvV, gaitMeanV);
  const std::vector<arma::uword> gait = Intersection(gaitV, gaitConvAP);
  group.Write("convMatV", convMatV);
  group.Write("nPeaksV", peaksV);
  group.Write("nPeaksAP", peaksAP);
  group.Write("iGaitConvV", AsStored(gaitConvV));
  group.Write("iGaitMeanV", AsStored(gaitMeanV));
  group.Write("iGaitConvAP", AsStored(gaitConvAP));
  group.Write("iGaitV", AsStored(gaitV));
  group.Write("iGait", AsStored(gait));

  // Each gait window marks its own samples; a window whose first and last
  // second differ in posture (sitting down, standing up) marks nothing.
  std::vector<arma::uword> gaitWindows;
  for (const arma::uword u : gait) gaitWindows.push_back(active[u]);
  const arma::uvec walking = MarkGaitWindows(gaitWindows, vertical, settings_.postureTolerance);
  group.Write("bWalking", arma::vec(arma::conv_to<arma::vec>::from(walking)));

  for (const auto& run : GetSegments(walking)) {
    GaitSequence sequence;
    sequence.start = run.first / kWindowRate;
    sequence.end = run.second / kWindowRate;
    gaitSequences.push_back(sequence);
  }
  for (GaitSequence& sequence : gaitSequences) {
    if (sequence.end - sequence.start < settings_.minimumBoutDuration) sequence.valid = false;
  }
  RemoveInvalidBouts(gaitSequences);
  if (group.IsOpen()) {
    group.Write("tStart", BoutStarts(gaitSequences));
    group.Write("tEnd", BoutEnds(gaitSequences));
  }
}

std::uint32_t LumbarPassive::CountPeaksIluz(const arma::vec& x, double minimumDistance, double threshold) const {
  const arma::uword n = x.n_elem;
  if (n < 2) {
    throw std::logic_error("CountPeaksIluz needs a window of at least two samples");
  }
  const arma::vec y = x - arma::mean(x);
  std::vector<arma::uword> crossings;
  for (arma::uword i = 0; i + 1 < n; ++i) {
    if (y(i) * y(i + 1) < 0.0) crossings.push_back(i + 1);
  }
  const arma::uword distance = static_cast<arma::uword>(std::max(minimumDistance, 0.0));
  std::vector<arma::uword> kept;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    // Distances are to the crossing just before, kept or not.
    const arma::uword d = k == 0 ? crossings[0] + 1 : crossings[k] - crossings[k - 1];
    if (d > distance) kept.push_back(crossings[k]);
  }
  std::vector<arma::uword> cuts;
  for (std::size_t k = 0; k < kept.size(); k += 2) cuts.push_back(kept[k]);
  if (cuts.empty()) {
    return 0;
  }
  if (cuts.size() > 1) {
    double total = 0.0;
    for (std::size_t k = 1; k < cuts.size(); ++k) total += static_cast<double>(cuts[k] - cuts[k - 1]);
    const arma::uword longest = static_cast<arma::uword>(1.2 * total / static_cast<double>(cuts.size() - 1));
    const std::size_t cycles = cuts.size();
    for (std::size_t k = 1; k < cycles; ++k) {
      const arma::uword length = cuts[k] - cuts[k - 1];
      if (length > longest) {
        cuts.push_back(cuts[k - 1] + static_cast<arma::uword>(length / 2.0 + 0.5));
      }
    }
    std::sort(cuts.begin(), cuts.end());
  }
  if (cuts.back() + 3 < n) cuts.push_back(n - 1);
  std::uint32_t peaks = 0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    if (cuts[k + 1] <= cuts[k] + 1) continue;  // an empty cycle has no peak
    if (x.subvec(cuts[k] + 1, cuts[k + 1] - 1).max() > threshold) ++peaks;
  }
  return peaks;
}

}  // namespace qumo
