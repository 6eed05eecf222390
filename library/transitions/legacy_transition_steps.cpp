// The steps of the older transition detector, each on its own inputs.
#include "transitions/legacy_transition_steps.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "numeric/quaternion.h"
#include "recording/analysis_setup.h"

namespace qumo {
namespace {

constexpr double kGapHalfWidth = 4.0;           // s, the moving mean of a movement gap
// Both SearchTransitions and SearchFalseStarts set the start of a rise by this value, so a change
// moves both.
constexpr double kRiseOnsetAcceleration = 0.4;  // m/s2, where a refined rise starts
// The false-start search moves sample indices (long long) by its window; up
// to this many samples no index of a signal can leave their range.
constexpr double kLargestWindow = 0x1p62;

// Means of x over [first(k), last(k)] from the running sums.
class WindowMeans {
 public:
  // Entry k holds the sum of the first k samples, and the extra leading 0 spares a special case
  // for first = 0. Samples 2, 4, 6 give 0, 2, 6, 12, and the mean over 1 .. 2 is (12 - 2) / 2 = 5.
  explicit WindowMeans(const arma::vec& x) : sums_(x.n_elem + 1, arma::fill::zeros) {
    for (arma::uword k = 0; k < x.n_elem; ++k) sums_(k + 1) = sums_(k) + x(k);
  }
  // Needs first <= last inside the signal. A NaN sample makes every window ending at or after it
  // NaN, even one that starts later, because the sums run on.
  double Mean(arma::uword first, arma::uword last) const {
    return (sums_(last + 1) - sums_(first)) / static_cast<double>(last - first + 1);
  }

