// The cadence stage's own initial contacts: one 40 Hz filter chain over the
// acceleration norm of a sequence, read either as peaks of a morphological
// residue at 120 Hz or as upward zero crossings at 50 Hz.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/morphology.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "numeric/smoothing.h"
#include "numeric/wavelet.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kContactChainRate = 40.0;  // Hz
constexpr double kContactChainWaveletScale = 10.0;
// Padding gives the filters' edge effects room outside the part that ContactChain cuts out at the
// end.
constexpr int kContactChainPadLengths = 4;  // circular padding at each end, in low-pass lengths
constexpr double kResidueRate = 120.0;      // Hz
// 32 samples at 120 Hz are about 0.27 s; the opening's 18 are 0.15 s. Both widths are tied to
// kResidueRate and must change with it.
constexpr int kResidueClosing = 32;         // samples at kResidueRate
constexpr int kResidueOpening = 18;
constexpr double kCrossingRate = 50.0;  // Hz

// The runs of non-zero residue (NaN counts as non-zero), first and last index.
std::vector<std::pair<int, int>> ResidueRuns(const arma::vec& residue) {
  arma::uvec flags(residue.n_elem);
  // An exact comparison with zero works because closing and opening pick existing sample values,
  // so where they agree the difference is exactly 0.
  for (arma::uword i = 0; i < residue.n_elem; ++i) flags(i) = residue(i) != 0.0 ? 1 : 0;
  return GetSegments(flags);
}

}  // namespace

DetailsGroup LumbarPassive::ContactGroup(const std::string& prefix, const std::string& name) const {
  // An empty prefix falls back to the object's own detailsPrefix; EstimateCadence passes the path
  // of the sequence's group instead.
  return DetailsGroup(detailsFile, (prefix.empty() ? detailsPrefix : prefix) + "/" + name);
}

// Shared front end of both contact algorithms. The flag changes only what is written to the
// details, not the returned signal.
arma::vec LumbarPassive::ContactChain(const arma::mat& acc, const DetailsGroup& group, bool writeDriftFree) const {
  group.Write("acc", acc);
  // One norm per row, so the result does not depend on how the sensor is turned.
  const arma::vec accN = arma::sqrt(arma::sum(arma::square(acc), 1));
  group.Write("accN", accN);
  // The resampling has to come first: the drift filter and the wavelet scale below work on 40 Hz
  // samples.
  const arma::vec accN40 = ResampleLinear(accN, monitorSet.sampleRate, kContactChainRate);
  group.Write("accN40", accN40);
  const int padLength = kContactChainPadLengths * static_cast<int>(filterCoefs().n_elem);
  const arma::vec padded = PadArray(accN40, padLength, 0);
  group.Write("accN40zp", padded);
  arma::vec s = SavitzkyGolay(padded, 7, 21, nullptr, "");
  group.Write("accNfilt1", s);
  s = RemoveDrift40Hz(s);
  if (writeDriftFree) group.Write("accNfilt1b", s);
  s = filtfilt(filterCoefs(), arma::vec{1.0}, s);
  group.Write("accNfilt2", s);
  const arma::mat wavelet = Gauss2Wavelet();
  s = cwt(s, wavelet.col(0), wavelet.col(1), kContactChainWaveletScale);
  group.Write("accNfilt3", s);
  s = SavitzkyGolay(s, 5, 11, nullptr, "");
  group.Write("accNfilt4", s);
  s = cwt(s, wavelet.col(0), wavelet.col(1), kContactChainWaveletScale);
  for (const int window : {10, 10, 15}) s = SmoothGaussian(s, window, nullptr, "");
  group.Write("accNfilt8", s);
  // One sample of the leading padding stays in front: sample j stands for
  // 40 Hz sample j - 1 of the sequence.
  const arma::uword pad = static_cast<arma::uword>(padLength);
  // Returns one sample more than accN40 holds: 400 samples give 401, the first being the last of
  // the leading padding. This needs padLength to be at least 1.
  const arma::vec chain = s.subvec(pad - 1, pad + accN40.n_elem - 1);
  group.Write("accNMultiFiltrmp", chain);
  return chain;
}

