// Step templates: the template magnitude histories, the build of each foot's
// template from the initial detections, and its adaptation after each step.
// A template of side s spans about 1.1 gait cycles of all four magnitude
// channels (both feet) around that foot's angular-rate peak.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/fir_design.h"
#include "numeric/statistics.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

// Rows of a template over which its error is taken and adapted: floor(6n/11).
int MatchedRows(int n) { return (6 * n) / 11; }

bool IsAccelerationChannel(int k) { return k % 2 == 0; }

// One foot's template window: the gait cycle of its initial detections and
// the samples around an angular-rate peak that the template spans.
struct TemplateWindow {
  int gaitCycleSamples = 0;
  int offsetStart = 0;  // first sample, relative to the peak
  int offsetEnd = 0;    // one past the last sample
  int n = 0;            // template length, odd
  int delay = 0;        // samples from the window start to the step instant
};

// Where the template histories stand: their newest value belongs to template
// sample t, and they hold `size` values.
struct HistoryClock {
  int t = 0;
  int size = 0;
  int upsampledCount = 0;
  int lag = 0;  // upsampler delay plus template filter delay
  long long Position(long long u) const { return static_cast<long long>(size) - 1 - (t - u); }
};

// The initial detections first to last whose windows the histories hold.
struct TemplateSteps {
  int first = 0;
  int last = 0;
  int count = 0;
};

// The gait cycle and the window of side `side` from its candidates `C`;
// false, after a debug line, when too few step or stride durations count.
bool FindTemplateWindow(const std::vector<Candidate>& C, double fs, const GaitEngineSettings& settings, int side,
                        TemplateWindow& window) {
  const int count = static_cast<int>(C.size());
  const auto counts = [&](double duration) {
    return duration > settings.shortestStep && duration < settings.longestStep;
  };
  int stepDurations = 0;
  for (const Candidate& c : C) {
    stepDurations += counts((c[1] - c[0]) / fs) ? 1 : 0;
  }
  if (stepDurations < settings.minimumDurations) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough step durations (" << stepDurations << ") to build template on side "
                   << side;
    return false;
  }
  std::vector<double> strides;
  int strideSum = 0;
  for (int i = 1; i < count; ++i) {
    const double d = (C[i][2] - C[i - 1][2]) / fs;
    if (counts(d)) {
      strides.push_back(d);
      strideSum = static_cast<int>(strideSum + fs * d);
    }
  }
  {
    std::ostringstream line;
    line << "BuildTemplate: Durations[" << side << "]: ";
    for (std::size_t k = 0; k + 1 < strides.size(); ++k) {
      line << strides[k] << ", ";
    }
    QUMO_LOG_DEBUG << line.str();
  }
  if (static_cast<int>(strides.size()) < settings.minimumDurations) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough stride durations (" << strides.size() << ") to build template on side "
                   << side;
    return false;
  }
  const int gcs = strideSum / static_cast<int>(strides.size());
  const double medianStride = Median(arma::vec(strides));

  window.gaitCycleSamples = gcs;
  window.offsetStart = static_cast<int>(std::floor(-settings.windowBefore * gcs));
  window.offsetEnd = static_cast<int>(std::floor(settings.windowAfter * gcs));
  window.n = window.offsetEnd - window.offsetStart;
  if (window.n % 2 == 0) {
    window.offsetEnd += 1;
    window.n += 1;
  }
  window.delay = static_cast<int>(settings.delayShare * window.n / settings.cycleShare);
  QUMO_LOG_DEBUG << "Setting template delay to " << window.delay
                 << ", median gct: " << settings.cycleShare * medianStride;
  QUMO_LOG_DEBUG << "BuildTemplate: side " << side << " iOffsetEnd-iOffsetStart = " << window.n;
  return true;
}

