// Template step detection: on every upsampled sample the newest stretch of
// the magnitude histories is compared with each foot's template; once the
// error has passed its minimum, a step of that foot is accepted and recorded
// with three gait cycles of signals. The templates are built the first time,
// and rebuilt (with a search of the recent past) when the initial detector
// keeps finding steps that the templates miss.
#include <cmath>

#include "foundation/log.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

// Steps are found by following each foot's template error through a dip: the lowest error and its
// sample are kept in detectStepsTemplateInfo, and the candidate is judged only when the error has
// climbed above the decision limit. DetectStepsTemplate drives this, asking TemplateError for the
// error at an offset of zero or, when searching the past, a negative one. An accepted candidate
// goes to AcceptStep, which resets the dip, has FillStep cut the signals out of the histories and
// queues the step in the foot's unpaired list.
bool GaitTrackImplementation::TemplateError(int side, int offset, double& error) const {
  const DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    const arma::vec& mean = info.average[side][k];
    const arma::vec& weight = info.sigma[side][k];
    const int n = static_cast<int>(mean.n_elem);
    const int held = static_cast<int>(info.magnitudes[k].size());
    if (held < n) {
      QUMO_LOG_DEBUG << "Failed Template Detection: magnitudes.size() = " << held << " < " << n;
      return false;
    }
    // A negative offset moves the window back, so it needs that many more samples: n = 110 at
    // offset -5 needs 115.
    if (held < n - offset) {
      return false;
    }
    // Only the older 6/11 of the window is compared, in integer arithmetic: for n = 110 the first
    // 60 samples.
    const int L = (6 * n) / 11;
    // Index of the window's oldest sample. With 1000 held, n = 110 and offset -5 it is 885, so the
    // window ends at 994, five before the newest.
    const long long p = static_cast<long long>(held) + offset - n;
    const History& roots = info.magnitudeRoots[k];
    double distance = 0.0;
    for (int i = 0; i < L; ++i) {
      const double d = roots.At(p + i) - mean(i);
      distance += weight(i) * d * d;
    }
    // Dividing by L and by the channel's scale makes this a normalised mean, so that the four
    // channels can be averaged into one error.
    sum += distance / L / info.scale[side][k];
  }
  error = sum / 4.0;
  return true;
}

