// Step detection of the ankle gait analyser: rough candidates from the
// built-in magnitude templates, then three passes of subject templates
// learned from the recording's own best-matching steps.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "ankle_gait/ankle_step_templates.h"
#include "ankle_gait/ankle_template_error.h"
#include "ankle_gait/ankle_track.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "numeric/kernel_filter.h"
#include "numeric/quantile.h"
#include "numeric/sliding_template_error.h"
#include "numeric/window_statistics.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr monitors::SensorType kSensorTypes[] = {monitors::Accelerometer, monitors::Gyroscope};

// Indices i in 1 .. N - 2 where F(i) is strictly below (minima) or above
// (maxima) both neighbours.
std::vector<int> StrictMinima(const arma::vec& F) {
  std::vector<int> minima;
  for (arma::uword i = 1; i + 1 < F.n_elem; ++i) {
    if (F(i) < F(i - 1) && F(i) < F(i + 1)) {
      minima.push_back(static_cast<int>(i));
    }
  }
  return minima;
}

std::vector<int> StrictMaxima(const arma::vec& F) {
  std::vector<int> maxima;
  for (arma::uword i = 1; i + 1 < F.n_elem; ++i) {
    if (F(i) > F(i - 1) && F(i) > F(i + 1)) {
      maxima.push_back(static_cast<int>(i));
    }
  }
  return maxima;
}

// Largest F over first .. last, both clamped to the signal.
double WindowMaximum(const arma::vec& F, int first, int last) {
  const int n = static_cast<int>(F.n_elem);
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  return F.subvec(static_cast<arma::uword>(first), static_cast<arma::uword>(last)).max();
}

// The deepest sides of the valley around each minimum of `candidates`. With
// `bounded`, a window stops at the neighbouring candidates and the peak is the
// larger side (template passes); otherwise the windows are unbounded and the
// peak is the smaller side (initial candidates). The first and the last
// candidate have one side only. Needs at least two candidates.
std::vector<double> ValleyPeaks(const arma::vec& F, const std::vector<int>& candidates, int halfWindow, bool bounded) {
  const int n = static_cast<int>(F.n_elem);
  std::vector<double> peaks(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const int m = candidates[i];
    if (i == 0) {
      peaks[i] = WindowMaximum(F, m, m + halfWindow);
    } else if (i + 1 == candidates.size()) {
      peaks[i] = WindowMaximum(F, m - halfWindow, m);
    } else {
      const int leftStart = bounded ? std::max(m - halfWindow, candidates[i - 1]) : m - halfWindow;
      const int rightEnd = bounded ? std::min(m + halfWindow, candidates[i + 1]) : m + halfWindow;
      const double left = WindowMaximum(F, leftStart, m);
      const double right = WindowMaximum(F, m, std::min(rightEnd, n - 1));
      peaks[i] = bounded ? std::max(left, right) : std::min(left, right);
    }
  }
  return peaks;
}

arma::vec Magnitude(const arma::mat& x) { return arma::sqrt(arma::sum(arma::square(x), 1)); }

}  // namespace