arma::vec LumbarPassive::ResidueContactIndices(const arma::vec& residue) {
  arma::vec indices;
  // NaN is not greater than zero, so a residue without a positive value yields no contacts, and
  // Cad2Sec then answers with NaN.
  if (residue.is_empty() || !arma::any(residue > 0.0)) return indices;
  const std::vector<std::pair<int, int>> runs = ResidueRuns(residue);
  QUMO_LOG_DEBUG << "idx.size = " << runs.size();
  QUMO_LOG_DEBUG << "R.size = " << residue.n_elem;
  indices.zeros(runs.size());
  for (std::size_t j = 0; j < runs.size(); ++j) {
    const arma::uword first = static_cast<arma::uword>(runs[j].first);
    const arma::uword last = static_cast<arma::uword>(runs[j].second);
    QUMO_LOG_DEBUG << "j = " << j;
    QUMO_LOG_DEBUG << "(" << first << ", " << last << ")";
    // index_max counts from the start of the run, so first has to be added to get a position in
    // the residue.
    const arma::uword imax = residue.subvec(first, last).index_max();
    QUMO_LOG_DEBUG << "imax = " << imax;
    // At least one zero separates two runs, so even a peak on a run's last sample, plus one, stays
    // below the next run's start. The indices therefore ascend strictly, as Cad2Sec needs.
    if (j + 1 < runs.size()) {
      indices(j) = static_cast<double>(first + imax + 1);
    } else {
      QUMO_LOG_DEBUG << "else";
      indices(j) = static_cast<double>(first);
    }
  }
  return indices;
}

arma::vec LumbarPassive::HKLeeAlgoImproved(const arma::mat& acc, std::string prefix) {
  ScopedLog log("arma::vec qumo::LumbarPassive::HKLeeAlgoImproved(const arma::mat &acc, std::string detailsPrefix)");
  const DetailsGroup group = ContactGroup(prefix, "HKLeeAlgoImproved");
  const arma::vec r = ResampleLinear(ContactChain(acc, group, true), kContactChainRate, kResidueRate);
  group.Write("accNMultiFiltrmp120", r);
  const arma::vec closed = MorphologicalClose(r, kResidueClosing);
  group.Write("C", closed);
  const arma::vec opened = MorphologicalOpen(closed, kResidueOpening);
  group.Write("O", opened);
  // Opening removes peaks narrower than its 18 samples, so the difference is positive at those
  // peaks and zero where the closed signal is left unchanged.
  const arma::vec residue = closed - opened;
  group.Write("R", residue);
  const arma::vec indices = ResidueContactIndices(residue);
  // ResidueContactIndices keeps its runs to itself, so they are computed a second time, and only
  // when a details file is open.
  if (!indices.is_empty() && group.IsOpen()) {
    // The runs again, for the reader of the details only.
    const std::vector<std::pair<int, int>> runs = ResidueRuns(residue);
    arma::mat idx(runs.size(), 2);
    for (std::size_t j = 0; j < runs.size(); ++j) {
      idx(j, 0) = runs[j].first;
      idx(j, 1) = runs[j].second;
    }
    group.Write("idx", idx);
  }
  group.Write("IClowSNR", indices);
  // Counts samples from one before dividing, so index 0 becomes 1/120 s and index 105 becomes 106
  // / 120 = 0.883 s from the start of the segment.
  const arma::vec contacts = (indices + 1.0) / kResidueRate;
  group.Write("IC", contacts);
  return contacts;
}

arma::vec LumbarPassive::ZeroCrossPositive(const arma::vec& x) {
  // A sequence that fails here is caught in EstimateCadence and marked with NaN.
  if (x.n_elem < 2) throw std::out_of_range("ZeroCrossPositive needs at least two samples.");
  std::vector<double> crossings;
  for (arma::uword i = 0; i + 1 < x.n_elem; ++i) {
    // A sample of exactly zero is not below, so a signal that touches zero on its way up is
    // counted once, on arrival.
    const bool below = !(x(i) >= 0.0);  // NaN counts as below
    const bool above = x(i + 1) >= 0.0;
    // Linear interpolation between the two samples: -1 at index 10 and 3 at index 11 give 10 + 1/4
    // = 10.25. The divisor is positive for finite samples; a NaN sample gives a NaN position,
    // which Cad2Sec later drops.
    if (below && above) crossings.push_back(static_cast<double>(i) - x(i) / (x(i + 1) - x(i)));
  }
  return arma::vec(crossings);
}

arma::vec LumbarPassive::ShinAlgoImproved(const arma::mat& acc, std::string prefix) {
  ScopedLog log("arma::vec qumo::LumbarPassive::ShinAlgoImproved(const arma::mat &acc, std::string detailsPrefix)");
  const DetailsGroup group = ContactGroup(prefix, "ShinAlgoImproved");
  const arma::vec r = ResampleLinear(ContactChain(acc, group, false), kContactChainRate, kCrossingRate);
  // The dataset has the same name as in HKLeeAlgoImproved, but the samples here are at 50 Hz.
  group.Write("accNMultiFiltrmp120", r);
  arma::vec indices = ZeroCrossPositive(r);
  indices.transform([](double v) { return std::round(v); });  // halves away from zero
  group.Write("IClowSNR", indices);
  // The crossing at 10.25 was rounded to 10 and becomes 11 / 50 = 0.22 s.
  const arma::vec contacts = (indices + 1.0) / kCrossingRate;
  group.Write("IC", contacts);
  return contacts;
}

}  // namespace qumo
