// Stage 4: the final step lists by template matching. From the steps known so
// far it learns how the four signal magnitudes run around a step of each
// foot, aligns the right foot's steps so the two feet's templates match in
// mirror image, takes the deep, well separated minima of the template error
// as steps, fills gaps of one expected step and trims the ends. Two rounds,
// the second starting from the first's lists.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/extract_valid.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "gait/sample_ranges.h"
#include "gait/smoothed_magnitude.h"
#include "gait/step_templates.h"
#include "hdf/details_group.h"
#include "hdf/hdf_datasets.h"
#include "numeric/morphology.h"

namespace qumo::gt {

namespace {

double Largest(const arma::vec& te, long long a, long long b) {
  return te.subvec(static_cast<arma::uword>(a), static_cast<arma::uword>(b)).max();
}

// Marks for removal, pass after pass, the candidate with the higher te of
// every pair closer than `minimumGap` seconds (a tie keeps the later one).
std::vector<int> MergeClose(std::vector<int> c, const arma::vec& te, double minimumGap, double fs) {
  while (c.size() >= 2) {
    std::vector<bool> keep(c.size(), true);
    bool marked = false;
    for (std::size_t j = 0; j + 1 < c.size(); ++j) {
      if ((c[j + 1] - c[j]) / fs < minimumGap) {
        marked = true;
        keep[te(c[j + 1]) > te(c[j]) ? j + 1 : j] = false;
      }
    }
    if (!marked) {
      break;
    }
    c = ExtractValid(c, keep);
  }
  return c;
}

// Where a gap step may go: the foot's template error and its own smoothed
// rotation rate.
struct GapSearch {
  const arma::vec& te;
  const arma::vec& rotation;  // rad/s
  const GaitTrackSettings& settings;
};

// The sample of the smallest te in [lo, hi] (the first on ties) when it is
// a plausible missed step between steps a and b; -1 otherwise. While both
// feet stand, te sits at its resting level of about 1, below
// the template error maximum, and the other foot's last movement before a pause and
// its first after it frame any sample of the pause; so the foot must also
// rotate like a stepping foot at x.
int GapStep(const GapSearch& g, long long a, long long b, long long lo, long long hi) {
  if (lo > hi) {
    return -1;
  }
  const long long x = lo + static_cast<long long>(g.te.subvec(lo, hi).index_min());
  if (g.te(x) < g.settings.templateErrorMax && Largest(g.te, a, x) > g.settings.templateErrorRise &&
      Largest(g.te, x, b) > g.settings.templateErrorRise && g.rotation(x) > g.settings.steppingRotationRate) {
    return static_cast<int>(x);
  }
  return -1;
}

// Inserts a step into every gap of more than `gap` m2, searching forward from
// each earlier step and then backward from each later one.
void FillGaps(std::vector<int>& list, const GapSearch& g, double m2, double fs) {
  const long long w = static_cast<long long>(std::floor(g.settings.neighbourhood * m2 * fs));
  const long long span = static_cast<long long>(std::floor(g.settings.gapSearch * m2 * fs));
  const auto isGap = [&](long long a, long long b) { return (b - a) / fs > g.settings.gap * m2; };
  for (std::size_t k = 0; k + 1 < list.size(); ++k) {
    const long long a = list[k];
    const long long b = list[k + 1];
    if (isGap(a, b)) {
      const int x = GapStep(g, a, b, a + w, std::min(a + span, b - w));
      if (x >= 0) {
        list.insert(list.begin() + static_cast<long>(k) + 1, x);
      }
    }
  }
  std::size_t k = list.size() - 1;
  while (k > 0) {
    const long long a = list[k - 1];
    const long long b = list[k];
    if (isGap(a, b)) {
      const int x = GapStep(g, a, b, std::max(b - span, a + w), b - w);
      if (x >= 0) {
        // The same k now holds the pair (a, x).
        list.insert(list.begin() + static_cast<long>(k), x);
        continue;
      }
    }
    --k;
  }
}

constexpr char kDetectTemplateStepsName[] = "qumo::gt::GaitTrack::DetectTemplateSteps()";

[[noreturn]] void FailForTooFewSteps(std::size_t f) {
  Raise(kDetectTemplateStepsName, INSUFFICIENT_STEPS_DETECTED,
        "The algorithm did not detect enough (" + NumberToString("%d", 2) + " steps on the " +
            (f == 0 ? "left" : "right") + " foot.");
}

// Columns: left accelerometer, left gyroscope, right accelerometer, right
// gyroscope magnitude, each low-passed.
arma::mat StepMagnitudes(const std::vector<Foot>& feet, arma::uword N, double fs, double cutoff) {
  arma::mat magnitudes(N, 4);
  for (std::size_t f = 0; f < 2; ++f) {
    for (int sensor = 0; sensor < 2; ++sensor) {
      const arma::mat& xyz = sensor == 0 ? feet[f].accelerometers : feet[f].gyroscopes;
      magnitudes.col(2 * f + sensor) = SmoothedMagnitude(xyz, fs, cutoff);
    }
  }
  return magnitudes;
}

// The median of both feet's plausible step durations in seconds, the default
// when none is plausible. A foot with fewer than two steps fails.
double MedianStepDuration(const std::vector<Foot>& feet, double fs, const GaitTrackSettings& settings) {
  std::vector<double> durations;
  for (std::size_t f = 0; f < 2; ++f) {
    const std::vector<int>& s = feet[f].iSteps;
    if (s.size() < 2) {
      FailForTooFewSteps(f);
    }
    for (std::size_t k = 1; k < s.size(); ++k) {
      const double d = (s[k] - s[k - 1]) / fs;
      if (settings.stepDurationMin < d && d < settings.stepDurationMax) {
        durations.push_back(d);
      }
    }
  }
  return durations.empty() ? settings.stepDurationDefault : arma::median(arma::vec(durations));
}

// The template window of one iteration, in samples: its offsets from the
// step and the margin by which the right foot's steps may be shifted.
struct StepWindow {
  int c;             // shift margin
  int iOffsetStart;  // first row of a step's window, relative to the step
  int iOffsetEnd;    // last row
};

StepWindow StepWindowOf(double m, double fs, const GaitTrackSettings& settings, int shiftMargin) {
  return {shiftMargin, static_cast<int>(std::floor(-settings.windowHalfWidth * fs * m)),
          static_cast<int>(std::ceil(settings.windowHalfWidth * fs * m))};
}

// The steps whose windows stay inside the N samples for every shift; fewer
// than two fail.
std::vector<int> UsableSteps(const std::vector<int>& s, const StepWindow& window, long long N, std::size_t f) {
  const long long n = static_cast<long long>(s.size());
  long long iFirst = n - 1;
  for (long long i = 0; i <= n - 2; ++i) {
    if (static_cast<long long>(s[i]) + window.iOffsetStart >= window.c) {
      iFirst = i;
      break;
    }
  }
  long long iLast = 0;
  for (long long j = n - 1; j >= 1; --j) {
    if (static_cast<long long>(s[j]) + window.iOffsetEnd + window.c < N) {
      iLast = j;
      break;
    }
  }
  if (iLast - iFirst + 1 < 2) {
    FailForTooFewSteps(f);
  }
  return std::vector<int>(s.begin() + iFirst, s.begin() + iLast + 1);
}

// Moves the right foot's steps by the shift that makes its templates the
// mirror image of the left foot's, unless that shift is at a limit. Returns
// the symmetry error of every shift, -c to c.
arma::vec AlignToLeftFoot(std::vector<int>& usable, std::vector<int>& leftSteps, const StepWindow& window,
                          const arma::mat& magnitudes) {
  const int c = window.c;
  const std::vector<Template> templatesLeft =
      EstimateTemplates(leftSteps, window.iOffsetStart, window.iOffsetEnd, magnitudes);
  arma::vec errors(2 * c + 1);
  int bestShift = 0;
  double bestError = std::numeric_limits<double>::max();
  const ShiftedTemplates shiftedTemplates(usable, window.iOffsetStart, window.iOffsetEnd, c, magnitudes);
  for (int shift = -c; shift <= c; ++shift) {
    const double e = CalculateTemplateSymmetryError(templatesLeft, shiftedTemplates.At(shift));
    errors(shift + c) = e;
    if (e < bestError) {
      bestError = e;
      bestShift = shift;
    }
  }
  if (bestShift == -c || bestShift == c) {
    QUMO_LOG_WARNING << "In performing template alignment the shift reach the limits of allowed shifts.";
  } else {
    for (int& step : usable) {
      step += bestShift;
    }
  }
  return errors;
}

// te at every sample: the error of the templates placed with their step
// there, 1 where the window does not fit in the signal.
arma::vec TemplateErrorAtEverySample(const arma::mat& magnitudes, const std::vector<Template>& templates,
                                     const StepWindow& window) {
  arma::vec te(magnitudes.n_rows, arma::fill::ones);
  const arma::vec windowErrors = CalculateTemplateError(magnitudes, templates);
  const arma::uword firstFitting = static_cast<arma::uword>(-window.iOffsetStart);
  te.subvec(firstFitting, firstFitting + windowErrors.n_elem - 1) = windowErrors;
  return te;
}

// The deep, well separated minima of te, and m2, the median of the plausible
// intervals between its minima in seconds; too few fail.
struct TemplateMinima {
  std::vector<int> steps;
  double m2;
};

TemplateMinima DeepTemplateMinima(const arma::vec& te, double fs, const GaitTrackSettings& settings, std::size_t f) {
  std::vector<int> candidates = FindMinimaIndices(te, settings.templateErrorThreshold);
  if (candidates.size() < 2) {
    FailForTooFewSteps(f);
  }
  std::vector<double> intervals;
  for (std::size_t k = 1; k < candidates.size(); ++k) {
    const double d = (candidates[k] - candidates[k - 1]) / fs;
    if (settings.stepDurationMin < d && d < settings.stepDurationMax) {
      intervals.push_back(d);
    }
  }
  if (intervals.empty()) {
    FailForTooFewSteps(f);
  }
  const double m2 = arma::median(arma::vec(intervals));
  candidates = MergeClose(candidates, te, settings.neighbourhood * m2, fs);

  // Depth: te must rise to the template error rise within half a step on
  // either side.
  const long long N = static_cast<long long>(te.n_elem);
  const long long h = std::llround(settings.neighbourhood * m2 * fs);
  std::vector<bool> deep(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const long long x = candidates[k];
    deep[k] = Largest(te, std::max(0LL, x - h), x) >= settings.templateErrorRise &&
              Largest(te, x, std::min(N - 1, x + h)) >= settings.templateErrorRise;
  }
  TemplateMinima minima{ExtractValid(candidates, deep), m2};
  if (minima.steps.empty()) {
    FailForTooFewSteps(f);
  }
  return minima;
}

// Times of the steps in seconds from the first upsampled sample.
arma::vec StepTimes(const std::vector<int>& iSteps, double fs) {
  arma::vec seconds(iSteps.size());
  for (std::size_t k = 0; k < iSteps.size(); ++k) {
    seconds(k) = iSteps[k] / fs;
  }
  return seconds;
}

// One iteration's details of a foot under P: its steps, te and templates.
void WriteFootTemplateDetails(const DetailsGroup& P, const std::vector<int>& iSteps, const arma::vec& epochDays,
                              const arma::vec& te, const std::vector<Template>& templates) {
  arma::vec stepEpochDays(iSteps.size());
  for (std::size_t k = 0; k < iSteps.size(); ++k) {
    stepEpochDays(k) = epochDays(static_cast<arma::uword>(iSteps[k]));
  }
  P.Write("epochDays", stepEpochDays);
  P.Write("iSteps", iSteps);
  P.Write("templateError", te);
  for (std::size_t channel = 0; channel < templates.size(); ++channel) {
    const DetailsGroup group = P.Child("Channel" + NumberToString("%02d", static_cast<int>(channel) + 1));
    group.Write("average", templates[channel].average);
    group.Write("sigma", templates[channel].sigma);
    group.Attribute("scale", templates[channel].scale);
  }
}

}  // namespace

void GaitTrack::DetectTemplateSteps() {
  const ScopedLog log(kDetectTemplateStepsName);
  AssertCondition(nFeet == 2 && feet.size() == 2, kDetectTemplateStepsName, outputFile, detailsFile, INVALID_OBJECT);
  const double fs = sampleRate;
  const long long N = static_cast<long long>(epochDays.n_elem);
  const DetailsGroup templateDetails(detailsFile, detailsPrefix + "/Step Detection Template");
  templateDetails.Attribute("templateErrorThreshold", settings.templateErrorThreshold);
  templateDetails.Attribute("templateErrorMax", settings.templateErrorMax);
  templateDetails.Attribute("stepDurationMax", settings.stepDurationMax);
  const arma::mat magnitudes = StepMagnitudes(feet, static_cast<arma::uword>(N), fs, settings.magnitudeCutoff);
  templateDetails.Write("magnitudes", magnitudes);

  for (int iteration = 1; iteration <= settings.templateIterations; ++iteration) {
    const StepWindow window = StepWindowOf(MedianStepDuration(feet, fs, settings), fs, settings, derived.shiftMargin);
    for (std::size_t f = 0; f < 2; ++f) {
      Foot& foot = feet[f];
      const DetailsGroup P = templateDetails.Child("Iterations/Iteration" + NumberToString("%02d", iteration) + "/" +
                                                   monitors::GetLocationString(foot.location));
      std::vector<int> usable = UsableSteps(foot.iSteps, window, N, f);
      if (f == 1) {
        const arma::vec errors = AlignToLeftFoot(usable, feet[0].iSteps, window, magnitudes);
        P.Write("errorShift", errors);
        if (P.IsOpen()) {
          P.Write("tErrorShift", arma::vec(arma::regspace(-window.c, window.c) / fs));
        }
      }
      const std::vector<Template> templates =
          EstimateTemplates(usable, window.iOffsetStart, window.iOffsetEnd, magnitudes);
      const arma::vec te = TemplateErrorAtEverySample(magnitudes, templates, window);
      TemplateMinima minima = DeepTemplateMinima(te, fs, settings, f);
      if (minima.steps.size() >= 2) {
        const arma::vec rotation = magnitudes.col(2 * f + 1);
        FillGaps(minima.steps, GapSearch{te, rotation, settings}, minima.m2, fs);
      }
      foot.iSteps = ExtractWithinValidRange(minima.steps, window.iOffsetStart - window.c, window.iOffsetEnd + window.c,
                                            static_cast<int>(N));
      if (foot.iSteps.size() < 2) {
        FailForTooFewSteps(f);
      }
      if (outputFile) {
        hdf::WriteH5DataSet(outputFile, std::string("/Events/Gait/Lower Limb/All Steps ") + (f == 0 ? "Left" : "Right"),
                            StepTimes(foot.iSteps, fs));
      }
      // The step times are converted for the details only.
      if (P.IsOpen()) {
        WriteFootTemplateDetails(P, foot.iSteps, epochDays, te, templates);
      }
    }
  }
}

}  // namespace qumo::gt
