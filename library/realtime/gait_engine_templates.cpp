// Step templates: the template magnitude histories, the build of each foot's
// template from the initial detections, and its adaptation after each step.
// A template of side s spans about 1.1 gait cycles of all four magnitude
// channels (both feet) around that foot's angular-rate peak.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/fir_design.h"
#include "numeric/statistics.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

// Rows of a template over which its error is taken and adapted: floor(6n/11).
int MatchedRows(int n) { return (6 * n) / 11; }

bool IsAccelerationChannel(int k) { return k % 2 == 0; }

}  // namespace

void GaitTrackImplementation::InitializeDetectStepsTemplate() {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  info.magnitudes.assign(4, History(bufferLength));
  info.magnitudeRoots.assign(4, History(bufferLength));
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
  const double fs = upsampledRate;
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

  const int iOffsetStart = static_cast<int>(std::floor(-settings.windowBefore * gcs));
  int iOffsetEnd = static_cast<int>(std::floor(settings.windowAfter * gcs));
  int n = iOffsetEnd - iOffsetStart;
  if (n % 2 == 0) {
    iOffsetEnd += 1;
    n += 1;
  }
  const int templateDelay = static_cast<int>(settings.delayShare * n / settings.cycleShare);
  QUMO_LOG_DEBUG << "Setting template delay to " << templateDelay
                 << ", median gct: " << settings.cycleShare * medianStride;
  QUMO_LOG_DEBUG << "BuildTemplate: side " << side << " iOffsetEnd-iOffsetStart = " << n;

  const History& reference = info.magnitudes[2 * side];
  const int S0 = static_cast<int>(info.magnitudes[0].size());
  const int lag = upsampleInfo.delay + info.templateFilterDelay;
  const int t = TemplateSample();
  int b = 0;
  while (b < count && upsampledCount + lag - iOffsetStart - C[b][2] >= S0) {
    QUMO_LOG_DEBUG << "BuildTemplates::Ignoring first " << b << " steps: " << upsampledCount << ", " << C[b][2];
    ++b;
  }
  QUMO_LOG_DEBUG << "BuildTemplates::iCandidates.size() = " << count;
  QUMO_LOG_DEBUG << "BuildTemplates::iFirstAvailableStep = " << b;
  int last = count - 1;
  int nSteps = count - b;
  if (count > 0 && C[last][2] + iOffsetEnd + lag > t) {
    last = count - 2;
    nSteps = count - b - 1;
  }
  if (nSteps < settings.minimumDurations) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough initial detections (" << nSteps << ") to build template on side "
                   << side;
    return false;
  }
  QUMO_LOG_DEBUG << "BuildTemplates::nSteps = " << nSteps;

  // Position in the histories of sample u.
  const auto position = [&](long long u) { return static_cast<long long>(S0) - 1 - (t - u); };

  const DetailsGroup root = Details();
  if (root.IsOpen()) {
    arma::mat histories(S0, 4);
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < S0; ++i) {
        histories(i, k) = info.magnitudes[k].At(i);
      }
    }
    arma::vec starts(nSteps);
    arma::vec ends(nSteps);
    for (int j = b; j < b + nSteps; ++j) {
      starts(j - b) = S0 + lag - (upsampledCount - iOffsetStart - C[j][2]);
      ends(j - b) = S0 + lag - (upsampledCount - iOffsetEnd - C[j][2]);
    }
    const std::string suffix = std::to_string(side);
    root.Child("MagnitudesDuringTemplateConstruction").Write(suffix, histories);
    root.Child("StepIndicesDuringTemplateConstruction").Write(suffix, starts);
    root.Child("StepIndicesDuringTemplateConstruction2").Write(suffix, ends);
    if (side == 0) {
      const DetailsGroup build = root.Child("BuildTemplates");
      build.Attribute("filteredRecordingSample", t);
      build.Attribute("magnitudesSize", S0);
      build.Attribute("upsampleFilterDelay", upsampleInfo.delay);
      build.Attribute("templateFilterDelay", info.templateFilterDelay);
    }
  }

  // Mean over the windows placed at each angular-rate peak.
  std::array<arma::vec, 4> average;
  std::array<arma::vec, 4> sigma;
  for (int k = 0; k < 4; ++k) {
    average[k].zeros(n);
    sigma[k].zeros(n);
  }
  std::ostringstream steps;
  steps << "BuildTemplates iSteps: ";
  for (int j = b; j <= last; ++j) {
    const long long p0 = position(static_cast<long long>(C[j][2]) + iOffsetStart);
    if (p0 < 0 || p0 + n > S0) {
      Raise("qumo::realtime::gait::GaitTrackImplementation::BuildTemplate()", INVALID_OBJECT,
            "Initial detection step is not within data window available for template building: " + std::to_string(p0) +
                ", filteredRecordingSample: " + std::to_string(t));
    }
    for (int k = 0; k < 4; ++k) {
      const History& roots = info.magnitudeRoots[k];
      for (int i = 0; i < n; ++i) {
        average[k](i) += roots.At(p0 + i);
      }
    }
    steps << C[j][0] << ", ";
  }
  QUMO_LOG_DEBUG << steps.str();
  for (int k = 0; k < 4; ++k) {
    average[k] /= nSteps;
  }

  // Spread over the windows aligned at the start of the acceleration burst.
  const int hi = static_cast<int>(settings.weightedShare * n / settings.cycleShare);
  const double alignment = settings.alignmentAcceleration * kRecordingGravity * kRecordingGravity;
  int used = 0;
  for (int j = b; j <= last; ++j) {
    if (C[j][1] + iOffsetEnd > t) {
      continue;
    }
    long long e = position(C[j][2]);
    while (e >= 2 && reference.At(e) > alignment) {
      --e;
    }
    if (e + iOffsetStart < 0 || e + iOffsetStart + n > S0) {
      continue;
    }
    ++used;
    for (int k = 0; k < 4; ++k) {
      const History& roots = info.magnitudeRoots[k];
      for (int i = 0; i <= std::min(hi, n - 1); ++i) {
        const double d = roots.At(e + iOffsetStart + i) - average[k](i);
        sigma[k](i) += d * d;
      }
    }
  }
  if (used < 2) {
    QUMO_LOG_DEBUG << "BuildTemplate: Not enough aligned steps (" << used << ") to build template on side " << side;
    return false;
  }
  const int L = MatchedRows(n);
  std::array<double, 4> scale{};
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
  info.gaitCycleSamples[side] = gcs;
  info.templateDelay[side] = templateDelay;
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
