// Stage 5: the stance (foot-flat) periods of each foot. Every sample is first
// classified as still or moving from smoothed magnitudes and spreads of the
// acceleration and rotation rate, with rotation and acceleration thresholds
// adapted to the walk; the detected steps then pick one still run before and
// one after each step, each trimmed to its quietest core, and standing
// periods longer than 4 s are added. The periods anchor the strides, the
// zero-velocity corrections and the orientation filter's trust in gravity.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/sample_ranges.h"
#include "gait/smoothed_magnitude.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"

namespace qumo::gt {

namespace {

constexpr char kFindStancePeriodsName[] = "qumo::gt::GaitTrack::FindStancePeriods()";

// The spread of x about its smoothed value: sqrt of the low-passed squared
// deviation. The filter may leave rounding noise of either sign where the
// deviation is exactly zero; that counts as no spread.
arma::vec SmoothedSpread(const arma::vec& deviation, double sampleRate, double cutoff) {
  return SmoothedMagnitude(arma::mat(deviation), sampleRate, cutoff);
}

// First index of the smallest E in [from, to] (both included).
int FirstMinimum(const arma::vec& E, int from, int to) {
  int best = from;
  for (int i = from + 1; i <= to; ++i) {
    if (E(static_cast<arma::uword>(i)) < E(static_cast<arma::uword>(best))) {
      best = i;
    }
  }
  return best;
}

double Median(const std::vector<double>& values) { return arma::median(arma::vec(values)); }

// The threshold learnt from the signal around the steps: the median of the
// minima between close steps and the median of the maxima around each step.
double LearnThreshold(const arma::vec& x, const std::vector<int>& iSteps, double T, const AdaptiveThreshold& rule) {
  const int N = static_cast<int>(x.n_elem);
  const int closeInterval = static_cast<int>(1.4 * T);
  const int halfWindow = static_cast<int>(0.5 * T);
  std::vector<double> minima;
  std::vector<double> maxima;
  for (std::size_t k = 0; k + 1 < iSteps.size(); ++k) {
    const int s = iSteps[k];
    const int next = iSteps[k + 1];
    if (next - s < closeInterval) {
      minima.push_back(x.subvec(static_cast<arma::uword>(s), static_cast<arma::uword>(next)).min());
    }
    const int from = std::max(0, s - halfWindow);
    const int to = std::min(s + halfWindow, N - 1);
    maxima.push_back(x.subvec(static_cast<arma::uword>(from), static_cast<arma::uword>(to)).max());
  }
  if (minima.size() <= 4 || maxima.size() <= 4) {
    return rule.defaultValue;
  }
  const double m = Median(minima);
  const double M = Median(maxima);
  return std::clamp(m + rule.share * (M - m), rule.lower, rule.upper);
}

// The period narrowed to its quietest core: NarrowSegment, whose ends stop
// at the first local minimum of E they meet, then each end moved on towards
// the core's quietest sample while E there lies more than `tolerance` of the
// way from that sample's E up to the still threshold, and on again while E
// keeps falling. A slow early heel rise passes the still test on some feet,
// and E has small dips in it (the foot nearly pauses before the push-off, and
// the edge filter ripples before a steep rise); a period that ended at such a
// dip would start the step where the foot has already turned by 15 degrees
// or more. Ends that reach the quiet level stay where NarrowSegment left them.
Segment NarrowToQuietCore(const Segment& clipped, const arma::vec& E, int nSamplesSegmentMin, double stillLevel,
                          double tolerance) {
  Segment narrowed = NarrowSegment(clipped, E, nSamplesSegmentMin);
  const auto at = [&E](int i) { return E(static_cast<arma::uword>(i)); };
  int core = narrowed.first;
  for (int i = narrowed.first + 1; i <= narrowed.last; ++i) {
    if (at(i) < at(core)) core = i;
  }
  const double level = at(core) + tolerance * std::max(0.0, stillLevel - at(core));
  const int up = static_cast<int>(std::ceil(nSamplesSegmentMin / 2.0));
  const int down = static_cast<int>(std::floor(nSamplesSegmentMin / 2.0));
  if (at(narrowed.first) > level) {
    while (narrowed.first < core - up && at(narrowed.first) > level) ++narrowed.first;
    while (narrowed.first < core - up && at(narrowed.first + 1) < at(narrowed.first)) ++narrowed.first;
  }
  if (at(narrowed.last) > level) {
    while (core + down < narrowed.last && at(narrowed.last) > level) --narrowed.last;
    while (core + down < narrowed.last && at(narrowed.last - 1) < at(narrowed.last)) --narrowed.last;
  }
  return narrowed;
}

// Maximal runs of consecutive still samples, first and last sample each.
std::vector<Segment> StillRuns(const std::vector<bool>& still) {
  std::vector<Segment> runs;
  const int N = static_cast<int>(still.size());
  int start = -1;
  for (int i = 0; i < N; ++i) {
    if (still[i] && start < 0) {
      start = i;
    }
    if (!still[i] && start >= 0) {
      runs.push_back({start, i - 1, start, i - 1});
      start = -1;
    }
  }
  if (start >= 0) {
    runs.push_back({start, N - 1, start, N - 1});
  }
  return runs;
}

arma::imat SegmentMatrix(const std::vector<Segment>& segments) {
  arma::imat matrix(segments.size(), 2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    matrix(i, 0) = segments[i].first;
    matrix(i, 1) = segments[i].last;
  }
  return matrix;
}

bool Contains(const Segment& segment, int sample) { return segment.first <= sample && sample <= segment.last; }

// Chooses the still run for a step's window: the run that holds the
// reference point, else the nearer of the cursor's run and the one after it,
// provided it reaches into [lower, upper]. The cursor only moves forward.
// Returns the run's index or -1.
int ChooseRun(const std::vector<Segment>& runs, std::size_t& cursor, int reference, int lower, int upper) {
  while (cursor + 1 < runs.size() && runs[cursor + 1].first <= reference) {
    ++cursor;
  }
  const Segment& current = runs[cursor];
  if (Contains(current, reference)) {
    return static_cast<int>(cursor);
  }
  if (cursor + 1 < runs.size()) {
    const Segment& next = runs[cursor + 1];
    if (next.first - reference < reference - current.last) {
      return next.first > upper ? -1 : static_cast<int>(cursor + 1);
    }
  }
  if (current.last < lower || current.first > upper) {
    return -1;
  }
  return static_cast<int>(cursor);
}

// Raises the stage's coded message when the condition is false.
using StanceCheck = std::function<void(bool, MessageCode)>;

// The windows around the steps in which their stances are sought (samples):
// from the steps' median interval T2 (Ti, truncated) and where mid-stance
// typically lies between two steps; h keeps every window clear of the steps
// themselves.
struct StepWindows {
  double T2 = 0.0;
  int h = 0;
  int Ti = 0;
  int wBefore = 0;
  int wAfter = 0;
};

StepWindows WindowsAroundSteps(const std::vector<int>& iSteps, const std::vector<double>& intervals, const arma::vec& E,
                               const GaitTrackSettings& settings, const StanceCheck& check) {
  StepWindows w;
  const double T2 = w.T2 = Median(intervals);
  const int h = w.h = static_cast<int>(settings.exclusionInterval * T2);
  w.Ti = static_cast<int>(T2);
  check(T2 > settings.dwellDurationMin && h > 0, INVALID_OBJECT);
  std::vector<double> toNextStep;
  std::vector<double> fromPreviousStep;
  for (std::size_t k = 0; k + 1 < iSteps.size(); ++k) {
    const int p = iSteps[k];
    const int q = iSteps[k + 1];
    if (q - p > 1.5 * T2) {
      continue;
    }
    int b = (p + q) / 2;
    for (int i = p + h; i <= q - h; ++i) {
      if (E(static_cast<arma::uword>(i)) < E(static_cast<arma::uword>(b))) {
        b = i;
      }
    }
    check(p < b && b < q, INVALID_OBJECT);
    toNextStep.push_back(q - b);
    fromPreviousStep.push_back(b - p);
  }
  check(!toNextStep.empty(), INVALID_OBJECT);
  w.wBefore = std::min(w.Ti - h, std::max(h, static_cast<int>(Median(toNextStep))));
  w.wAfter = std::min(w.Ti - h, std::max(h, static_cast<int>(Median(fromPreviousStep))));
  check(w.wBefore > 0 && w.wAfter > 0, INVALID_OBJECT);
  return w;
}

// One stance before and one after each step: the still run of `runs`
// chosen in the step's windows, clipped to them and narrowed to its quietest
// core of E.
std::vector<Segment> PeriodsAroundSteps(const std::vector<int>& iSteps, const std::vector<Segment>& runs,
                                        const arma::vec& E, const StepWindows& windows, int nSamplesSegmentMin,
                                        double stillLevel, double quietCoreTolerance, const StanceCheck& check) {
  const double T2 = windows.T2;
  const int h = windows.h;
  const int Ti = windows.Ti;
  const int wBefore = windows.wBefore;
  const int wAfter = windows.wAfter;
  std::vector<Segment> periods;
  std::size_t cursorBefore = 0;
  std::size_t cursorAfter = 0;
  const auto narrowAndAppend = [&](const Segment& run, int lower, int upper) {
    const Segment clipped = {std::max(run.first, lower), std::min(run.last, upper), 0, 0};
    check(clipped.first <= clipped.last, INVALID_OBJECT);
    periods.push_back(NarrowToQuietCore(clipped, E, nSamplesSegmentMin, stillLevel, quietCoreTolerance));
  };
  for (std::size_t k = 0; k < iSteps.size(); ++k) {
    const int s = iSteps[k];

    int L = std::max(0, s - Ti + h);
    int W1 = std::max(0, s - wBefore);
    int W2 = std::max(0, s - h);
    if (k > 0 && s - iSteps[k - 1] < 1.5 * T2) {
      const int r = iSteps[k - 1];
      if (s - r < 2 * h) {
        L = W1 = W2 = (s + r) / 2;
        check(r <= L && L <= s, INVALID_OBJECT);
      } else {
        L = r + h;
        check(L <= s - h, INVALID_OBJECT);
        W1 = FirstMinimum(E, r + h, s - h);
        W2 = s - h;
      }
    }
    check(L <= W1 && W1 <= W2, INVALID_OBJECT);
    const int before = ChooseRun(runs, cursorBefore, W1, L, W2);
    if (before >= 0) {
      narrowAndAppend(runs[before], L, W2);
    }

    W1 = std::max(0, s + h);
    W2 = s + wAfter;
    int U = std::max(0, s + Ti - h);
    if (k + 1 < iSteps.size() && iSteps[k + 1] - s < 1.5 * T2) {
      const int n = iSteps[k + 1];
      if (n - s < 2 * h) {
        W1 = W2 = U = (s + n) / 2;
        check(s <= W1 && W1 <= n, INVALID_OBJECT);
      } else {
        W1 = s + h;
        U = n - h;
        check(U >= W1, INVALID_OBJECT);
        W2 = FirstMinimum(E, s + h, n - h);
      }
    }
    check(W1 <= W2 && W2 <= U, INVALID_OBJECT);
    const int after = ChooseRun(runs, cursorAfter, W2, W1, U);
    if (after >= 0) {
      narrowAndAppend(runs[after], W1, U);
    }
  }
  return periods;
}

// Standing longer than `longStillDuration` (s) is a stance of its own,
// unless a period found from the steps already lies inside it: each such run
// of `runs`, narrowed to its quietest core of E, is added to `periods`.
void AddLongStillPeriods(const std::vector<Segment>& runs, const arma::vec& E, double fs, double longStillDuration,
                         int nSamplesSegmentMin, std::vector<Segment>& periods) {
  for (const Segment& run : runs) {
    if ((run.last - run.first) / fs <= longStillDuration) {
      continue;
    }
    Segment candidate = NarrowSegment(run, E, nSamplesSegmentMin);
    if (periods.empty()) {
      periods.push_back(candidate);
      continue;
    }
    for (const Segment& P : periods) {
      if (Contains(P, candidate.first) && P.last <= candidate.last) {
        candidate.first = P.last;
        break;
      }
      if (Contains(P, candidate.last) && P.first >= candidate.first) {
        candidate.last = P.first;
        break;
      }
    }
    const bool holdsPeriod = std::any_of(periods.begin(), periods.end(), [&candidate](const Segment& P) {
      return candidate.first < P.first && P.last < candidate.last;
    });
    if (!holdsPeriod) {
      periods.push_back(candidate);
    }
  }
}

// The periods in the order of their centres (ties keep their order), each
// repeat of the same first and last sample kept once.
std::vector<Segment> SortedWithoutRepeats(std::vector<Segment> periods) {
  std::stable_sort(periods.begin(), periods.end(), [](const Segment& x, const Segment& y) {
    return static_cast<long long>(x.first) + x.last < static_cast<long long>(y.first) + y.last;
  });
  std::vector<Segment> unique;
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const bool repeatedNext =
        k + 1 < periods.size() && periods[k].first == periods[k + 1].first && periods[k].last == periods[k + 1].last;
    if (!repeatedNext) {
      unique.push_back(periods[k]);
    }
  }
  return unique;
}

}  // namespace

