// Gait events of the ankle gait analyser: each ankle's principal rotation
// axis, the signed rotation rate about it, the seven events of every step on
// that rate, and mid swing from the step's forward velocity.
#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "ankle_gait/ankle_track.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Walks k from `start` toward `end` (inclusive) in steps of `direction`; the
// result follows k while keep(f(k), f(result)) holds and stops at the first
// sample that breaks it (a NaN breaks every comparison).
int Walk(const arma::vec& f, int start, int end, int direction, const std::function<bool(double, double)>& keep) {
  int result = start;
  for (int k = start; direction > 0 ? k <= end : k >= end; k += direction) {
    if (!keep(f(static_cast<arma::uword>(k)), f(static_cast<arma::uword>(result)))) {
      break;
    }
    result = k;
  }
  return result;
}

const std::function<bool(double, double)> kAtLeast = [](double a, double b) { return a >= b; };
const std::function<bool(double, double)> kAtMost = [](double a, double b) { return a <= b; };

// Walks f from `start` to the window end while it keeps falling (descent) or
// rising (ascent) and returns the last value taken. Both walks start beyond
// every value (the ascent from the lowest double), so that turning f over
// swaps the two results: the polarity decision then does not depend on the
// sign the decomposition happened to give the axis.
double WindowExtreme(const arma::vec& f, int start, int end, bool descent) {
  double current = descent ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  for (int k = start; k <= end; ++k) {
    const double v = f(static_cast<arma::uword>(k));
    if (descent ? !(v < current) : !(v > current)) {
      break;
    }
    current = v;
  }
  return current;
}

// A step's swing peak (filtered principal rate at its maximum) must exceed
// this share of the leg's median swing peak. Where still standing meets
// motion, the error's filter ripple or the sensors' noise leaves a minimum
// that the template passes accept (its one side climbs into the walk, and the
// detection threshold is the largest accepted error, its own); its "swing" is
// the rate of a still shank. Real steps, turns included, peak at 0.95-1.05 of
// the median on simulated walks, such minima at 0.0005 or below.
constexpr double kMinimumSwingPeakShare = 0.1;

// Removes the steps whose swing peak f(iMaximum) is not above
// kMinimumSwingPeakShare times the median peak of the leg's steps, nor above
// zero: such a step's rate never rises into a swing (its events collapse onto
// a still or falling rate).
void DropStepsWithoutSwing(const arma::vec& f, std::vector<AnkleTrack::Step>& legSteps) {
  arma::vec peaks(legSteps.size());
  for (std::size_t i = 0; i < legSteps.size(); ++i) {
    peaks(i) = f(static_cast<arma::uword>(legSteps[i].iMaximum));
  }
  // A peak that is not a number never passes and does not enter the median.
  const arma::vec finitePeaks = peaks.elem(arma::find_finite(peaks));
  const double floor = finitePeaks.is_empty() ? 0.0 : std::max(0.0, kMinimumSwingPeakShare * arma::median(finitePeaks));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < legSteps.size(); ++i) {
    if (peaks(i) > floor) {
      legSteps[kept++] = std::move(legSteps[i]);
    }
  }
  legSteps.resize(kept);
}

// A swing gives at most one step: where template matches on either side of
// a slow swing's error valley resolve to overlapping swings (toe-off to
// initial contact), the step with the higher swing peak stays, of equal peaks
// the earlier one. Steps are in ascending order of their match.
void DropStepsSharingASwing(const arma::vec& f, std::vector<AnkleTrack::Step>& legSteps) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < legSteps.size(); ++i) {
    if (kept > 0 && legSteps[i].iToeOff <= legSteps[kept - 1].iInitialContact) {
      const double keptPeak = f(static_cast<arma::uword>(legSteps[kept - 1].iMaximum));
      const double peak = f(static_cast<arma::uword>(legSteps[i].iMaximum));
      if (peak > keptPeak) {
        legSteps[kept - 1] = std::move(legSteps[i]);
      }
      continue;
    }
    legSteps[kept++] = std::move(legSteps[i]);
  }
  legSteps.resize(kept);
}