// Offset 0 handles the newest sample; a negative offset repeats the comparison for an earlier one.
// Only offset 0 extends the histories and may rebuild, so the calls this method makes to itself go
// one level deep. The step flags are cleared on entry and describe the latest call alone.
void GaitTrackImplementation::DetectStepsTemplate(int offset) {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  DetectStepsInitialInfo& initial = detectStepsInitialInfo;
  info.newTemplateStep = {false, false};
  if (offset == 0) {
    UpdateTemplateHistories();
  }
  if (info.sampleCount <= info.templateFilterDelay) {
    return;
  }
  const auto& L = initial.iCandidates[0];
  const auto& R = initial.iCandidates[1];
  QUMO_LOG_DEBUG << "DetectStepsTemplate::detectStepsInitialInfo.iCandidates[0].size() = " << L.size();
  QUMO_LOG_DEBUG << "DetectStepsTemplate::detectStepsInitialInfo.iCandidates[1].size() = " << R.size();
  const int t = TemplateSample();
  const auto lookBack = static_cast<std::size_t>(settings.rebuildLookBack);
  const bool enough = L.size() > lookBack && R.size() > lookBack;
  // The entry lookBack places from the end: with 10 candidates and a lookBack of 4, entry 6.
  // Without enough candidates the 0 is a filler, as rebuilding is then ruled out.
  const int aL = enough ? L[L.size() - lookBack][1] : 0;
  const int aR = enough ? R[R.size() - lookBack][1] : 0;
  bool rebuild = false;
  if (offset == 0 && enough) {
    const int oldest = upsampledCount - derived.historySamples;
    // The templates keep up if each foot's newest unpaired template step is no older than its
    // look-back candidate. An empty list on either side counts as falling behind.
    const bool keepingUp = info.templateAvailable[0] && info.templateAvailable[1] && !unpairedStepsL.empty() &&
                           !unpairedStepsR.empty() && unpairedStepsL.Newest().itStep >= aL &&
                           unpairedStepsR.Newest().itStep >= aR;
    // Both look-back candidates must also be newer than the start of the history, and both feet
    // must have a fresh initial step.
    rebuild = oldest < aL && oldest < aR && initial.newStep[0] && initial.newStep[1] && !keepingUp;
  }
  if (rebuild) {
    if (unpairedStepsL.size() > 1 && unpairedStepsR.size() > 1) {
      QUMO_LOG_DEBUG << "DetectStepsTemplate::unpairedStepsL.back().itStep=" << unpairedStepsL.Newest().itStep;
      QUMO_LOG_DEBUG << "DetectStepsTemplate::(*(detectStepsInitialInfo.iCandidates[0].end() - " << lookBack << "))[1]"
                     << aL;
      QUMO_LOG_DEBUG << "DetectStepsTemplate::unpairedStepsR.back().itStep=" << unpairedStepsR.Newest().itStep;
      QUMO_LOG_DEBUG << "DetectStepsTemplate::(*(detectStepsInitialInfo.iCandidates[1].end() - " << lookBack
                     << "))[1]=" << aR;
    }
    QUMO_LOG_DEBUG << "DetectStepsTemplate::Initial steps detected but no template steps found. Rebuilding template.";
    BuildTemplate();
    // Clearing the flags makes the next rebuild wait for new initial detections on both feet.
    initial.newStep = {false, false};
    if (!info.templateAvailable[0] || !info.templateAvailable[1]) {
      return;
    }
    // The left foot is searched if its newest template step is older than its look-back candidate;
    // otherwise, also when the left list is empty, the right foot is.
    const int chosen = !unpairedStepsL.empty() && unpairedStepsL.Newest().itStep < aL ? 0 : 1;
    const int reference = initial.iCandidates[chosen].back()[0];
    const int d = t - reference;
    QUMO_LOG_DEBUG << "DetectStepsTemplate:: Redetecting template steps from most recent initial detection " << d
                   << " samples ago";
    // Walks back from the sample before the newest towards the last initial detection, stopping
    // short of it, and ends at the first step of the chosen foot. If none turns up, the normal
    // check of the newest sample below still runs.
    for (int j = 1; j < d; ++j) {
      DetectStepsTemplate(-j);
      if (info.newTemplateStep[chosen]) {
        QUMO_LOG_DEBUG << "DetectStepsTemplate:: Found a step with new templates: " << t - j;
        return;
      }
    }
    QUMO_LOG_DEBUG << "DetectStepsTemplate:: Unable to find a step with new templates.";
  } else if (!info.templateAvailable[0] || !info.templateAvailable[1]) {
    QUMO_LOG_DEBUG << "iCandidates[" << L.size() << ", " << R.size() << "]";
    if (enough) {
      QUMO_LOG_DEBUG << "iCandidates[end-4] = " << aL << ", " << aR;
      QUMO_LOG_DEBUG << "recordingSample - windowLength = " << upsampledCount << " - " << derived.historySamples
                     << ", newStep = [" << initial.newStep[0] << ", " << initial.newStep[1] << "]";
    }
    return;
  }
  const double fs = upsampledRate;
  for (int side = 0; side < 2; ++side) {
    double error = 0.0;
    if (!TemplateError(side, offset, error)) {
      return;
    }
    if (offset == 0) {
      QUMO_LOG_DEBUG << "TemplateError = " << t << ", " << side << ", " << error;
    }
    // Records a new lowest error only below the match limit. If the limits were 0.3 for a match
    // and 0.5 for the decision, errors of 0.4, 0.25, 0.2, 0.35 and 0.6 would record 0.25, then
    // 0.2, and judge the sample of 0.2 once 0.6 is reached.
    if (error < settings.matchError && error < info.lastStepError[side]) {
      info.lastStepError[side] = error;
      // The stretch compared, also in a search of the past.
      info.iNextStep[side] = t + offset;
    }
    // Between the limits the candidate stays pending. A NaN error also ends up here and decides
    // nothing.
    if (!(error > settings.decisionError)) {
      continue;
    }
    const int iStartStep = info.iNextStep[side] - settings.windowCycles * info.gaitCycleSamples[side];
    if (info.lastStepError[side] < 100.0) {
      QUMO_LOG_DEBUG << "DetectStepsTemplate:: Checking potential new step side " << side << ", time "
                     << info.iNextStep[side] / fs;
      QUMO_LOG_DEBUG << "DetectStepsTemplate:: error = " << info.lastStepError[side];
      QUMO_LOG_DEBUG << "DetectStepsTemplate:: duration = " << info.iNextStep[side] << " - " << info.iLastStep[side];
      QUMO_LOG_DEBUG << "DetectStepsTemplate:: iStartStep = " << iStartStep;
    }
    // Besides a good match, the step needs enough distance from the foot's previous one and a
    // window that does not begin before sample 0.
    if (info.lastStepError[side] < settings.matchError &&
        info.iNextStep[side] - info.iLastStep[side] > derived.minimumStepInterval && iStartStep >= 0) {
      AcceptStep(side, offset);
    } else {
      // 100 stands for no minimum yet; a rejected candidate is dropped so that the next dip starts
      // afresh.
      info.lastStepError[side] = 100.0;
    }
  }
}

