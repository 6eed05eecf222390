// Gait sequence detector B: the acceleration norm at 40 Hz through a wavelet
// chain in which every step is one positive and one negative swing; bouts of
// regularly spaced minima and of maxima, their overlaps widened by three
// quarters of a step and merged.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "numeric/smoothing.h"
#include "numeric/statistics.h"
#include "numeric/wavelet.h"
#include "passive/gait_bouts.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kChainRate = 40.0;  // Hz, the detector's working rate
constexpr double kChainWaveletScale = 10.0;
constexpr int kEnvelopeWindow = 40;      // samples
constexpr int kShortestActiveRun = 120;  // last - first of an active run that sets the threshold
constexpr double kThresholdPercentile = 0.05;
constexpr double kFirstLinkGap = 3.5;         // s between the first peaks of a bout
constexpr double kLinkMargin = 1.5;           // s added to the mean peak interval
constexpr double kSamplesShortestChain = 21;  // the first Savitzky-Golay frame

struct DetectionSignal {
  double threshold;
  arma::vec signal;
};

// The acceleration norm (g) of every sample, read in place, linearly
// resampled to the chain's rate.
arma::vec NormAtChainRate(const arma::subview<double>& acceleration, double sampleRate) {
  arma::vec norm(acceleration.n_rows, arma::fill::none);  // every sample is written below
  for (arma::uword i = 0; i < acceleration.n_rows; ++i) {
    const double x = acceleration(i, 0), y = acceleration(i, 1), z = acceleration(i, 2);
    norm(i) = std::sqrt(x * x + y * y + z * z) / kRoundedGravity;
  }
  return ResampleLinear(norm, sampleRate, kChainRate);
}

// The wavelet chain of the 40 Hz norm: `smoothed` after the first wavelet
// transform and its Savitzky-Golay frame, `detection` after the second
// transform and four Gaussian smoothings. Each step's input is released as
// soon as the next is made.
struct ChainSignals {
  arma::vec smoothed;
  arma::vec detection;
};

ChainSignals WaveletChain(arma::vec norm) {
  const arma::mat wavelet = Gauss2Wavelet();
  arma::vec s4 = SavitzkyGolay(norm, 7, 21, nullptr, "");
  norm.reset();
  s4 = LumbarPassive::RemoveDrift40Hz(s4);
  s4 = filtfilt(LumbarPassive::filterCoefs(), arma::vec{1.0}, s4);
  s4 = cwt(s4, wavelet.col(0), wavelet.col(1), kChainWaveletScale);
  s4 = SavitzkyGolay(s4, 5, 11, nullptr, "");
  arma::vec g4 = cwt(s4, wavelet.col(0), wavelet.col(1), kChainWaveletScale);
  for (const int window : {10, 10, 15, 10}) g4 = SmoothGaussian(g4, window, nullptr, "");
  return {std::move(s4), std::move(g4)};
}

// The threshold and the signal the peaks are sought on: the 5th percentile
// of the peak magnitudes of `chain.detection` within the active periods
// longer than 3 s. Without such periods (or peaks) the fixed `fallback` on
// the less smoothed signal takes its place. The signals move into the result
// rather than being copied.
DetectionSignal ChooseDetection(ChainSignals chain, double fallback, const std::shared_ptr<H5::H5File>& detailsFile) {
  DetectionSignal detection{fallback, std::move(chain.smoothed)};
  try {
    const arma::vec& g4 = chain.detection;
    const arma::vec envelope =
        HilbertEnvelope(g4, kEnvelopeWindow, kEnvelopeWindow, detailsFile, "/HilbertEnvelope", true, false);
    std::vector<std::pair<int, int>> runs;
    for (const auto& run : GetSegments(arma::conv_to<arma::uvec>::from(envelope != 0.0))) {
      if (run.second - run.first > kShortestActiveRun) runs.push_back(run);
    }
    const arma::vec active = ExtractSegments(g4, runs);
    const arma::uvec highs = DetectMaxima(active, 0.0);
    const arma::uvec lows = DetectMaxima(-active, 0.0);
    const arma::vec magnitudes = arma::join_cols(active.elem(highs), -active.elem(lows).eval());
    detection = {Percentile(magnitudes, kThresholdPercentile), std::move(chain.detection)};
  } catch (const Message& message) {
    QUMO_LOG_WARNING << "Gait sequence detection B takes the fixed threshold " << fallback << ": "
                     << message.origination << " refused: " << message.specificMessage;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    QUMO_LOG_WARNING << "Gait sequence detection B takes the fixed threshold " << fallback << ": " << error.what();
  }
  return detection;
}

// The local minima below -threshold and maxima above threshold of `sig`
// (sample positions), from the sign changes of its differences.
void ChainExtrema(const arma::vec& sig, double threshold, arma::uvec& minimaOut, arma::uvec& maximaOut) {
  std::vector<arma::uword> minima, maxima;
  if (sig.n_elem >= 3) {
    const arma::vec d = arma::diff(sig);
    for (arma::uword i = 0; i + 1 < d.n_elem; ++i) {
      if (!(d(i) * d(i + 1) <= 0.0)) continue;
      const arma::uword k = i + 1;
      if (d(k) >= 0.0 && sig(k) < -threshold) minima.push_back(k);
      if (d(k) < 0.0 && sig(k) > threshold) maxima.push_back(k);
    }
  }
  minimaOut = arma::uvec(minima);
  maximaOut = arma::uvec(maxima);
}

}  // namespace

