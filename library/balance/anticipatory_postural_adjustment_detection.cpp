// The postural-adjustment analyser's detection of the adjustment before the
// first step, and its five metrics.
#include <algorithm>
#include <cmath>
#include <string>

#include "balance/anticipatory_postural_adjustment.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr char kNotStill[] =
    "The anticipatory adjustment algorithm requires that the subject is still at the beginning of the recording.";

// Rate series of the leading foot. It depends on leftFootLeads, so it is meaningful only after
// FindFirstSteps.
const arma::vec& FootRate(const AnticipatoryPosturalAdjustment& analyser) {
  return analyser.leftFootLeads ? analyser.signals.gyroAPLeft : analyser.signals.gyroAPRight;
}

}  // namespace

arma::uword AnticipatoryPosturalAdjustment::ThresholdWindowEnd(const arma::vec& gyro, const StepSegment& leading,
                                                               arma::uword firstTurnStart) {
  const arma::uword n = gyro.n_elem;
  // The first swing's own minimum is the depth that a later sample has to reach.
  const double deepest = gyro.subvec(leading.start, leading.swingEnd).min();
  arma::uword k = leading.swingEnd;
  while (k < n && gyro(k) > deepest) {
    ++k;
  }
  if (k == n) {
    return firstTurnStart;
  }
  // Follows the descent to the first sample that no longer falls. With deepest = -2.5 and rates
  // -2.0, -3.1, -3.4, -3.0, the loop above stops at -3.1 and this one at -3.0, one past the
  // trough. Reading k - 1 needs k of at least 1, which holds because a found step has its swing
  // after sample 2.
  while (k < n && gyro(k - 1) > gyro(k)) {
    ++k;
  }
  if (k == n) {
    return firstTurnStart;
  }
  // Both values are below n (FindFirstSteps checks firstTurnStart), so the result can serve as the
  // inclusive end of a subvec.
  return std::max(firstTurnStart, k);
}

std::vector<AnticipatoryPosturalAdjustment::Candidate> AnticipatoryPosturalAdjustment::ScanCandidates(
    const arma::vec& accML, double threshold, arma::uword onset, double sampleRate,
    const AnticipatoryPosturalAdjustmentSettings& s) {
  const arma::vec& x = accML;
  std::vector<Candidate> kept;
  // The indices are unsigned: onset - 1 would wrap round to a huge number.
  if (onset == 0) {
    return kept;
  }
  // 0: no candidate open (a candidate never starts at sample 0).
  arma::uword open = 0;
  const auto close = [&](arma::uword end, bool widenEnd) {
    arma::uword start = open;
    // Widening runs from the threshold crossing back to the first sample at or below the edge
    // level, but never past sample 1.
    while (start > 1 && x(start) > s.candidateEdgeLevel) {
      --start;
    }
    // The end is widened up to onset - 1 at most, so the leading foot's own movement is not drawn
    // in.
    while (widenEnd && end < onset - 1 && x(end) > s.candidateEdgeLevel) {
      ++end;
    }
    const double duration = static_cast<double>(end - start) / sampleRate;
    QUMO_LOG_DEBUG << "APA candidate [" << start << ", " << end << "] duration: " << duration;
    // Both limits are strict. With the defaults at 128 Hz, 0.1 s is 12.8 samples and 1.5 s is 192,
    // so spans of 13 to 191 samples are kept.
    if (duration > s.shortestCandidate && duration < s.longestCandidate) {
      // Two peaks parted by a dip below the threshold but above the edge level widen over the same
      // stretch, so both entries can have the same bounds, and both count toward mostCandidates.
      kept.push_back({start, end});
    }
    open = 0;
  };
  for (arma::uword l = 1; l <= onset; ++l) {
    // Only an upward crossing opens a candidate. A series that is above the threshold from sample
    // 0 opens none, and its first downward crossing is ignored because open is still 0.
    if (x(l - 1) <= threshold && threshold < x(l)) {
      open = l;
    } else if (x(l - 1) > threshold && threshold >= x(l) && open != 0) {
      close(l, true);
    }
  }
  // An excursion still running at the onset ends there without widening. One that rises only at
  // the onset sample itself is dropped, since x(onset - 1) is then not above the threshold.
  if (x(onset - 1) > threshold && open != 0) {
    close(onset, false);
  }
  return kept;
}

std::optional<AnticipatoryPosturalAdjustment::Candidate> AnticipatoryPosturalAdjustment::SelectCandidate(
    const std::vector<Candidate>& candidates, arma::uword onset, double sampleRate,
    const AnticipatoryPosturalAdjustmentSettings& s) {
  std::optional<Candidate> selected;
  for (const Candidate& candidate : candidates) {
    // The first test also keeps the unsigned subtraction from wrapping. With onset 400, a margin
    // of 0.1 s and 128 Hz, a start at 380 is 0.156 s ahead and qualifies, while one at 390 is
    // 0.078 s ahead and ends the search. Stopping there relies on candidates being ordered by
    // start, as ScanCandidates delivers them.
    if (candidate.start >= onset || static_cast<double>(onset - candidate.start) / sampleRate <= s.onsetMargin) {
      break;
    }
    selected = candidate;
  }
  if (selected) {
    // ScanCandidates already ends its candidates at the onset or earlier; the cut makes that hold
    // for a list from elsewhere too.
    selected->end = std::min(selected->end, onset);
  }
  return selected;
}

