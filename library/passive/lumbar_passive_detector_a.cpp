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

// Window i (see GaitWindow) of x - shift convolved with the template, the
// first samples dropped so that output m sums template[j] * (x[m + (length -
// 1) - j] - shift), zeros beyond x. Only the samples the window needs are
// convolved: each output is the same dot product as in the convolution of
// the whole signal, without a day-long copy.
arma::vec ConvolvedWindow(const arma::vec& x, double shift, const arma::vec& sine, arma::uword i) {
  arma::vec window(kGaitWindowLength, arma::fill::zeros);
  const long n = static_cast<long>(x.n_elem);
  const long first = static_cast<long>(kGaitWindowHop * i) - static_cast<long>(kGaitWindowHop);
  const long from = std::max(first, 0L);
  const long to = std::min(first + static_cast<long>(kGaitWindowLength), n);
  if (to <= from) return window;
  const long last = std::min(to - 1 + static_cast<long>(kTemplateLength) - 1, n - 1);
  const arma::vec full =
      arma::conv(x.subvec(static_cast<arma::uword>(from), static_cast<arma::uword>(last)) - shift, sine);
  window.subvec(static_cast<arma::uword>(from - first), static_cast<arma::uword>(to - 1 - first)) =
      full.subvec(kTemplateLength - 1, static_cast<arma::uword>(to - from) + kTemplateLength - 2);
  return window;
}

// Column c of the acceleration resampled to the detector's rate, times sign
// over g.
arma::vec ResampledAxis(const arma::subview<double>& raw, arma::uword c, double sign, std::pair<int, int> factors) {
  arma::mat resampled = ResamplePolyphase(raw.col(c), factors.first, factors.second);
  resampled *= sign / kRoundedGravity;
  // Taken over, not copied: the one-column matrix becomes the vector.
  arma::vec axis;
  axis.steal_mem(resampled);
  return axis;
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

// The windows (indices) whose band-passed vertical acceleration, its first
// samples left out, varies by more than `threshold` (standard deviation).
std::vector<arma::uword> ActiveWindows(const arma::vec& vertical, double threshold, const DetailsGroup& group) {
  const arma::vec h = WindowFIR(kBandpassTaps, arma::vec{0.01, 0.06}, &HammingWindow);
  group.Write("h", h);
  const arma::vec output = FilterFIR(h, vertical);
  // The filter's output past its first samples, aliased rather than copied.
  const arma::vec filtered(const_cast<double*>(output.memptr()) + kDropped, vertical.n_elem - kDropped, false, true);
  std::vector<arma::uword> active;
  const arma::uword windows = GaitWindowCount(filtered.n_elem);
  for (arma::uword i = 0; i < windows; ++i) {
    if (arma::stddev(GaitWindow(filtered, i)) > threshold) active.push_back(i);
  }
  return active;
}

// One cycle of the 2 Hz sine the windows are convolved with.
arma::vec GaitTemplate() {
  arma::vec sine(kTemplateLength);
  for (arma::uword j = 0; j < kTemplateLength; ++j) {
    sine(j) = std::sin(2.0 * kPi * kTemplateFrequency * static_cast<double>(j) / kWindowRate);
  }
  return sine;
}

// What each active window says of gait: the peaks of its vertical and
// anteroposterior convolutions with the template, and the positions (in the
// list of active windows) of the windows with a plausible number of peaks
// and of those whose mean vertical acceleration is upright.
struct WindowVotes {
  arma::mat convolutionsV;  // the vertical convolution of every window, for the details file only
  arma::uvec peaksV;
  arma::uvec peaksAP;
  std::vector<arma::uword> gaitConvV;
  std::vector<arma::uword> gaitMeanV;
  std::vector<arma::uword> gaitConvAP;
};

WindowVotes VoteWindows(const LumbarPassive& lumbar, const LumbarPassiveSettings& settings, const arma::vec& vertical,
                        const arma::vec& anteroposterior, const arma::vec& sine, const std::vector<arma::uword>& active,
                        bool keepConvolutions) {
  const arma::uword k = active.size();
  WindowVotes votes;
  if (keepConvolutions) votes.convolutionsV.set_size(kGaitWindowLength, k);
  votes.peaksV.zeros(k);
  votes.peaksAP.zeros(k);
  const auto within = [&](std::uint64_t count, int lowest) {
    return count >= static_cast<std::uint64_t>(lowest) && count <= static_cast<std::uint64_t>(settings.maximumPeaks);
  };
  for (arma::uword u = 0; u < k; ++u) {
    const arma::vec columnV = ConvolvedWindow(vertical, 1.0, sine, active[u]);
    const arma::vec columnAP = ConvolvedWindow(anteroposterior, 0.0, sine, active[u]);
    if (keepConvolutions) votes.convolutionsV.col(u) = columnV;
    if (columnV.max() > settings.verticalPeakThreshold) {
      votes.peaksV(u) = lumbar.CountPeaksIluz(columnV, kMinimumCrossingDistance, settings.verticalPeakThreshold);
    }
    if (columnAP.max() > settings.apPeakThreshold) {
      votes.peaksAP(u) = lumbar.CountPeaksIluz(columnAP, kMinimumCrossingDistance, settings.apPeakThreshold);
    }
    if (within(votes.peaksV(u), settings.minimumVerticalPeaks)) votes.gaitConvV.push_back(u);
    if (arma::mean(GaitWindow(vertical, active[u])) > settings.uprightMean) votes.gaitMeanV.push_back(u);
    if (within(votes.peaksAP(u), settings.minimumApPeaks)) votes.gaitConvAP.push_back(u);
  }
  return votes;
}

// The runs of the walking mask (samples at the detector's rate) appended to
// `sequences` as seconds; then every sequence shorter than `shortest`
// seconds is dropped.
void AppendWalkingRuns(const arma::uvec& walking, double shortest,
                       std::vector<LumbarPassive::GaitSequence>& sequences) {
  for (const auto& run : GetSegments(walking)) {
    LumbarPassive::GaitSequence sequence;
    sequence.start = run.first / kWindowRate;
    sequence.end = run.second / kWindowRate;
    sequences.push_back(sequence);
  }
  for (LumbarPassive::GaitSequence& sequence : sequences) {
    if (sequence.end - sequence.start < shortest) sequence.valid = false;
  }
  RemoveInvalidBouts(sequences);
}

}  // namespace