std::string StepName(std::size_t index) {
  return "Steps/" + NumberToString<unsigned int>("%05u", static_cast<unsigned int>(index));
}

}  // namespace

void AnkleTrack::DetectStepEvents(int stage) {
  static const std::string kFunctionName = "qumo::AnkleTrack::DetectStepEvents()";
  static const std::string kTitle = "Step Event Detection";
  static const std::string kPrincipalAxesText =
      "Caught an unknown exception while inverting a matrix in calculating gyroscope principal axes";
  const double fs = monitorSet.sampleRate;
  const int N = static_cast<int>(monitorSet.GetNoSamples());
  AssertCondition(N > 10, kFunctionName, outputFile, detailsFile, INSUFFICIENT_RECORDING_DURATION);
  const int h = static_cast<int>(0.5 * fs);
  const DetailsGroup group = StageGroup(stage, kTitle);
  group.Attribute("nSamplesBeforeStep", double(h));
  group.Attribute("nSamplesAfterStep", double(h));
  group.Attribute("cutoffFrequency", settings.eventCutoffFrequency);
  group.Attribute("cutoffFrequency2", settings.eventCutoffFrequency);

  for (Side side : sides) {
    const DetailsGroup sideGroup = SideGroup(stage, kTitle, side);
    std::vector<Step>& legSteps = steps[side];
    AssertCondition(!legSteps.empty(), kFunctionName, outputFile, detailsFile, INSUFFICIENT_STEPS_DETECTED,
                    "No steps detected for " + GetSideString(side) + " Ankle");
    const arma::mat G = monitorSet.GetSensorData(GetMonitorLocation(side), monitors::Gyroscope);

    // The principal axis from the gyroscope samples around the steps
    // (overlapping windows count their common samples twice).
    std::vector<arma::uword> rows;
    for (const Step& step : legSteps) {
      for (int k = std::max(0, step.iStep - h); k <= std::min(step.iStep + h, N - 1); ++k) {
        rows.push_back(static_cast<arma::uword>(k));
      }
    }
    arma::vec a{1.0, 0.0, 0.0};
    try {
      if (!rows.empty()) {
        arma::mat coefficients;
        if (arma::princomp(coefficients, G.rows(arma::uvec(rows)))) {
          a = coefficients.col(0);
        } else {
          QUMO_LOG_WARNING << "Unable to calculate PCA. Probably because the matrix was too big.";
        }
      }
    } catch (const std::logic_error& error) {
      Raise(kFunctionName, STD_LOGIC_EXCEPTION_CAUGHT, kPrincipalAxesText + ". Here's the message: " + error.what());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      Raise(kFunctionName, STD_EXCEPTION_CAUGHT, kPrincipalAxesText + ". Here's the message: " + error.what());
    } catch (...) {
      Raise(kFunctionName, UNKNOWN_EXCEPTION_CAUGHT, kPrincipalAxesText);
    }
    arma::vec r = G * a;
    arma::vec f = FilterKernel(r, fs, settings.eventCutoffFrequency);

    // Polarity: the steps must sit on positive lobes of the rate.
    arma::vec descents(legSteps.size());
    arma::vec ascents(legSteps.size());
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      const int start = legSteps[i].iStep;
      const int end = std::min(start + h, N - 1);
      descents(i) = start < 0 ? std::numeric_limits<double>::max() : WindowExtreme(f, start, end, true);
      ascents(i) = start < 0 ? std::numeric_limits<double>::lowest() : WindowExtreme(f, start, end, false);
    }
    if (std::abs(arma::median(descents)) > std::abs(arma::median(ascents))) {
      r = -r;
      f = -f;
      a = -a;
    }
    principalAxes[side] = a;
    sideGroup.Write("principalRotationRate", r);
    sideGroup.Write("principalRotationRateFiltered", f);

    for (Step& step : legSteps) {
      AssertCondition(step.iStep >= 0 && step.iStep < N, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      // A step matched a few samples before the pre-swing minimum sits on a
      // falling rate, where the climb would stop at once and put maximum,
      // toe-off and contact on the step sample: the climb, with its window,
      // starts where that descent ends. On a rising rate that is the step
      // sample itself.
      const int climbStart = Walk(f, step.iStep, std::min(step.iStep + h, N - 1), +1, kAtMost);
      step.iMaximum = Walk(f, climbStart, std::min(climbStart + h, N - 1), +1, kAtLeast);
      step.iToeOff = Walk(f, step.iMaximum, std::max(0, step.iMaximum - h), -1, kAtMost);
      step.iMinimumBefore = step.iToeOff;
      step.iStanceBefore = Walk(f, step.iMinimumBefore, std::max(0, step.iMinimumBefore - h), -1, kAtLeast);
      step.iInitialContact = step.iMaximum;
      for (int k = step.iMaximum; k <= std::min(step.iMaximum + h, N - 1); ++k) {
        if (f(static_cast<arma::uword>(k)) <= 0.0) {
          step.iInitialContact = k;
          break;
        }
      }
      int m = step.iMaximum;
      while (m + 1 < N && f(static_cast<arma::uword>(m + 1)) > f(static_cast<arma::uword>(m))) {
        ++m;
      }
      step.iMinimaAfter = Walk(f, m, std::min(m + h, N - 1), +1, kAtMost);
      step.iStanceAfter = Walk(f, std::max(step.iInitialContact, step.iMinimaAfter),
                               std::min(step.iMinimaAfter + h, N - 1), +1, kAtLeast);
      AssertCondition(step.iStanceAfter >= step.iInitialContact, kFunctionName, outputFile, detailsFile,
                      INVALID_ARGUMENT);
    }
    DropStepsWithoutSwing(f, legSteps);
    DropStepsSharingASwing(f, legSteps);
    AssertCondition(!legSteps.empty(), kFunctionName, outputFile, detailsFile, INSUFFICIENT_STEPS_DETECTED,
                    "No steps detected for " + GetSideString(side) + " Ankle");
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      const Step& step = legSteps[i];
      const DetailsGroup group = sideGroup.Child(StepName(i));
      group.Attribute("iStanceBefore", double(step.iStanceBefore));
      group.Attribute("iToeOff", double(step.iToeOff));
      group.Attribute("iMaximum", double(step.iMaximum));
      group.Attribute("iInitialContact", double(step.iInitialContact));
      group.Attribute("iMinimaAfter", double(step.iMinimaAfter));
      group.Attribute("iStanceAfter", double(step.iStanceAfter));
      group.Attribute("iStep", double(step.iStep));
    }
  }
}