void GaitTrack::FindStancePeriods() {
  const ScopedLog log(kFindStancePeriodsName);
  const auto check = [this](bool condition, MessageCode code) {
    AssertCondition(condition, kFindStancePeriodsName, outputFile, detailsFile, code);
  };
  const DetailsGroup stance(detailsFile, detailsPrefix + "/Stance");
  stance.Attribute("stillAccelerationMax", settings.stillAccelerationMax);
  stance.Attribute("stillAccelerationMin", settings.stillAccelerationMin);
  stance.Attribute("sigmaRotationMax", settings.sigmaRotationMax);
  stance.Attribute("gravity", kGravity);
  stance.Attribute("dwellDurationMin", settings.dwellDurationMin);
  stance.Attribute("exclusionInterval", settings.exclusionInterval);
  const arma::uword N = epochDays.n_elem;
  for (const Foot& foot : feet) {
    check(foot.accelerometers.n_rows == N && foot.accelerometers.n_cols == 3 && foot.gyroscopes.n_rows == N &&
              foot.gyroscopes.n_cols == 3,
          INVALID_OBJECT);
  }
  const int nSamplesSegmentMin = derived.dwellSamplesMin;
  const double fs = sampleRate;
  const auto smooth = [fs](const arma::vec& x, double cutoff) { return FilterKernel(x, fs, cutoff); };

  for (Foot& foot : feet) {
    const DetailsGroup group = stance.Child(monitors::GetLocationString(foot.location));
    const arma::vec a = arma::sqrt(arma::sum(arma::square(foot.accelerometers), 1));
    const arma::vec g = arma::sqrt(arma::sum(arma::square(foot.gyroscopes), 1));
    const arma::vec A = SmoothedMagnitude(foot.accelerometers, fs, settings.stanceSmoothingCutoff);
    const arma::vec G = SmoothedMagnitude(foot.gyroscopes, fs, settings.stanceSmoothingCutoff);
    const arma::vec SA = SmoothedSpread(a - A, fs, settings.stanceSpreadCutoff);
    const arma::vec SG = SmoothedSpread(g - G, fs, settings.stanceSpreadCutoff);

    // Intervals need two steps; a single step has none to take a median of.
    const std::vector<int>& iSteps = foot.iSteps;
    check(iSteps.size() >= 2, INSUFFICIENT_STEPS_DETECTED);
    std::vector<double> intervals;
    for (std::size_t k = 0; k + 1 < iSteps.size(); ++k) {
      intervals.push_back(static_cast<double>(iSteps[k + 1] - iSteps[k]));
    }
    const double T = Median(intervals);

    const double stillRotationMax = LearnThreshold(G, iSteps, T, settings.stillRotation);
    const double sigmaAccelerationMax = LearnThreshold(SA, iSteps, T, settings.sigmaAcceleration);
    group.Attribute("stillRotationMax", stillRotationMax);
    group.Attribute("sigmaAccelerationMax", sigmaAccelerationMax);

    std::vector<bool> still(N);
    for (arma::uword s = 0; s < N; ++s) {
      still[s] = settings.stillAccelerationMin < A(s) && A(s) < settings.stillAccelerationMax &&
                 G(s) < stillRotationMax && SA(s) < sigmaAccelerationMax && SG(s) < settings.sigmaRotationMax;
    }
    group.Write("accelerometerMagnitude", a);
    group.Write("gyroscopeMagnitude", g);
    group.Write("accelerometerMagnitudeSmoothed", A);
    group.Write("gyroscopeMagnitudeSmoothed", G);
    group.Write("accelerometerMagnitudeSigma", SA);
    group.Write("gyroscopeMagnitudeSigma", SG);

    std::vector<Segment> runs = StillRuns(still);
    if (group.IsOpen()) {
      group.Write("iSegmentsRaw", SegmentMatrix(runs));
    }
    runs.erase(
        std::remove_if(runs.begin(), runs.end(),
                       [nSamplesSegmentMin](const Segment& run) { return run.last - run.first < nSamplesSegmentMin; }),
        runs.end());
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
      check(runs[k].last < runs[k + 1].first, INVALID_OBJECT);
    }
    check(!runs.empty(), INVALID_OBJECT);

    const arma::vec E = smooth(g, settings.edgeCutoff);
    if (group.IsOpen()) {
      const DetailsGroup edges = group.Child("Edges");
      edges.Write("accelerometerMagnitude", arma::vec(smooth(a, settings.edgeCutoff)));
      edges.Write("gyroscopeMagnitude", E);
      edges.Write("accelerometerSigma",
                  arma::vec(arma::sqrt(arma::abs(smooth(arma::square(a - kGravity), settings.edgeCutoff)))));
      edges.Write("gyroscopeSigma", arma::vec(arma::sqrt(arma::abs(smooth(arma::square(g), settings.edgeCutoff)))));
    }
    group.Write("iSteps", iSteps);

    const StepWindows windows = WindowsAroundSteps(iSteps, intervals, E, settings, check);
    std::vector<Segment> periods = PeriodsAroundSteps(iSteps, runs, E, windows, nSamplesSegmentMin, stillRotationMax,
                                                      settings.quietCoreTolerance, check);
    AddLongStillPeriods(runs, E, fs, settings.longStillDuration, nSamplesSegmentMin, periods);
    const std::vector<Segment> unique = SortedWithoutRepeats(periods);

    if (group.IsOpen()) {
      group.Write("iSegments", SegmentMatrix(unique));
    }
    foot.iSegments = unique;
    for (std::size_t k = 0; k + 1 < unique.size(); ++k) {
      const Segment& x = unique[k];
      const Segment& y = unique[k + 1];
      check(y.first >= x.first && y.last >= x.last && (y.first != x.first || y.last != x.last), INVALID_OBJECT);
    }
  }
}

}  // namespace qumo::gt