// The candidates whose windows lie in the histories: the oldest ones whose
// window has left them are skipped, and the newest while its window has not
// ended. False, after a debug line, when fewer than `minimum` remain.
bool FindTemplateSteps(const std::vector<Candidate>& C, const TemplateWindow& window, const HistoryClock& clock,
                       int minimum, int side, TemplateSteps& steps) {
  const int count = static_cast<int>(C.size());
  int b = 0;
  while (b < count && clock.upsampledCount + clock.lag - window.offsetStart - C[b][2] >= clock.size) {
    QUMO_LOG_DEBUG << "BuildTemplates::Ignoring first " << b << " steps: " << clock.upsampledCount << ", " << C[b][2];
    ++b;
  }
  QUMO_LOG_DEBUG << "BuildTemplates::iCandidates.size() = " << count;
  QUMO_LOG_DEBUG << "BuildTemplates::iFirstAvailableStep = " << b;
  steps.first = b;
  steps.last = count - 1;
  steps.count = count - b;
  if (count > 0 && C[steps.last][2] + window.offsetEnd + clock.lag > clock.t) {
    steps.last = count - 2;
    steps.count = count - b - 1;
  }
  if (steps.count < minimum) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough initial detections (" << steps.count << ") to build template on side "
                   << side;
    return false;
  }
  QUMO_LOG_DEBUG << "BuildTemplates::nSteps = " << steps.count;
  return true;
}

// The histories and each used window's first and end positions (plus one) as
// the build found them, and for side 0 where the histories stood.
void WriteTemplateConstruction(const DetailsGroup& root, int side, const std::vector<History>& magnitudes,
                               const std::vector<Candidate>& C, const TemplateWindow& window,
                               const TemplateSteps& steps, const HistoryClock& clock, int upsampleDelay,
                               int templateFilterDelay) {
  if (!root.IsOpen()) {
    return;
  }
  const int S0 = clock.size;
  arma::mat histories(S0, 4);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < S0; ++i) {
      histories(i, k) = magnitudes[k].At(i);
    }
  }
  arma::vec starts(steps.count);
  arma::vec ends(steps.count);
  for (int j = steps.first; j < steps.first + steps.count; ++j) {
    starts(j - steps.first) = S0 + clock.lag - (clock.upsampledCount - window.offsetStart - C[j][2]);
    ends(j - steps.first) = S0 + clock.lag - (clock.upsampledCount - window.offsetEnd - C[j][2]);
  }
  const std::string suffix = std::to_string(side);
  root.Child("MagnitudesDuringTemplateConstruction").Write(suffix, histories);
  root.Child("StepIndicesDuringTemplateConstruction").Write(suffix, starts);
  root.Child("StepIndicesDuringTemplateConstruction2").Write(suffix, ends);
  if (side == 0) {
    const DetailsGroup build = root.Child("BuildTemplates");
    build.Attribute("filteredRecordingSample", clock.t);
    build.Attribute("magnitudesSize", S0);
    build.Attribute("upsampleFilterDelay", upsampleDelay);
    build.Attribute("templateFilterDelay", templateFilterDelay);
  }
}

// The template mean over the windows placed at each angular-rate peak;
// raises INVALID_OBJECT for a window outside the histories.
std::array<arma::vec, 4> TemplateMean(const std::vector<History>& roots, const std::vector<Candidate>& C,
                                      const TemplateWindow& window, const TemplateSteps& steps,
                                      const HistoryClock& clock) {
  const int n = window.n;
  std::array<arma::vec, 4> average;
  for (int k = 0; k < 4; ++k) {
    average[k].zeros(n);
  }
  std::ostringstream line;
  line << "BuildTemplates iSteps: ";
  for (int j = steps.first; j <= steps.last; ++j) {
    const long long p0 = clock.Position(static_cast<long long>(C[j][2]) + window.offsetStart);
    if (p0 < 0 || p0 + n > clock.size) {
      Raise("qumo::realtime::gait::GaitTrackImplementation::BuildTemplate()", INVALID_OBJECT,
            "Initial detection step is not within data window available for template building: " + std::to_string(p0) +
                ", filteredRecordingSample: " + std::to_string(clock.t));
    }
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < n; ++i) {
        average[k](i) += roots[k].At(p0 + i);
      }
    }
    line << C[j][0] << ", ";
  }
  QUMO_LOG_DEBUG << line.str();
  for (int k = 0; k < 4; ++k) {
    average[k] /= steps.count;
  }
  return average;
}