 private:
  arma::vec sums_;
};

// The largest angle between the sternum's x axis and the vertical over the
// rows [first, last) of the orientation (rad).
double LargestLean(const arma::mat& orientation, arma::uword first, arma::uword last) {
  double largest = 0.0;
  bool any = false;
  for (arma::uword k = first; k < last; ++k) {
    arma::vec q = orientation.row(k).t();
    q = q / arma::norm(q);
    // For a unit quaternion, negating the scalar part gives the conjugate up to an overall sign,
    // hence the inverse rotation; it turns the vertical into the sensor's own axes.
    q(0) = -q(0);
    const arma::mat up = RotateVectors(arma::vec{0.0, 0.0, 1.0}, q);
    // The absolute value makes an axis pointing up or down count the same, so the lean lies in 0
    // .. pi/2: 0.5 gives 1.047 rad. The cap at 1 keeps a rounding excess from making acos return
    // NaN.
    const double lean = std::acos(std::min(1.0, std::abs(up(0))));
    if (!any || lean > largest) {
      largest = lean;
      any = true;
    }
  }
  return largest;
}

}  // namespace

LegacyTransitionSettings LegacyTransitionSettings::Read(const std::string& path) {
  LegacyTransitionSettings settings;
  if (path.empty()) {
    return settings;
  }
  QUMO_LOG_DEBUG << "Parsing configuration file: " << path;
  const std::map<std::string, std::string> values = ParseConfig(path);
  // Each key is paired with the member it fills, and the loop below passes the member's default as
  // the fallback. A new setting needs an entry here as well as its check in Validate, which Read
  // does not call.
  const std::pair<const char*, double LegacyTransitionSettings::*> keys[] = {
      {"falseStartWindowDuration", &LegacyTransitionSettings::falseStartWindowDuration},
      {"falseStartMinimumDisplacement", &LegacyTransitionSettings::falseStartMinimumDisplacement},
      {"maximumSegmentVelocityThreshold", &LegacyTransitionSettings::maximumSegmentVelocityThreshold},
      {"minimumTransitionDuration", &LegacyTransitionSettings::minimumTransitionDuration},
      {"quietVelocityThreshold", &LegacyTransitionSettings::quietVelocityThreshold},
      {"quietAccelerationThreshold", &LegacyTransitionSettings::quietAccelerationThreshold},
      {"minimumStandDisplacement", &LegacyTransitionSettings::minimumStandDisplacement},
      {"minimumSitDisplacement", &LegacyTransitionSettings::minimumSitDisplacement},
      {"quietWindowDuration", &LegacyTransitionSettings::quietWindowDuration},
      {"filterCutoff", &LegacyTransitionSettings::filterCutoff},
      {"filterDuration", &LegacyTransitionSettings::filterDuration},
  };
  for (const auto& [key, field] : keys) {
    settings.*field = ConfigNumber(values, key, settings.*field);
  }
  return settings;
}

void LegacyTransitionSettings::Validate() const {
  // The first eight need only be finite, since some are legitimately 0 or negative, such as the
  // default sit displacement of -0.2 m. The last three are widths and a frequency, where 0 has no
  // meaning.
  const SettingsCheck check("qumo::LegacyTransitionSettings::Validate()");
  check.Finite("falseStartWindowDuration", falseStartWindowDuration);
  check.Finite("falseStartMinimumDisplacement", falseStartMinimumDisplacement);
  check.Finite("maximumSegmentVelocityThreshold", maximumSegmentVelocityThreshold);
  check.Finite("minimumTransitionDuration", minimumTransitionDuration);
  check.Finite("quietVelocityThreshold", quietVelocityThreshold);
  check.Finite("quietAccelerationThreshold", quietAccelerationThreshold);
  check.Finite("minimumStandDisplacement", minimumStandDisplacement);
  check.Finite("minimumSitDisplacement", minimumSitDisplacement);
  check.Positive("quietWindowDuration", quietWindowDuration);
  check.Positive("filterCutoff", filterCutoff);
  check.Positive("filterDuration", filterDuration);
}

LegacyTransitionSamples LegacyTransitionSamples::Of(const LegacyTransitionSettings& settings, double sampleRate) {
  LegacyTransitionSamples samples;
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) {
    return samples;
  }
  // Kept fractional: 0.1 s at 128 Hz is 12.8 samples, so segments 12 samples apart can merge and
  // those 13 apart cannot.
  samples.mergeGap = SamplesOf(settings.minimumTransitionDuration, sampleRate, SampleRounding::None);
  samples.falseStartWindow = SamplesOf(settings.falseStartWindowDuration, sampleRate, SampleRounding::None);
  // The magnitude is tested because Validate lets a negative duration through. Beyond the limit,
  // the conversion to long long in SearchFalseStarts could leave its range, which is undefined.
  SettingsCheck("qumo::LegacyTransitionSamples::Of()")
      .Holds(std::abs(samples.falseStartWindow) <= kLargestWindow, "falseStartWindowDuration",
             settings.falseStartWindowDuration, "a window of at most 2^62 samples either way");
  return samples;
}