void AnkleTrack::DetectInitialSteps(int stage) {
  static const std::string kFunctionName = "qumo::AnkleTrack::DetectInitialSteps()";
  static const std::string kTitle = "Initial Detection";
  const double fs = monitorSet.sampleRate;
  const arma::uword N = monitorSet.GetNoSamples();
  const int W = samples.stepSearchHalfWindow;
  const int G = samples.initialMinimumSeparation;

  // Magnitudes are shared by both legs.
  std::map<std::pair<Side, monitors::SensorType>, arma::vec> magnitudes;
  for (Side s2 : sides) {
    for (monitors::SensorType type : kSensorTypes) {
      magnitudes[{s2, type}] = Magnitude(monitorSet.GetSensorData(GetMonitorLocation(s2), type));
    }
  }

  for (Side s : sides) {
    const DetailsGroup legGroup = SideGroup(stage, kTitle, s);
    arma::vec E(N, arma::fill::zeros);
    for (Side s2 : sides) {
      for (monitors::SensorType type : kSensorTypes) {
        const arma::vec& x = magnitudes.at({s2, type});
        const arma::vec& a = AnkleStepTemplate(s, type, s2, AnkleTemplateKind::Averages);
        const arma::vec& sigma = AnkleStepTemplate(s, type, s2, AnkleTemplateKind::Sigmas);
        const arma::vec w = 1.0 / sigma;
        const double still = type == monitors::Accelerometer ? kGravity : 0.0;
        const double base = arma::mean(arma::square((still - a) % w));
        const arma::uword n = kAnkleTemplateLength;
        // The window that starts at sample j holds the step at j + the step
        // sample; only windows inside the segment count.
        const arma::vec sums = SlidingTemplateError(x, a, w);
        E.subvec(kAnkleTemplateStepSample, kAnkleTemplateStepSample + sums.n_elem - 1) +=
            sums / static_cast<double>(n) / base;
        const DetailsGroup group = legGroup.Child(monitors::GetSensorTypeString(type) + "/" + GetSideString(s2));
        group.Write("averages", a);
        group.Write("sigmas", sigma);
      }
    }
    E *= 0.25;
    const arma::vec F = FilterKernel(E, fs, settings.templateCutoffFrequency);
    legGroup.Write("templateError", E);
    legGroup.Write("templateErrorFiltered", F);

    const std::vector<int> minima = StrictMinima(F);
    std::vector<int> maxima;
    for (int i : StrictMaxima(F)) {
      if (F(i) > settings.initialMaximumFloor) {
        maxima.push_back(i);
      }
    }
    legGroup.Write("iMinima", minima);
    legGroup.Write("iMaxima", maxima);
    AssertCondition(minima.size() > 2 && maxima.size() > 2, kFunctionName, outputFile, detailsFile,
                    INSUFFICIENT_STEPS_DETECTED, "Insufficient cycles found during initial step detection");

    arma::vec minimumValues(minima.size());
    for (std::size_t i = 0; i < minima.size(); ++i) {
      minimumValues(i) = F(minima[i]);
    }
    arma::vec maximumValues(maxima.size());
    for (std::size_t i = 0; i < maxima.size(); ++i) {
      maximumValues(i) = F(maxima[i]);
    }
    const double floor = HyndmanFanQuantile(minimumValues, settings.initialMinimaQuantile);
    const double transition =
        settings.initialTransitionFactor * HyndmanFanQuantile(maximumValues, settings.initialMaximaQuantile);
    const double detection = std::max(settings.initialDetectionFactor * transition, floor);
    legGroup.Attribute("requiredMinimaInterval", settings.initialMinimumSeparation);
    legGroup.Attribute("requiredTransitionError", transition);
    legGroup.Attribute("requiredDetectionError", detection);
    legGroup.Attribute("detectionErrorFloor", floor);

    const std::vector<double> peaks = ValleyPeaks(F, minima, W, false);
    std::vector<int> thresholded;
    for (std::size_t i = 0; i < minima.size(); ++i) {
      if (peaks[i] > transition && F(minima[i]) < detection) {
        thresholded.push_back(minima[i]);
      }
    }
    legGroup.Write("iStepsThresholded", thresholded);

    // Candidates closer than G samples to a neighbour are dropped.
    std::vector<int> separated;
    if (thresholded.size() >= 2) {
      for (std::size_t i = 0; i < thresholded.size(); ++i) {
        const bool before = i == 0 || thresholded[i] - thresholded[i - 1] > G;
        const bool after = i + 1 == thresholded.size() || thresholded[i + 1] - thresholded[i] > G;
        if (before && after) {
          separated.push_back(thresholded[i]);
        }
      }
    }
    legGroup.Write("iStepsInitial", separated);
    initialSteps[s] = separated;
  }
}

