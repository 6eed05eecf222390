// The lumbar turn detector: requirement, settings and the run of its stages.
#include "turning/lumbar_turns.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turn_stages.h"

// The exact rate is demanded because the heading-rate low-pass table and the fixed band-pass
// response are both 128 Hz designs; at another rate they would act at other frequencies.
void CheckRequirements(qumo::monitors::MonitorSet& monitorSet) {
  const qumo::ScopedLog log("qumo::CheckRequirements (qumo::monitors::MonitorSet &monitorSet)");
  qumo::monitors::Requirement lumbar;
  lumbar.optional = false;
  lumbar.location = qumo::monitors::LumbarSpine;
  lumbar.accelerometer = true;
  lumbar.gyroscope = true;
  lumbar.orientation = true;
  lumbar.exactSampleRate = true;
  lumbar.sampleRate = 128.0;
  monitorSet.CheckRequirements({lumbar});
}

namespace qumo {

namespace {

constexpr char kDetectName[] = "qumo::DetectTurns(qumo::monitors::MonitorSet &monitorSet)";
constexpr char kDetailsPath[] = "/Algorithms/Turns-Lumbar";

// The heading integrated by rectangles from the first sample on, divided in
// place: the same quotients without a second day-long array.
arma::vec IntegrateHeading(const arma::vec& rate, double sampleRate) {
  // Each element is the sum of the rates up to and including its own sample, so the first is
  // rate(0) / sampleRate rather than 0. Callers use differences only: heading(e) - heading(s)
  // covers the rates of samples s + 1 to e. At 128 Hz, 128 samples of 1 rad/s add 1 rad. Nothing
  // wraps at half a turn, so turns beyond 180 degrees keep their full angle.
  arma::vec heading = arma::cumsum(rate);
  heading /= sampleRate;
  return heading;
}

}  // namespace

void LumbarTurnSettings::Validate() const {
  const SettingsCheck check("qumo::LumbarTurnSettings::Validate()");
  check.Positive("stillnessWindow", stillnessWindow);
  check.NotNegative("stillnessOverlap", stillnessOverlap);
  check.Below("stillnessOverlap", stillnessOverlap, 1.0);
  // Zero is allowed for the limits below that may switch a step off: a mergeGap of 0 merges
  // nothing, since a gap must be below it, and a minimumAngle of 0 rejects nothing. The threshold
  // has to be positive.
  check.NotNegative("stillnessLimit", stillnessLimit);
  check.Positive("turnThreshold", turnThreshold);
  check.NotNegative("mergeGap", mergeGap);
  check.NotNegative("minimumAngle", minimumAngle);
}

LumbarTurnSamples LumbarTurnSamples::Of(const LumbarTurnSettings& settings, double sampleRate) {
  LumbarTurnSamples samples;
  // With the default 1 s window at 128 Hz this is 128 / 2 = 64 samples; a window of 0.99 s gives
  // 63.36 and keeps its fraction.
  samples.stillnessHalfWindow = SamplesOf(settings.stillnessWindow, sampleRate, SampleRounding::None) / 2.0;
  return samples;
}

std::vector<LumbarTurn> DetectTurns(monitors::MonitorSet& monitorSet, const LumbarTurnSettings& settings) {
  const ScopedLog log(kDetectName);
  settings.Validate();
  std::vector<LumbarTurn> result;
  const DetailsGroup details(monitorSet.detailsFile, kDetailsPath);

  // Runs before the rate is read and the filters are fetched, so an unsuitable recording fails
  // here and not in the middle of the analysis.
  CheckRequirements(monitorSet);
  const double fs = monitorSet.sampleRate;
  const LumbarTurnSamples samples = LumbarTurnSamples::Of(settings, fs);
  arma::vec b;
  arma::vec a;
  LumbarTurnLowpass(fs, b, a);
  const arma::vec h = GetBandpassResponse();
  const arma::subview_col<double> epochDays = monitorSet.ViewEpochDays();
  // The recording is read in place; only the heading rate is made day-long.
  const arma::vec rate = [&] {
    // A view, used twice below: once to estimate the bias and once to be rotated less that bias.
    // Component 2 of the rotated rate is the one about earth up.
    const arma::subview<double> gyroscope = monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Gyroscope);
    return RotatedComponent(gyroscope, StillestMomentBias(gyroscope, fs, settings, samples),
                            monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Orientation), 2);
  }();
  // Filtering forwards and backwards cancels the phase delay, so the edges found on the smoothed
  // rate can index the raw rate, the heading and the epoch days directly.
  const arma::vec smoothed = filtfilt(b, a, rate);
  // Integrates the raw rate, not the smoothed one, so the filter does not flatten the turn angles.
  const arma::vec heading = IntegrateHeading(rate, fs);

  LumbarTurnSpans spans = FindLumbarTurnCandidates(smoothed, settings.turnThreshold);
  // Leaves before any signal or result is written. When candidates exist but all prove too small,
  // the run goes on with an empty list instead.
  if (spans.starts.empty()) {
    QUMO_LOG_INFO << "Could not find any turns. Returning.";
    return result;
  }
  // Merging has to come before the angle test: two 30 degree parts 0.2 s apart become one turn of
  // at least the default 45 degrees if the heading holds in the gap, while testing first would
  // drop both. At 128 Hz the default gap of 0.25 s is 32 samples, so 31 merge and 32 do not.
  MergeLumbarTurnCandidates(spans, smoothed, fs, settings.mergeGap);
  LumbarTurnSpans kept;
  for (std::size_t k = 0; k < spans.starts.size(); ++k) {
    const double angle = heading(spans.ends[k]) - heading(spans.starts[k]);
    // The angle is signed by direction, hence the magnitude. A turn of exactly the minimum is
    // kept.
    if (std::abs(angle) < settings.minimumAngle) {
      QUMO_LOG_DEBUG << "Rejected a turn from sample " << spans.starts[k] << " to " << spans.ends[k] << " of only "
                     << angle << " rad.";
      continue;
    }
    kept.starts.push_back(spans.starts[k]);
    kept.ends.push_back(spans.ends[k]);
  }

  // Holds one entry per kept turn in the same order, which lets the loop below read it with the
  // same index k.
  const std::vector<TurnAccelerationMeasures> acceleration =
      CalculateTurnJerk(monitorSet, fs, epochDays, kept, h, details);

  // Tested first because the view must be copied into a day-long vector to be written.
  if (details.IsOpen()) {
    details.Write("epochDays", arma::vec(epochDays));
  }
  details.Write("yawUnwrapped", heading);
  details.Write("headingRotationRate", rate);
  details.Write("headingRotationRateSmoothed", smoothed);
  details.Attribute("sampleRate", fs);
  details.Attribute("velocityThreshold", settings.turnThreshold);
  details.Attribute("edgeThreshold", settings.turnThreshold);
  arma::mat turnEpochDays(kept.starts.size(), 2);

  for (std::size_t k = 0; k < kept.starts.size(); ++k) {
    const arma::uword s = kept.starts[k];
    const arma::uword e = kept.ends[k];
    // Both ends are included, so the range is never empty and max and min are defined. A turn from
    // sample 256 to 448 has 193 rates but a duration of 192 / 128 = 1.5 s.
    const arma::vec turnRate = rate.rows(s, e);
    const double highest = turnRate.max();
    const double lowest = turnRate.min();
    LumbarTurn turn;
    turn.angle = heading(e) - heading(s);
    turn.duration = static_cast<double>(e - s) / fs;
    turn.startSample = static_cast<std::int32_t>(s);
    turn.endSample = static_cast<std::int32_t>(e);
    turn.stepCount = 0;
    // Keeps the sign of the larger extreme: with 0.5 and -2.0 rad/s the test 0.5 > 2.0 fails and
    // the peak is -2.0.
    turn.peakRate = highest > -lowest ? highest : lowest;
    turn.meanRate = arma::mean(turnRate);
    turn.mlTurnRange = acceleration[k].mlTurnRange;
    turn.turnJerk = acceleration[k].turnJerk;
    turn.mlTurnJerk = acceleration[k].mlTurnJerk;
    turn.sampleRate = fs;
    turn.startEpochDay = epochDays(s);
    turn.endEpochDay = epochDays(e);
    turnEpochDays(k, 0) = turn.startEpochDay;
    turnEpochDays(k, 1) = turn.endEpochDay;
    result.push_back(turn);
  }
  details.Write("epochDaysTurns", turnEpochDays);

  if (monitorSet.outputFile) {
    WriteTurnResults(result, monitorSet.inputFile, monitorSet.outputFile);
  }
  return result;
}

}  // namespace qumo