void LumbarPassive::DetectGaitSequencesGSDB() {
  ScopedLog log("void qumo::LumbarPassive::DetectGaitSequences()");
  const DetailsGroup group(detailsFile, detailsPrefix + "/GSDB");

  arma::vec accN40 = NormAtChainRate(LumbarAcceleration(), monitorSet.sampleRate);
  group.Write("accN40", accN40);
  const double duration = static_cast<double>(accN40.n_elem) / kChainRate;
  if (duration < settings_.minimumBoutDuration || static_cast<double>(accN40.n_elem) < kSamplesShortestChain) {
    QUMO_LOG_INFO << "The recording lasts " << duration << " s, less than the shortest bout: no gait sequence.";
    gaitSequences.clear();
    return;
  }

  ChainSignals chain = WaveletChain(std::move(accN40));
  group.Write("accN40Filt9", chain.detection);
  const DetectionSignal detection = ChooseDetection(std::move(chain), settings_.fallbackThreshold, detailsFile);
  const double th = detection.threshold;
  const arma::vec& sig = detection.signal;

  arma::uvec iMinima, iMaxima;
  ChainExtrema(sig, th, iMinima, iMaxima);
  const std::vector<GaitSequence> minimaBouts = MergePeaksIntoBouts(iMinima, kChainRate);
  const std::vector<GaitSequence> maximaBouts = MergePeaksIntoBouts(iMaxima, kChainRate);
  group.Attribute("threshold", th);
  if (group.IsOpen()) {
    group.Write("iMinima", iMinima);
    group.Write("iMaxima", iMaxima);
    group.Write("gsMinimaStarts", BoutStarts(minimaBouts));
    group.Write("gsMinimaEnds", BoutEnds(minimaBouts));
    group.Write("gsMaximaStarts", BoutStarts(maximaBouts));
    group.Write("gsMaximaEnds", BoutEnds(maximaBouts));
  }

  std::vector<GaitSequence> sequences = BoutIntersection(minimaBouts, maximaBouts);
  if (group.IsOpen()) {
    group.Write("tStartInitial", BoutStarts(sequences));
    group.Write("tEndInitial", BoutEnds(sequences));
  }
  WidenBouts(sequences, iMaxima, kChainRate, static_cast<double>(sig.n_elem) - 1.0);
  MergeOverlappingBouts(sequences);
  if (group.IsOpen()) {
    group.Write("tStartExtended", BoutStarts(sequences));
    group.Write("tEndExtended", BoutEnds(sequences));
    arma::vec steps(sequences.size());
    for (std::size_t i = 0; i < sequences.size(); ++i) steps(i) = sequences[i].numberOfSteps;
    group.Write("nSteps", steps);
  }
  DropShortBouts(sequences, settings_.minimumBoutSteps);
  MergeBoutsWithin(sequences, settings_.boutMergeGap);
  if (group.IsOpen()) {
    group.Write("tStart", BoutStarts(sequences));
    group.Write("tEnd", BoutEnds(sequences));
  }
  BoutsToSeconds(sequences, kChainRate);
  gaitSequences = std::move(sequences);
}

std::vector<LumbarPassive::GaitSequence> LumbarPassive::MergePeaksIntoBouts(const arma::uvec& peaks,
                                                                            double sampleRate) const {
  std::vector<GaitSequence> bouts;
  if (peaks.n_elem < 2) {
    return bouts;
  }
  const double firstLink = kFirstLinkGap * sampleRate;
  double link = firstLink;
  bool open = false;
  double start = 0.0;
  std::int32_t count = 0;
  const auto close = [&](double end) {
    if (count >= 4) {
      GaitSequence bout;
      bout.start = start;
      bout.end = end;
      bout.numberOfSteps = count;
      bouts.push_back(bout);
    }
    open = false;
  };
  for (arma::uword j = 1; j < peaks.n_elem; ++j) {
    const double gap = static_cast<double>(peaks(j)) - static_cast<double>(peaks(j - 1));
    if (gap < link) {
      if (!open) {
        open = true;
        start = static_cast<double>(peaks(j - 1));
        count = 1;
      } else {
        ++count;
        link = kLinkMargin * sampleRate + (static_cast<double>(peaks(j - 1)) - start) / count;
      }
    } else if (open) {
      // The bout ends one peak before its last linked peak.
      close(static_cast<double>(peaks(j - 2)));
      link = firstLink;
    }
  }
  if (open) {
    ++count;
    close(static_cast<double>(peaks(peaks.n_elem - 1)));
  }
  return bouts;
}

std::vector<LumbarPassive::GaitSequence> LumbarPassive::BoutIntersection(const std::vector<GaitSequence>& a,
                                                                         const std::vector<GaitSequence>& b) const {
  std::vector<GaitSequence> overlaps;
  std::size_t i = 0;
  std::size_t j = 0;
  const auto emit = [&](double start, double end) {
    GaitSequence overlap;
    overlap.start = start;
    overlap.end = end;
    overlaps.push_back(overlap);
  };
  while (i < a.size() && j < b.size()) {
    const GaitSequence& x = a[i];
    const GaitSequence& y = b[j];
    if (y.start > x.start) {
      if (y.start <= x.end) {
        emit(y.start, std::min(x.end, y.end));
        if (y.end <= x.end) {
          ++j;
        } else {
          ++i;
        }
      } else {
        ++i;
      }
    } else {
      if (x.start <= y.end) {
        emit(x.start, std::min(x.end, y.end));
        if (x.end <= y.end) {
          ++i;
        } else {
          ++j;
        }
      } else {
        ++j;
      }
    }
  }
  return overlaps;
}

}  // namespace qumo