namespace {

// The ankle signals that templates are learned from and matched against, by
// ankle location and sensor type, each with its padded copy; the map's order
// is the order in which their errors are summed.
struct AnkleTemplateSignal {
  arma::mat X;  // N x 3
  PaddedAnkleSignal padded;
};
using AnkleSignals = std::map<std::pair<monitors::Location, monitors::SensorType>, AnkleTemplateSignal>;

// The sizes of one template pass, in samples.
struct TemplateWindow {
  int N;  // samples of the segment
  int h;  // half template: a template spans 2h + 1 samples centred on its step
  int W;  // half search window of the valley peaks
};

// The window starts of the entries of L whose windows lie inside the segment.
std::vector<long long> TemplateWindowStarts(const std::vector<int>& L, const TemplateWindow& window) {
  std::vector<long long> starts;
  for (int p : L) {
    if (p - window.h >= 0 && p + window.h < window.N) {
      starts.push_back(p - window.h);
    }
  }
  return starts;
}

// The normalised template error E of one pass: templates learned at the steps
// of L from every signal, the error of a step centred at each sample relative
// to that of a sensor resting at its median, the signals taken as zero outside
// the segment. Empty when a signal has fewer than two usable step windows,
// which ends the leg (no window is logged as a warning: one window teaches
// no spread).
arma::vec NormalisedTemplateError(const AnkleSignals& signals, const std::vector<int>& L, const TemplateWindow& window,
                                  double minimumSigma, const DetailsGroup& passGroup) {
  arma::vec E(static_cast<arma::uword>(window.N), arma::fill::zeros);
  double base = 0.0;
  const std::vector<long long> starts = TemplateWindowStarts(L, window);
  for (const auto& [key, signal] : signals) {
    const auto& [location, type] = key;
    if (starts.empty()) {
      QUMO_LOG_WARNING << "No steps detected for " << monitors::GetLocationString(location) << " "
                       << monitors::GetSensorTypeString(type) << ". Skipping template calculation.";
      return arma::vec();
    }
    if (starts.size() < 2) {
      return arma::vec();
    }
    const WindowStatistics statistics =
        MeanAndSpreadOfWindows(signal.X, starts, static_cast<arma::uword>(2 * window.h + 1), SpreadDivisor::kWindows);
    const DetailsGroup group =
        passGroup.Child(monitors::GetLocationString(location) + "/" + monitors::GetSensorTypeString(type));
    group.Write("detectionTemplateAverage", statistics.mean);
    group.Write("detectionTemplateSigma", statistics.spread);
    const arma::mat S = arma::clamp(statistics.spread, minimumSigma, arma::datum::inf);
    AddAnkleTemplateError(signal.padded, statistics.mean, S, E, base);
  }
  return E / base;
}

// The minima of F that lie clearly below the highest F around them, up to the
// neighbouring minima; none from fewer than two minima.
std::vector<int> DeepMinima(const arma::vec& F, const std::vector<int>& minima, int W, double depthFactor) {
  std::vector<int> deep;
  if (minima.size() >= 2) {
    const std::vector<double> peaks = ValleyPeaks(F, minima, W, true);
    for (std::size_t i = 0; i < minima.size(); ++i) {
      if (depthFactor * F(minima[i]) < peaks[i]) {
        deep.push_back(minima[i]);
      }
    }
  }
  return deep;
}

// How low a step's error must be and how high the error must rise between
// steps.
struct StepThresholds {
  double detection;
  double transition;
};

// The largest error of the deep minima, capped, and the rise it asks for.
StepThresholds ThresholdsOfDeepMinima(const arma::vec& F, const std::vector<int>& deep,
                                      const AnkleTrackSettings& settings) {
  double detection = -arma::datum::inf;
  for (int m : deep) {
    detection = std::max(detection, F(m));
  }
  double transition = settings.templateTransitionFactor * detection;
  if (detection > settings.templateDetectionCap) {
    detection = settings.templateDetectionCap;
    transition = settings.templateTransitionFactor * settings.templateDetectionCap;
  }
  return {detection, transition};
}

// The deep minima low enough, framed by high enough peaks between them; none
// from fewer than two deep minima.
std::vector<int> ThresholdedSteps(const arma::vec& F, const std::vector<int>& deep, int W,
                                  const StepThresholds& thresholds) {
  std::vector<int> T;
  if (deep.size() >= 2) {
    const std::vector<double> peaks = ValleyPeaks(F, deep, W, true);
    for (std::size_t i = 0; i < deep.size(); ++i) {
      if (peaks[i] > thresholds.transition && F(deep[i]) <= thresholds.detection) {
        T.push_back(deep[i]);
      }
    }
  }
  return T;
}

// One step of every run of thresholded steps closer than `minimumSamples` to
// each other: the one whose error is lowest (the earlier of equals). A step
// that starts from standing leaves a second, shallower valley of the error a
// few tenths of a second before it, where the learnt window still holds the
// standing; it cannot be a second step of the leg.
std::vector<int> OneStepPerInterval(const arma::vec& F, const std::vector<int>& T, int minimumSamples) {
  std::vector<int> kept;
  for (int m : T) {
    if (!kept.empty() && m - kept.back() < minimumSamples) {
      if (F(static_cast<arma::uword>(m)) < F(static_cast<arma::uword>(kept.back()))) kept.back() = m;
      continue;
    }
    kept.push_back(m);
  }
  return kept;
}

// Whether each step lies closer than half the steps' median interval to a
// neighbour. Such a step cannot be one stride from the leg's steps on both
// sides: standing (a pause at a corner) matches a template learnt from steps
// taken out of standing as well as those steps do, and as a teacher of the
// next pass it would draw the template towards standing.
std::vector<bool> Crowded(const std::vector<int>& T) {
  std::vector<bool> crowded(T.size(), false);
  if (T.size() < 3) return crowded;
  std::vector<double> intervals;
  for (std::size_t i = 1; i < T.size(); ++i) intervals.push_back(T[i] - T[i - 1]);
  const double half = 0.5 * arma::median(arma::vec(intervals));
  for (std::size_t i = 0; i < T.size(); ++i) {
    crowded[i] = (i > 0 && T[i] - T[i - 1] < half) || (i + 1 < T.size() && T[i + 1] - T[i] < half);
  }
  return crowded;
}

// What one template pass over a leg found.
struct TemplatePassResult {
  bool complete = false;     // false: the pass ends the leg
  bool thresholded = false;  // the pass got as far as thresholding its minima
  std::vector<int> steps;    // the thresholded steps, in time order
  std::vector<int> next;     // the best matches, which teach the next pass
};

// One pass: templates from the steps L, their error, its deep minima, the
// thresholded steps and the best of them.
TemplatePassResult RunTemplatePass(const AnkleSignals& signals, const std::vector<int>& L, const TemplateWindow& window,
                                   double fs, const AnkleTrackSettings& settings, const AnkleTrackSamples& samples,
                                   const DetailsGroup& passGroup) {
  TemplatePassResult result;
  const arma::vec E = NormalisedTemplateError(signals, L, window, settings.templateMinimumSigma, passGroup);
  if (E.is_empty()) {
    return result;
  }
  const arma::vec F = FilterKernel(E, fs, settings.templateCutoffFrequency);
  const std::vector<int> minima = StrictMinima(F);
  passGroup.Write("error", E);
  passGroup.Write("errorFiltered", F);
  passGroup.Write("iMinima", minima);
  passGroup.Write("iMaxima", StrictMaxima(F));

  const std::vector<int> deep = DeepMinima(F, minima, window.W, settings.templateDepthFactor);
  passGroup.Write("iMinimaDeep", deep);
  if (deep.empty()) {
    return result;
  }
  const StepThresholds thresholds = ThresholdsOfDeepMinima(F, deep, settings);
  passGroup.Attribute("requiredTransitionError", thresholds.transition);
  passGroup.Attribute("requiredDetectionError", thresholds.detection);
  const std::vector<int> thresholded = ThresholdedSteps(F, deep, window.W, thresholds);
  passGroup.Write("iStepsThresholded", thresholded);
  result.steps = OneStepPerInterval(F, thresholded, samples.minimumStepToStep);
  result.thresholded = true;

  const std::size_t K =
      std::max<std::size_t>(static_cast<std::size_t>(settings.templateMinimumBestSteps),
                            static_cast<std::size_t>(settings.templateBestShare * result.steps.size()));
  if (result.steps.size() < K) {
    return result;
  }
  // The steps that stand a stride apart teach first, the best of them first.
  const std::vector<bool> crowded = Crowded(result.steps);
  std::vector<std::size_t> order(result.steps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (crowded[a] != crowded[b]) return !crowded[a];
    return F(result.steps[a]) < F(result.steps[b]);
  });
  std::vector<int> byError;
  for (std::size_t i : order) byError.push_back(result.steps[i]);
  result.next.assign(byError.begin(), byError.begin() + static_cast<std::ptrdiff_t>(K));
  result.complete = true;
  return result;
}

}  // namespace