// The sums of squared deviations from `average` of the first `hi` + 1 rows,
// over the finished windows aligned at the start of their acceleration burst
// (the last sample at or before the peak whose squared acceleration in
// `reference` is not above `alignment`); windows the alignment moves out of
// the histories are left out. Returns the number of windows summed.
int TemplateSpread(const std::vector<History>& roots, const History& reference, const std::vector<Candidate>& C,
                   const TemplateWindow& window, const TemplateSteps& steps, const HistoryClock& clock, int hi,
                   double alignment, const std::array<arma::vec, 4>& average, std::array<arma::vec, 4>& sigma) {
  const int n = window.n;
  for (int k = 0; k < 4; ++k) {
    sigma[k].zeros(n);
  }
  int used = 0;
  for (int j = steps.first; j <= steps.last; ++j) {
    if (C[j][1] + window.offsetEnd > clock.t) {
      continue;
    }
    long long e = clock.Position(C[j][2]);
    while (e >= 2 && reference.At(e) > alignment) {
      --e;
    }
    if (e + window.offsetStart < 0 || e + window.offsetStart + n > clock.size) {
      continue;
    }
    ++used;
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i <= std::min(hi, n - 1); ++i) {
        const double d = roots[k].At(e + window.offsetStart + i) - average[k](i);
        sigma[k](i) += d * d;
      }
    }
  }
  return used;
}

// Turns the sums of `used` windows into weights (rows beyond `hi` get the
// unweighted variance) and gives each channel's error scale; false, after a
// debug line, when a scale is not finite and positive.
bool TemplateWeights(const GaitEngineSettings& settings, int side, int hi, int used,
                     const std::array<arma::vec, 4>& average, std::array<arma::vec, 4>& sigma,
                     std::array<double, 4>& scale) {
  const int n = static_cast<int>(average[0].n_elem);
  const int L = MatchedRows(n);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < n; ++i) {
      const double variance = i > hi ? settings.unweightedVariance / (used - 1) : sigma[k](i) / (used - 1);
      sigma[k](i) = 1.0 / std::max(variance, settings.minimumVariance);
    }
    double sum = 0.0;
    for (int i = 0; i < L; ++i) {
      const double x = IsAccelerationChannel(k) ? kRecordingGravity - average[k](i) : average[k](i);
      sum += x * x * sigma[k](i);
    }
    scale[k] = sum / L;
    if (!std::isfinite(scale[k]) || scale[k] <= 0.0) {
      QUMO_LOG_DEBUG << "BuildTemplate: Scale " << scale[k] << " of channel " << k << " unusable on side " << side;
      return false;
    }
  }
  return true;
}

}  // namespace

void GaitTrackImplementation::InitializeDetectStepsTemplate() {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  info.magnitudes.assign(4, History(derived.historySamples));
  info.magnitudeRoots.assign(4, History(derived.historySamples));
  info.sampleCount = 0;
  info.iNextStep = {-1, -1};
  info.iLastStep = {0, 0};
  info.newTemplateStep = {false, false};
  info.templateAvailable = {false, false};
  info.templateDelay = {0, 0};
  info.gaitCycleSamples = {0, 0};
  info.lastStepError = {1000000.0, 1000000.0};
  info.templateMagnitudeFilter = DesignLowpass(upsampledRate, settings.templateCutoff, settings.templateFilterDuration);
  info.templateFilterDelay = static_cast<int>(info.templateMagnitudeFilter.n_elem - 1) / 2;
  QUMO_LOG_DEBUG << "detect steps template filter delay = " << info.templateFilterDelay;
  info.filterStates.assign(4, StreamingFIR(info.templateMagnitudeFilter));
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k < 4; ++k) {
      info.average[side][k].reset();
      info.sigma[side][k].reset();
    }
    info.scale[side] = {};
  }
}

void GaitTrackImplementation::UpdateTemplateHistories() {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  info.sampleCount += 1;
  for (int k = 0; k < 4; ++k) {
    const double y = FilteredSquaredMagnitude(info.filterStates[k], info.sampleCount, info.templateFilterDelay, k);
    info.magnitudes[k].PushBack(y);
    // The filter's negative lobes can dip below zero after a burst.
    info.magnitudeRoots[k].PushBack(std::sqrt(std::max(y, 0.0)));
  }
}

void GaitTrackImplementation::BuildTemplate() {
  QUMO_LOG_INFO << "Building step detection template";
  for (int side = 0; side < 2; ++side) {
    BuildSideTemplate(side);
  }
  const DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  QUMO_LOG_INFO << "Built template for side 0? " << (info.templateAvailable[0] ? 1 : 0);
  QUMO_LOG_INFO << "average[" << info.average.size() << "][" << info.average[0].size() << "]";
  QUMO_LOG_INFO << "Built template for side 1? " << (info.templateAvailable[1] ? 1 : 0);
}