namespace transitions::legacy {

arma::vec Detrend(const arma::vec& aVertical, const arma::uvec& quietStart, const arma::uvec& quietStop,
                  double sampleRate, double quietWindowDuration, arma::vec& lastGapBias) {
  const arma::uword n = aVertical.n_elem;
  // Cleared first, so the early returns leave it empty rather than holding the bias of an earlier
  // call.
  lastGapBias.reset();
  arma::vec a = aVertical;
  if (n == 0) {
    return a;
  }
  // Taken from the untouched input, so corrections already made in a do not enter later means;
  // each mean costs the same however wide its window.
  const WindowMeans means(aVertical);
  if (quietStart.is_empty()) {
    // Half the width in whole samples: 8 s at 100 Hz gives 400, a window of 801 samples centred on
    // k.
    const double h = std::trunc(0.5 * quietWindowDuration * sampleRate);
    arma::vec bias(n);
    for (arma::uword k = 0; k < n; ++k) {
      // Near the ends the window is cut off and becomes one-sided: sample 0 averages 0 .. 400. The
      // arithmetic is in double because an unsigned k - h would wrap below 0.
      const double first = std::max(0.0, static_cast<double>(k) - h);
      const double last = std::min(static_cast<double>(n - 1), static_cast<double>(k) + h);
      bias(k) = means.Mean(static_cast<arma::uword>(first), static_cast<arma::uword>(last));
    }
    a -= bias;
    return a - arma::mean(a);
  }
  const arma::uword segments = quietStart.n_elem;
  std::vector<std::pair<arma::uword, arma::uword>> gaps;
  // A quiet segment starting at sample 0 leaves no leading gap, and its start minus 1 would wrap.
  if (quietStart(0) > 0) {
    gaps.emplace_back(0, quietStart(0) - 1);
  }
  for (arma::uword i = 0; i + 1 < segments; ++i) {
    // Segments with no sample between them leave no gap.
    if (quietStop(i) + 1 < quietStart(i + 1)) {
      gaps.emplace_back(quietStop(i) + 1, quietStart(i + 1) - 1);
    }
  }
  // For n = 100, a last quiet sample of 97 leaves the gap 98 .. 99, while 98 leaves a single
  // sample, which is not listed.
  if (quietStop(segments - 1) + 1 < n - 1) {
    gaps.emplace_back(quietStop(segments - 1) + 1, n - 1);
  }
  const double halfWidth = kGapHalfWidth * sampleRate;
  for (const auto& [first, last] : gaps) {
    // The mean of a single sample is the sample itself, so treating it would just set it to 0.
    if (first == last) {
      continue;
    }
    arma::vec bias(last - first + 1);
    for (arma::uword k = first; k <= last; ++k) {
      // Clipping to the gap keeps samples of the neighbouring quiet segments out of the mean.
      const double from = std::max(static_cast<double>(first), std::trunc(static_cast<double>(k) - halfWidth));
      const double to = std::min(static_cast<double>(last), std::trunc(static_cast<double>(k) + halfWidth));
      bias(k - first) = means.Mean(static_cast<arma::uword>(from), static_cast<arma::uword>(to));
    }
    a.subvec(first, last) -= bias;
    a.subvec(first, last) -= arma::mean(a.subvec(first, last));
    lastGapBias = bias;
  }
  for (arma::uword b = 0; b < segments; ++b) {
    a.subvec(quietStart(b), quietStop(b)) -= arma::mean(a.subvec(quietStart(b), quietStop(b)));
  }
  return a;
}

arma::vec ThresholdVelocity(const arma::vec& v, double threshold) {
  arma::vec u = v;
  const arma::uword n = v.n_elem;
  if (n == 0) {
    return u;
  }
  // Negated so that a NaN sample counts as loud and can end the lead or the trail.
  const auto loud = [&](arma::uword k) { return !(std::abs(v(k)) <= threshold); };
  // Stays at the last sample when the scan meets no loud one, so that the whole signal is zeroed
  // below.
  arma::uword lead = n - 1;
  for (arma::uword k = 0; k + 1 < n; ++k) {
    if (loud(k)) {
      lead = k;
      break;
    }
  }
  arma::uword trail = 0;
  for (arma::uword k = n - 1; k >= 1; --k) {
    if (loud(k)) {
      trail = k;
      break;
    }
  }
  // The loud samples that end the lead and begin the trail are zeroed as well. With a threshold of
  // 0.1, the values 0.05, 0.2, 0.3, 0.05, 0.4, 0.02 become 0, 0, 0.3, 0, 0, 0.
  u.subvec(0, lead).zeros();
  u.subvec(trail, n - 1).zeros();
  // Strict, unlike the test above: an inner sample exactly at the threshold keeps its value,
  // although it could not have ended the lead.
  u.elem(arma::find(arma::abs(v) < threshold)).zeros();
  return u;
}

// The three vectors describe the same segments by position and must shrink together. Later
// segments move down by one, so callers have to adjust the indices they hold.
void VelocitySegments::Erase(std::size_t index) {
  start.erase(start.begin() + static_cast<std::ptrdiff_t>(index));
  end.erase(end.begin() + static_cast<std::ptrdiff_t>(index));
  peak.erase(peak.begin() + static_cast<std::ptrdiff_t>(index));
}

VelocitySegments FindVelocitySegments(const arma::vec& u) {
  VelocitySegments segments;
  const arma::uword n = u.n_elem;
  if (n < 3) {
    return segments;
  }
  bool inside = false;
  arma::uword first = 0;
  // Stops at the second-last sample because the test for a minimum reads the sample after i.
  for (arma::uword i = 1; i + 1 < n; ++i) {
    if (!inside) {
      if (u(i) != 0.0) {
        first = i;
        inside = true;
      }
      continue;
    }
    const double p = u(i - 1);
    const double x = u(i + 1);
    const double c = u(i);
    // A run ends where the sign flips, where the magnitude has a strict dip, or at a return to 0.
    // From 0, 0.2, 0.4, 0.3, 0.5, 0.6, 0, 0 come the segments 1 .. 2 with peak 0.4 and 4 .. 5 with
    // peak 0.6.
    const bool ends = (c > 0.0 && (p < 0.0 || (p > c && x > c))) || (c < 0.0 && (p > 0.0 || (c > p && c > x))) ||
                      (c == 0.0 && p != 0.0);
    if (ends) {
      // The sample that ends the run belongs to no segment; the next run can open only at the
      // sample after it.
      const arma::uword last = i - 1;
      const arma::vec run = u.subvec(first, last);
      segments.start.push_back(static_cast<std::uint32_t>(first));
      segments.end.push_back(static_cast<std::uint32_t>(last));
      // Zeros and sign flips end a run, so its last sample carries the sign of the whole run and
      // tells which extreme is the peak.
      segments.peak.push_back(u(last) > 0.0 ? run.max() : run.min());
      inside = false;
    }
  }
  return segments;
}

double SegmentDisplacement(const arma::vec& v, std::uint32_t start, std::uint32_t end, double sampleRate) {
  // A segment of one sample has displacement 0; the test also keeps end - 1 from wrapping. For 0.5
  // m/s over samples 10 .. 60 at 100 Hz, 50 samples are summed and give 0.25 m.
  if (start >= end) {
    return 0.0;
  }
  return arma::accu(v.subvec(start, end - 1)) / sampleRate;
}

std::vector<LegacyTransition> SearchTransitions(const LegacyTransitionSettings& settings,
                                                const LegacyTransitionSamples& samples, VelocitySegments& segments,
                                                const arma::vec& v, const arma::vec& aLp,
                                                const arma::mat& trunkOrientation, double sampleRate) {
  std::vector<LegacyTransition> found;
  const arma::uword n = aLp.n_elem;
  const double mergeGap = samples.mergeGap;
  // Reads the bounds at each call, so after a merge it gives the displacement of the joined
  // segment.
  const auto displacement = [&](std::size_t j) {
    return SegmentDisplacement(v, segments.start[j], segments.end[j], sampleRate);
  };
  const auto tooSmall = [&](double d) {
    return settings.minimumStandDisplacement > d && d > settings.minimumSitDisplacement;
  };
  // Converted before subtracting, because the unsigned difference would wrap for a start before
  // the earlier end.
  const auto gap = [&](std::size_t earlier, std::size_t later) {
    return static_cast<double>(segments.start[later]) - static_cast<double>(segments.end[earlier]);
  };
  std::size_t j = 0;
  while (j < segments.Size()) {
    if (!(std::abs(segments.peak[j]) > settings.maximumSegmentVelocityThreshold)) {
      ++j;
      continue;
    }
    // Joins the segment to the one before it: 100 .. 120 and 125 .. 150 become 100 .. 150 when the
    // merge gap exceeds 5 samples. The earlier entry takes over this peak, which has passed the
    // velocity threshold, and j steps back to it.
    if (j > 0 && segments.peak[j] * segments.peak[j - 1] > 0.0 && mergeGap > gap(j - 1, j) &&
        tooSmall(displacement(j))) {
      segments.end[j - 1] = segments.end[j];
      segments.peak[j - 1] = segments.peak[j];
      segments.Erase(j);
      --j;
    }
    // Measured again after a merge backwards, so a pair that now displaces enough takes in nothing
    // more. At most one neighbour on each side joins per visit.
    if (j + 1 < segments.Size() && segments.peak[j + 1] * segments.peak[j] > 0.0 && mergeGap > gap(j, j + 1) &&
        tooSmall(displacement(j))) {
      segments.end[j] = segments.end[j + 1];
      segments.Erase(j + 1);
    }
    const double d = displacement(j);
    // A segment that does not move is no transition, whatever the thresholds.
    if (d == 0.0 || !(d > settings.minimumStandDisplacement || d < settings.minimumSitDisplacement)) {
      ++j;
      continue;
    }
    // The refinement works on copies; the segment bounds stay as they are because later segments
    // use them as a limit and for their gaps.
    arma::uword start = segments.start[j];
    arma::uword end = segments.end[j];
    // A descent's end moves on while the acceleration is still positive, at most to the last
    // sample, and may run past the start of the next segment.
    if (d < 0.0) {
      while (aLp(end) > 0.0 && end < n - 1) ++end;
      // The start moves to the largest acceleration before the end, the earliest on ties, and then
      // on to the low that follows. For 0.1, 0.5, 0.2, -0.3, 0.1 at samples 20 .. 24 and an end of
      // 25, it goes to 21 and then to 23.
      arma::uword m = start;
      for (arma::uword k = start + 1; k < end; ++k) {
        if (aLp(k) > aLp(m)) m = k;
      }
      while (m + 1 < end && aLp(m) > aLp(m + 1)) ++m;
      start = m;
    } else {
      while (aLp(start) > 0.0 && start > 0 && (j == 0 || start > segments.end[j - 1])) --start;
      // The start of a rise has first been walked back over positive acceleration, no further than
      // the previous segment's end. If no sample before the end exceeds the onset value, that
      // earlier start stands.
      for (arma::uword k = start; k < end; ++k) {
        if (aLp(k) > kRiseOnsetAcceleration) {
          start = k;
          break;
        }
      }
    }
    LegacyTransition transition;
    transition.displacement = d;
    transition.startTime = static_cast<double>(start) / sampleRate;
    // Both bounds count: samples 100 .. 149 at 100 Hz last 0.5 s.
    transition.duration = static_cast<double>(end - start + 1) / sampleRate;
    if (!trunkOrientation.is_empty()) {
      transition.leanAngle = LargestLean(trunkOrientation, start, end);
    }
    found.push_back(transition);
    // Skipping the same-signed followers leaves j on a segment that cannot merge backwards into
    // the transition just reported, as that merge needs equal signs.
    std::size_t k = j;
    while (k + 1 < segments.Size() && segments.peak[k] * segments.peak[k + 1] > 0.0) ++k;
    j = k + 1;
  }
  return found;
}

std::uint64_t SearchFalseStarts(const LegacyTransitionSettings& settings, const LegacyTransitionSamples& samples,
                                std::vector<LegacyTransition>& transitions, std::size_t index, const arma::vec& v,
                                const arma::vec& aLp, double sampleRate) {
  LegacyTransition& rise = transitions.at(index);
  const double window = samples.falseStartWindow;
  const double minimum = settings.falseStartMinimumDisplacement;
  // Signed, so that an empty signal gives -1 and neither loop below runs.
  const auto last = static_cast<long long>(v.n_elem) - 1;
  long long previousEnd = 0;
  if (index > 0) {
    const LegacyTransition& before = transitions[index - 1];
    // The duration counts both bounds, so this is the sample after the previous transition: a
    // start of 1.0 s and 0.5 s at 100 Hz give 150.
    previousEnd = static_cast<long long>(std::trunc((before.startTime + before.duration) * sampleRate));
  }
  const auto earliestFrom = [&](long long k) {
    return std::max(previousEnd, std::max(0LL, static_cast<long long>(std::trunc(static_cast<double>(k) - window))));
  };
  long long current = std::min(last, static_cast<long long>(std::trunc(rise.startTime * sampleRate)));
  long long earliest = earliestFrom(current);
  double fall = 0.0;
  double riseUp = 0.0;
  bool falling = false;
  bool rising = false;
  std::uint64_t count = 0;
  // Runs back in time, so the fall that followed a false start is met first and its rise after it.
  // The sample at earliest is not read, and a rise still open when the loop ends is not counted.
  for (long long k = current; k > earliest; --k) {
    const double vk = v(static_cast<arma::uword>(k));
    if (fall == 0.0) {
      if (vk < 0.0) {
        falling = true;
        fall += vk / sampleRate;
      }
    } else if (falling) {
      if (vk < 0.0) {
        fall += vk / sampleRate;
      } else {
        falling = false;
        // Too shallow a fall is forgotten and the search for one begins again; otherwise the total
        // stays non-zero, which sends later samples to the rise branches.
        if (fall > -minimum) fall = 0.0;
      }
    } else if (riseUp == 0.0 && vk > 0.0) {
      rising = true;
      riseUp += vk / sampleRate;
    } else if (rising && vk > 0.0) {
      riseUp += vk / sampleRate;
    } else if (rising) {
      // Too small a rise is dropped while the accepted fall is kept, so an earlier rise can still
      // complete the false start.
      if (riseUp < minimum) {
        riseUp = 0.0;
        rising = false;
      } else {
        ++count;
        // The duration grows by what the start moves back, which leaves the end in place: from
        // sample 500 to 430 at 100 Hz, the start goes from 5.0 to 4.3 s and the duration gains 0.7
        // s.
        rise.duration += static_cast<double>(current - k) / sampleRate;
        rise.startTime = static_cast<double>(k) / sampleRate;
        current = k;
        fall = 0.0;
        riseUp = 0.0;
        rising = false;
        // The window is counted anew from this false start, so a chain of them can reach back
        // further than one window.
        earliest = earliestFrom(k);
      }
    }
  }
  const double startSample = rise.startTime * sampleRate;
  const double endSample = (rise.startTime + rise.duration) * sampleRate;
  // Looks for the onset from the possibly earlier start up to the end of the rise. The duration
  // loses what the start gains, and without an onset both stay unchanged.
  for (auto k = static_cast<long long>(std::trunc(startSample)); static_cast<double>(k) < endSample && k <= last; ++k) {
    if (aLp(static_cast<arma::uword>(k)) > kRiseOnsetAcceleration) {
      rise.duration -= (static_cast<double>(k) - startSample) / sampleRate;
      rise.startTime = static_cast<double>(k) / sampleRate;
      break;
    }
  }
  return count;
}

}  // namespace transitions::legacy
}  // namespace qumo

void ApplyPositionConstraint(arma::vec& state) {
  constexpr double kHighest = 0.6;  // m
  constexpr double kDamping = 0.95;
  // A position of 0.65 m at a rate of 1.0 becomes 0.6 m at 0.95. A position exactly on a limit
  // leaves the rate alone, and since 0.6 cannot trigger the second test, the rate is damped at
  // most once per call.
  if (state(2) > kHighest) {
    state(1) *= kDamping;
    state(2) = kHighest;
  }
  if (state(2) < 0.0) {
    state(1) *= kDamping;
    state(2) = 0.0;
  }
}