void AnkleTrack::DetectTemplateSteps(int stage) {
  static const std::string kFunctionName = "qumo::AnkleTrack::DetectTemplateSteps()";
  static const std::string kTitle = "Template Detection";
  const double fs = monitorSet.sampleRate;
  const TemplateWindow window{static_cast<int>(monitorSet.GetNoSamples()), static_cast<int>(fs * 0.5),
                              samples.stepSearchHalfWindow};
  const DetailsGroup stageGroup = StageGroup(stage, kTitle);
  stageGroup.Attribute("nSamplesBeforeStep", double(window.h));
  stageGroup.Attribute("nSamplesAfterStep", double(window.h));
  stageGroup.Attribute("cutoffFrequency", settings.templateCutoffFrequency);
  stageGroup.Attribute("maximumExpectedInterval", settings.maximumExpectedStepInterval);

  AnkleSignals signals;
  for (Side ankle : sides) {
    for (monitors::SensorType type : kSensorTypes) {
      AnkleTemplateSignal& signal = signals[{GetMonitorLocation(ankle), type}];
      signal.X = monitorSet.GetSensorData(GetMonitorLocation(ankle), type);
      signal.padded = PadAnkleSignal(signal.X, static_cast<arma::uword>(window.h));
    }
  }

  // Per leg, the steps found by the pass that ended it (its candidates when
  // it could not learn templates from them): a leg without steps was mostly
  // a walk too short for the templates, and the count says by how much.
  std::map<Side, std::size_t> lastFound;
  for (Side s : sides) {
    std::vector<int> L = initialSteps.count(s) != 0 ? initialSteps.at(s) : std::vector<int>();
    lastFound[s] = L.size();
    for (int pass = 0; pass < settings.templatePasses; ++pass) {
      const DetailsGroup passGroup =
          stageGroup.Child(NumberToString<int>("Iterations/%02d", pass) + "/" + GetSideString(s) + " Ankle");
      TemplatePassResult result = RunTemplatePass(signals, L, window, fs, settings, samples, passGroup);
      if (result.thresholded) {
        lastFound[s] = result.steps.size();
      }
      if (!result.complete) {
        break;
      }
      std::vector<Step>& legSteps = steps[s];
      legSteps.resize(result.steps.size());
      for (std::size_t i = 0; i < result.steps.size(); ++i) {
        legSteps[i].iStep = result.steps[i];
      }
      L = std::move(result.next);
    }
  }

  for (Side s : sides) {
    if (stageGroup.IsOpen() && steps.count(s) != 0) {
      std::vector<int> iSteps;
      for (const Step& step : steps.at(s)) {
        iSteps.push_back(step.iStep);
      }
      stageGroup.Child(GetSideString(s) + " Ankle").Write("iSteps", iSteps);
    }
  }
  // Both legs' counts before either ends the stage: the message names the
  // first leg without steps only.
  for (Side s : sides) {
    const bool kept = steps.count(s) != 0 && !steps.at(s).empty();
    templateStepCounts[s] = {kept ? steps.at(s).size() : lastFound.at(s), kept};
    if (!kept) {
      const int needed = settings.templateMinimumBestSteps;
      QUMO_LOG_WARNING << kFunctionName << ": " << lastFound.at(s) << " steps found for " << GetSideString(s)
                       << " Ankle, at least " << needed << " needed to learn the step templates.";
      const DetailsGroup sideGroup = stageGroup.Child(GetSideString(s) + " Ankle");
      sideGroup.Attribute("nStepsFound", double(lastFound.at(s)));
      sideGroup.Attribute("nStepsNeeded", double(needed));
    }
  }
  for (Side s : sides) {
    AssertCondition(templateStepCounts.at(s).kept, kFunctionName, outputFile, detailsFile, INSUFFICIENT_STEPS_DETECTED,
                    "No steps detected for " + GetSideString(s) + " Ankle");
  }
}

}  // namespace qumo