bool GaitTrackImplementation::BuildSideTemplate(int side) {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  const std::vector<Candidate>& C = detectStepsInitialInfo.iCandidates[side];
  TemplateWindow window;
  if (!FindTemplateWindow(C, upsampledRate, settings, side, window)) {
    return false;
  }
  HistoryClock clock;
  clock.t = TemplateSample();
  clock.size = static_cast<int>(info.magnitudes[0].size());
  clock.upsampledCount = upsampledCount;
  clock.lag = upsampleInfo.delay + info.templateFilterDelay;
  TemplateSteps steps;
  if (!FindTemplateSteps(C, window, clock, settings.minimumDurations, side, steps)) {
    return false;
  }
  WriteTemplateConstruction(Details(), side, info.magnitudes, C, window, steps, clock, upsampleInfo.delay,
                            info.templateFilterDelay);

  std::array<arma::vec, 4> average = TemplateMean(info.magnitudeRoots, C, window, steps, clock);
  const int hi = static_cast<int>(settings.weightedShare * window.n / settings.cycleShare);
  const double alignment = settings.alignmentAcceleration * kRecordingGravity * kRecordingGravity;
  std::array<arma::vec, 4> sigma;
  const int used = TemplateSpread(info.magnitudeRoots, info.magnitudes[2 * side], C, window, steps, clock, hi,
                                  alignment, average, sigma);
  if (used < 2) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough aligned steps (" << used << ") to build template on side " << side;
    return false;
  }
  std::array<double, 4> scale{};
  if (!TemplateWeights(settings, side, hi, used, average, sigma, scale)) {
    return false;
  }
  info.gaitCycleSamples[side] = window.gaitCycleSamples;
  info.templateDelay[side] = window.delay;
  info.average[side] = std::move(average);
  info.sigma[side] = std::move(sigma);
  info.scale[side] = scale;
  info.templateAvailable[side] = true;
  return true;
}

void GaitTrackImplementation::UpdateTemplates(int iStep, int side) {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  const int n = static_cast<int>(info.average[side][0].n_elem);
  const int S0 = static_cast<int>(info.magnitudes[0].size());
  const int t = TemplateSample();
  QUMO_LOG_DEBUG << "UpdateTemplates:: Updating step template for side " << side;
  const long long p0 = static_cast<long long>(S0) - 1 - (t - iStep) - n;
  QUMO_LOG_DEBUG << "detectStepsTemplateInfo.average[iSide][0].size() = " << n;
  if (p0 < 0 || p0 + n >= S0) {
    QUMO_LOG_ERROR << "UpdateTemplates: iStep(" << p0 << ") + templateOffset(" << n
                   << ") < 0 or iStep-templateOffset >= magnitudes[0].size(" << S0 << ")";
    return;
  }
  const DetailsGroup root = Details();
  if (root.IsOpen() && side == 0) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", stepCount);
    arma::mat magnitude(n, 1);
    for (int i = 0; i < n; ++i) {
      magnitude(i, 0) = info.magnitudes[0].At(p0 + i);
    }
    root.Write(std::string("Average") + number, arma::mat(info.average[0][0]));
    root.Write(std::string("Magnitude") + number, magnitude);
  }
  const double keep = settings.templateMemory;
  const double adapt = 1.0 - keep;
  const int L = 6 * n > 10 ? MatchedRows(n) : 0;
  for (int i = 0; i < L; ++i) {
    for (int k = 0; k < 4; ++k) {
      const double G = IsAccelerationChannel(k) ? kRoundedGravity : 0.0;
      const double v = info.magnitudeRoots[k].At(p0 + i);
      double& mean = info.average[side][k](i);
      double& weight = info.sigma[side][k](i);
      const double d = v - mean;
      weight = 1.0 / (adapt * d * d + keep / weight);
      mean = adapt * (v - G) + keep * (mean - G) + G;
    }
  }
  for (int k = 0; k < 4; ++k) {
    double sum = 0.0;
    for (int i = 0; i < L; ++i) {
      const double mean = info.average[side][k](i);
      const double x = IsAccelerationChannel(k) ? kRoundedGravity - mean : mean;
      sum += x * x * info.sigma[side][k](i);
    }
    info.scale[side][k] = sum / (6.0 * n / 11.0);
  }
  QUMO_LOG_INFO << "Leaving   DetectTemplateSteps()";
}

}  // namespace qumo::realtime::gait