void AnkleTrack::FindMidSwingEvents(int stage, std::string optimizationFolder) {
  static const std::string kFunctionName =
      "qumo::AnkleTrack::FindMidswingEvents(int stage, std::string optimizationFolder)";
  static const std::string kTitle = "Mid-Swing Detection";
  for (Side side : sides) {
    std::vector<Step>& legSteps = steps[side];
    const DetailsGroup sideGroup = SideGroup(stage, kTitle, side, optimizationFolder);
    for (std::size_t i = 0; i < legSteps.size(); ++i) {
      Step& step = legSteps[i];
      if (step.iToeOff <= step.iInitialContact) {
        AssertCondition(step.iToeOff >= step.iStanceBefore &&
                            step.iInitialContact - step.iStanceBefore < static_cast<int>(step.velocity.n_rows) &&
                            step.velocity.n_cols >= 1,
                        kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
        double best = std::numeric_limits<double>::lowest();
        for (int k = step.iToeOff; k <= step.iInitialContact; ++k) {
          const double forward = step.velocity(static_cast<arma::uword>(k - step.iStanceBefore), 0);
          if (forward > best) {
            best = forward;
            step.iMidSwing = k;
          }
        }
      }
      // Opened with the first step's write, so that the steps' groups are made
      // in it rather than found again by their whole path.
      sideGroup.Open();
      sideGroup.Child(StepName(i)).Attribute("iMidSwing", double(step.iMidSwing));
      AssertCondition(step.iMidSwing >= 0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    }
  }
}

}  // namespace qumo