void GaitTrackImplementation::AcceptStep(int side, int offset) {
  DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  const auto& candidates = detectStepsInitialInfo.iCandidates[side];
  const double fs = upsampledRate;
  const int t = TemplateSample();
  const int b = info.iNextStep[side];
  const int gcs = info.gaitCycleSamples[side];
  int start = b - settings.windowCycles * gcs;
  QUMO_LOG_DEBUG << "DetectStepsTemplate:: detectStepsTemplateInfo.iNextStep[iSide] - "
                    "detectStepsTemplateInfo.iLastStep[iSide] = "
                 << b - info.iLastStep[side];
  QUMO_LOG_DEBUG << "DetectStepsTemplate:: detectStepsTemplateInfo.lastStepError[iSide] = " << info.lastStepError[side];
  QUMO_LOG_DEBUG << "DetectStepsTemplate:: iStartStep = " << start;
  QUMO_LOG_DEBUG << "DetectStepsTemplate:: New step detected on side " << side << ", lastStepError "
                 << info.lastStepError[side];
  if (candidates.size() > 2) {
    QUMO_LOG_INFO << "DetectStepsTemplate:: Found new step " << t - b
                  << " samples ago, last initial detection = " << candidates[candidates.size() - 2][0];
  }
  Step step;
  InitializeStep(step);
  step.stepNumber = stepCount;
  step.tStep = b / fs;
  // The match is found templateDelay samples after the step it stands for, so both this step and
  // the previous one are shifted back by it.
  step.itStep = b - info.templateDelay[side];
  step.iLastStep = info.iLastStep[side] - info.templateDelay[side];
  step.templateError = info.lastStepError[side];
  step.side = side;
  const int n = static_cast<int>(info.average[side][0].n_elem);
  step.templateAverage.set_size(n, 4);
  step.templateSigma.set_size(n, 4);
  for (int k = 0; k < 4; ++k) {
    step.templateAverage.col(k) = info.average[side][k];
    step.templateSigma.col(k) = info.sigma[side][k];
  }
  QUMO_LOG_DEBUG << "iStart: " << start << ", after sample: " << n - 1 << ", gct: " << gcs << ", stop step time: " << b;
  // The previous step's sample and the lowest error were copied into the step above; from here on
  // they are overwritten for the next search.
  info.iLastStep[side] = b;
  info.iNextStep[side] = t + offset;
  info.lastStepError[side] = 100.0;
  info.newTemplateStep[side] = true;

  // The window must lie in the foot's upsampled history, whose newest value
  // is the sample upsampledCount + upsampledLead - delay.
  int end = b;
  const int newestSample = upsampledCount + upsampledLead - upsampleInfo.delay;
  const auto held = static_cast<int>(sensorInfo[side].upsampledBuffers[0].size());
  // The oldest sample held is newestSample - held + 1. With newest 1000 and 600 held that is 401,
  // so a start of 350 is moved to 401 and the step is marked with valid = 4.
  if (newestSample - start >= held) {
    step.valid = 4;
    start = newestSample - held + 1;
    end = start <= b ? b : start + 100;
  }
  step.iStart = start;
  step.iEnd = end;
  FillStep(step, side, start, end);
  // Both feet share this counter, so step numbers follow the order of acceptance across the two
  // lists.
  stepCount += 1;
  if (side == 0) {
    QUMO_LOG_DEBUG << "Adding new left step";
    unpairedStepsL.PushBack(std::move(step));
  } else {
    QUMO_LOG_DEBUG << "Adding new right step";
    unpairedStepsR.PushBack(std::move(step));
  }
}

// Copies the samples from start up to, but not including, end. The caller must pass a window that
// the histories still hold.
void GaitTrackImplementation::FillStep(Step& step, int side, int start, int end) const {
  const int rows = end - start;
  const int newestSample = upsampledCount + upsampledLead - upsampleInfo.delay;
  const int t = TemplateSample();
  const auto copy = [&](arma::mat& target, const SensorInfo& sensor, int firstChannel, int channels) {
    const auto held = static_cast<long long>(sensor.upsampledBuffers[0].size());
    target.set_size(rows, channels);
    for (int c = 0; c < channels; ++c) {
      const History& buffer = sensor.upsampledBuffers[firstChannel + c];
      for (int r = 0; r < rows; ++r) {
        // Converts a sample number to an index counted back from the newest value: with 600 held
        // and newest 1000, sample 401 is index 0.
        target(r, c) = buffer.At(held - 1 - (newestSample - (start + r)));
      }
    }
  };
  const SensorInfo& foot = sensorInfo[side];
  copy(step.acceleration, foot, 0, 3);
  copy(step.gyro, foot, 3, 3);
  copy(step.orientation, foot, 9, 4);
  if (armsPresent) {
    // Arms are paired crosswise by index: side 0 takes sensor 3, side 1 sensor 2.
    const SensorInfo& arm = sensorInfo[side == 0 ? 3 : 2];
    copy(step.armOrientation, arm, 9, 4);
    copy(step.armGyro, arm, 3, 3);
  }
  if (sternumPresent) {
    // The trunk sensor follows the arms, so its index drops from 4 to 2 when there are none.
    copy(step.trunkOrientation, sensorInfo[armsPresent ? 4 : 2], 9, 4);
  }
  const DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
  step.magnitudes.set_size(rows, 4);
  for (int k = 0; k < 4; ++k) {
    const History& history = info.magnitudes[k];
    const auto held = static_cast<long long>(history.size());
    for (int r = 0; r < rows; ++r) {
      // The magnitudes end at sample t rather than at newestSample, so they need their own
      // reference to line up with the rows above.
      step.magnitudes(r, k) = history.At(held - 1 - (t - (start + r)));
    }
  }
}

}  // namespace qumo::realtime::gait