void AnticipatoryPosturalAdjustment::DetectAdjustment(const StepSegment& leading) {
  const double fs = monitorSet.sampleRate;
  const DetailsGroup root(detailsFile, detailsPrefix);
  const arma::uword windowEnd = ThresholdWindowEnd(FootRate(*this), leading, static_cast<arma::uword>(firstTurnStart));
  // The scan looks for a positive excursion: toward the stance foot, which is
  // the right one when the left foot leads.
  const double sign = leftFootLeads ? -1.0 : 1.0;
  const arma::vec scanned = sign * signals.accML;
  const arma::vec scanned3Hz = sign * signals.accML3Hz.subvec(0, windowEnd);
  // The threshold comes from the 3 Hz signal but is applied to the 3.5 Hz one. A range from -0.3
  // to 0.5 m/s2 gives 0.05 * 0.8 = 0.04 m/s2. The range is the same for either sign, so the flip
  // matters only to the scan.
  const double threshold = settings.candidateThresholdShare * (scanned3Hz.max() - scanned3Hz.min());
  root.Attribute("accMLThreshold", threshold);
  candidates = ScanCandidates(scanned, threshold, leading.start, fs, settings);
  if (candidates.empty()) {
    Raise(kAnalyzeName, outputFile, detailsFile, NO_APAS_DETECTED,
          "No lateral shift of the trunk was found before the first step.");
  }
  if (candidates.size() > static_cast<std::size_t>(settings.mostCandidates)) {
    Raise(kAnalyzeName, outputFile, detailsFile, NOT_STILL_AT_RECORDING_START, kNotStill);
  }
  if (root.IsOpen()) {
    arma::mat rows(candidates.size(), 2);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      rows(k, 0) = static_cast<double>(candidates[k].start);
      rows(k, 1) = static_cast<double>(candidates[k].end);
    }
    root.Write("apaCandidates", rows);
  }
  // Can be empty although candidates exist, when the first one already starts too close to the
  // onset. That is no failure: the NaN row below records it and the step metrics are still
  // written.
  apa = SelectCandidate(candidates, leading.start, fs, settings);
  root.Write("apaSegment",
             apa ? arma::mat{{double(apa->start), double(apa->end)}} : arma::mat{{arma::datum::nan, arma::datum::nan}});
}

void AnticipatoryPosturalAdjustment::WriteMetrics(const StepSegment& leading) {
  const double fs = monitorSet.sampleRate;
  const double nan = arma::datum::nan;
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const double firstDay = monitorSet.GetInitialEpochDay();
  const arma::uword samples = monitorSet.GetNoSamples();
  struct Peak {
    double value = arma::datum::nan;
    double epochDay = arma::datum::nan;
    double seconds = arma::datum::nan;
  };
  // The largest magnitude within the APA, at its first sample.
  const auto peakOf = [&](const arma::vec& signal) {
    Peak peak;
    // All fields stay NaN without an adjustment, which makes the lateral limit test below false
    // and skips the metrics that need a peak.
    if (!apa) {
      return peak;
    }
    const arma::vec magnitude = arma::abs(signal.subvec(apa->start, apa->end));
    peak.value = magnitude.max();
    // index_max counts from the start of the cut-out, so apa->start is added to get back to the
    // whole series.
    const arma::uword p = apa->start + magnitude.index_max();
    AssertCondition(p > 0 && p < samples, kAnalyzeName, outputFile, detailsFile, INVALID_OBJECT);
    AssertCondition(std::abs(signal(p)) == peak.value, kAnalyzeName, outputFile, detailsFile, INVALID_OBJECT);
    peak.epochDay = epochDays(p);
    peak.seconds = (peak.epochDay - firstDay) * kSecondsPerDay;
    return peak;
  };
  const Peak lateral = peakOf(signals.accML);
  if (lateral.value > settings.largestLateralPeak) {
    Raise(kAnalyzeName, NOT_STILL_AT_RECORDING_START,
          std::string(kNotStill) + " There was too much medio-lateral movement at the beginning of the recording.");
  }
  if (apa) {
    AssertCondition(samples == signals.accAP.n_elem, kAnalyzeName, outputFile, detailsFile, INVALID_OBJECT);
  }
  const Peak forward = peakOf(signals.accAP);
  const double duration = apa ? static_cast<double>(apa->end - apa->start) / fs : nan;
  const arma::vec& g = FootRate(*this);
  const double stepDuration = static_cast<double>(leading.postSwingPeak - leading.preSwingPeak) / fs;
  // Summing the rate over the swing and dividing by the sample rate integrates it to an angle: 40
  // samples at -3 rad/s give 120 / 128 = 0.94 rad, about 54 degrees.
  const double stepRange =
      std::abs(arma::accu(g.subvec(leading.swingStart, leading.swingEnd))) * kDegreesPerRadian / fs;

  const auto write = [&](int code, double value, double epochDay, double seconds) {
    Metric metric(Metric::Code(code), Metric::Location(0));
    metric.SetLocation(monitors::LumbarSpine);
    metric.values = arma::mat{value};
    metric.validityFlags = arma::umat{0u};
    metric.epochDays = arma::mat{epochDay};
    metric.times = arma::mat{seconds};
    metric.WriteValues(detailsFile, "");
    metric.WriteHaldenOutput(outputFile);
    apaMetrics.push_back(metric);
  };
  if (!std::isnan(lateral.value)) {
    write(269, lateral.value, lateral.epochDay, lateral.seconds);
  }
  if (!std::isnan(forward.value)) {
    write(268, forward.value, forward.epochDay, forward.seconds);
  }
  if (!std::isnan(duration)) {
    // The duration and both step metrics carry the time of the forward peak, not of the step or of
    // the adjustment's start.
    write(265, duration, forward.epochDay, forward.seconds);
  }
  write(266, stepDuration, forward.epochDay, forward.seconds);
  write(267, stepRange, forward.epochDay, forward.seconds);
}

}  // namespace qumo