void LumbarPassive::DetectGaitSequencesGSDA() {
  ScopedLog log("void qumo::LumbarPassive::DetectGaitSequences()");
  const DetailsGroup root(detailsFile, detailsPrefix);
  const DetailsGroup group = root.Child("GSDA");

  const std::pair<int, int> factors = ResamplingFactors(monitorSet.sampleRate, kWindowRate);
  // Column by column, read in place, each made when it is needed: at most
  // two day-long signals at the detector's rate are held at a time. The
  // recording's lumbar frame is x down, y right, z backward; the detector's
  // templates and thresholds are those of a frame with x up, y right and z
  // forward (the anterior peaks are counted above a positive threshold), so
  // x and z change sign: half a turn about y. The lateral column only serves
  // the details file.
  const arma::subview<double> raw = LumbarAcceleration();
  const arma::vec vertical = ResampledAxis(raw, 0, -1.0, factors);
  const auto writeAxes = [&](const arma::vec& anteroposterior) {
    if (root.IsOpen()) {
      root.Write("acc", arma::join_rows(vertical, ResampledAxis(raw, 1, 1.0, factors), anteroposterior).eval());
    }
  };
  const arma::uword n = vertical.n_elem;
  const double duration = static_cast<double>(n) / kWindowRate;
  if (duration < settings_.minimumBoutDuration || n < kDropped + kGaitWindowHop) {
    QUMO_LOG_INFO << "The recording lasts " << duration << " s, less than the shortest bout: no gait sequence.";
    if (root.IsOpen()) writeAxes(ResampledAxis(raw, 2, -1.0, factors));
    return;
  }

  const std::vector<arma::uword> active = ActiveWindows(vertical, settings_.activityThreshold, group);
  group.Write("iActivityDetected", AsStored(active));
  arma::vec anteroposterior = ResampledAxis(raw, 2, -1.0, factors);
  writeAxes(anteroposterior);

  const arma::vec sine = GaitTemplate();
  group.Write("sineGaitTemplate", sine);
  if (group.IsOpen()) {
    const arma::vec full = arma::conv(vertical - 1.0, sine);
    group.Write("convV", full);
  }
  const WindowVotes votes = VoteWindows(*this, settings_, vertical, anteroposterior, sine, active, group.IsOpen());
  anteroposterior.reset();
  const std::vector<arma::uword> gaitV = Intersection(votes.gaitConvV, votes.gaitMeanV);
  const std::vector<arma::uword> gait = Intersection(gaitV, votes.gaitConvAP);
  group.Write("convMatV", votes.convolutionsV);
  group.Write("nPeaksV", votes.peaksV);
  group.Write("nPeaksAP", votes.peaksAP);
  group.Write("iGaitConvV", AsStored(votes.gaitConvV));
  group.Write("iGaitMeanV", AsStored(votes.gaitMeanV));
  group.Write("iGaitConvAP", AsStored(votes.gaitConvAP));
  group.Write("iGaitV", AsStored(gaitV));
  group.Write("iGait", AsStored(gait));

  // Each gait window marks its own samples; a window whose first and last
  // second differ in posture (sitting down, standing up) marks nothing.
  std::vector<arma::uword> gaitWindows;
  for (const arma::uword u : gait) gaitWindows.push_back(active[u]);
  const arma::uvec walking = MarkGaitWindows(gaitWindows, vertical, settings_.postureTolerance);
  if (group.IsOpen()) group.Write("bWalking", arma::vec(arma::conv_to<arma::vec>::from(walking)));
  AppendWalkingRuns(walking, settings_.minimumBoutDuration, gaitSequences);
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
