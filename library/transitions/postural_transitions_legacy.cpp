// The older transition detector: the velocity of the lumbar sensor's vertical
// movement cut into segments, each judged by its displacement.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/fir_filter.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "transitions/bias_removal.h"
#include "transitions/legacy_transition_steps.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

// The detector shares its name with the current one: the messages it raises
// come from the same origin.
const std::string kFindTransitionsLegacyName = "qumo::PosturalTransitionsAnalyzers::FindTransitions()";

constexpr double kLegacyStillEnd = 3.0;  // s, the last quiet segment must reach into them

arma::vec Column(const std::vector<double>& values) { return arma::vec(values); }

}  // namespace

void PosturalTransitionsAnalyzer::FindTransitionsLegacy() {
  ScopedLog log(kFindTransitionsLegacyName);
  const LegacyTransitionSettings settings = LegacyTransitionSettings::Read(configFilePath);
  settings.Validate();
  const DetailsGroup details(detailsFile, detailsPrefix);

  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const double fs = RequireLumbarAt128Hz(valid);

  QUMO_LOG_DEBUG << "Reading sternum sensor data";
  arma::mat trunkOrientation;
  bool sternumUsable = false;
  if (valid.count(monitors::Sternum) > 0) {
    trunkOrientation = monitorSet.GetSensorData(monitors::Sternum, monitors::Orientation);
    sternumUsable = SternumUsable(fs);
  }

  const arma::mat lumbarOrientation = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Orientation);
  arma::mat acc = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer);
  arma::mat gyro = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Gyroscope);
  details.Write("lumbarAcc", acc);
  details.Write("lumbarOrientation", lumbarOrientation);
  details.Write("trunkOrientation", trunkOrientation);
  arma::uvec quietStart;
  arma::uvec quietStop;
  RemoveBiases(acc, gyro, fs, quietStart, quietStop);
  if (quietStart.n_elem != quietStop.n_elem) {
    Raise(kFindTransitionsLegacyName, INVALID_ARGUMENT,
          "Algorithm for sit to stand transitions encountered an unexpected error in removing biases from the lumbar "
          "sensor.");
  }
  details.Write("lumbarAccUnbiased", acc);

  const arma::uword n = acc.n_rows;
  const arma::vec aVertical =
      arma::vec(RotateVectors(acc, arma::normalise(lumbarOrientation, 2, 1)).col(2)) - kRoundedGravity;
  details.Write("aVertical", aVertical);
  arma::vec lastGapBias;
  const arma::vec detrended =
      transitions::legacy::Detrend(aVertical, quietStart, quietStop, fs, settings.quietWindowDuration, lastGapBias);
  if (!lastGapBias.is_empty()) {
    details.Write("aVerticalBias", lastGapBias);
  }
  const arma::vec aLp = FilterLowpass(detrended, fs, settings.filterCutoff, settings.filterDuration);
  details.Write("aVerticalLp", aLp);
  details.Attribute("Sample Rate", fs);
  details.Write("aVerticalHp", aLp);
  details.Write("quietSegmentStarts", quietStart);
  details.Write("quietSegmentStops", quietStop);

  arma::vec aThresholded = aLp;
  aThresholded.elem(arma::find(arma::abs(aLp) < settings.quietAccelerationThreshold)).zeros();
  details.Write("aVerticalThresholded", aThresholded);
  const arma::vec v = arma::cumsum(aThresholded) / fs;
  details.Write("vVertical", v);
  const arma::vec u = transitions::legacy::ThresholdVelocity(v, settings.quietVelocityThreshold);
  details.Write("vVerticalThresholded", u);

  if (!sternumUsable) {
    QUMO_LOG_INFO << "No sternum sensor found in recording. Lean angle will not be calculated.";
  } else if (quietStart.is_empty() || quietStart(0) >= n / 2) {
    QUMO_LOG_WARNING << "Unable to find quiet segment at start of sternum recording";
  }

  transitions::legacy::VelocitySegments segments = transitions::legacy::FindVelocitySegments(u);
  if (details.IsOpen()) {
    details.Write("AllSegmentsMaxVelocity", arma::mat(Column(segments.peak)));
    details.Write("AllSegmentsStart", arma::mat(arma::conv_to<arma::vec>::from(segments.start)));
    details.Write("AllSegmentsEnd", arma::mat(arma::conv_to<arma::vec>::from(segments.end)));
  }
  std::vector<transitions::legacy::LegacyTransition> found = transitions::legacy::SearchTransitions(
      settings, segments, v, aLp, sternumUsable ? trunkOrientation : arma::mat(), fs);
  if (details.IsOpen()) {
    arma::mat displacement(found.size(), 1);
    arma::mat start(found.size(), 1);
    arma::mat duration(found.size(), 1);
    for (std::size_t i = 0; i < found.size(); ++i) {
      displacement(i, 0) = found[i].displacement;
      start(i, 0) = found[i].startTime;
      duration(i, 0) = found[i].duration;
    }
    details.Write("SegmentDisplacement", displacement);
    details.Write("SegmentStart", start);
    details.Write("SegmentDuration", duration);
  }

  std::vector<std::size_t> rises;
  std::vector<std::size_t> descents;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].displacement > 0.0) rises.push_back(i);
    if (found[i].displacement < 0.0) descents.push_back(i);
  }
  sitToStandFalseStarts.set_size(rises.size());
  for (std::size_t c = 0; c < rises.size(); ++c) {
    sitToStandFalseStarts(c) = transitions::legacy::SearchFalseStarts(settings, found, rises[c], v, aLp, fs);
  }
  const auto store = [&](const std::vector<std::size_t>& indices, arma::vec& starts, arma::vec& durations,
                         arma::vec& displacements, arma::vec& leanAngles) {
    starts.set_size(indices.size());
    durations.set_size(indices.size());
    displacements.set_size(indices.size());
    leanAngles.set_size(sternumUsable ? indices.size() : 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const transitions::legacy::LegacyTransition& t = found[indices[i]];
      starts(i) = t.startTime;
      durations(i) = t.duration;
      displacements(i) = t.displacement;
      if (sternumUsable) leanAngles(i) = t.leanAngle * kDegreesPerRadian;
    }
  };
  store(rises, sitToStandStartTimes, sitToStandDurations, sitToStandDisplacements, sitToStandLeanAngles);
  store(descents, standToSitStartTimes, standToSitDurations, standToSitDisplacements, standToSitLeanAngles);
  SetTransitionEvents();

  // The recording must end still: the lumbar sensor's own quiet segments of
  // this run say so (the still periods of the other detector are not
  // filled on this path).
  const std::string stillText = "Not enough still periods detected for postural transition analysis.";
  AssertCondition(!quietStop.is_empty(), kFindTransitionsLegacyName, outputFile, detailsFile, INCOMPLETE_TRANSITION,
                  stillText);
  AssertCondition(static_cast<double>(quietStop(quietStop.n_elem - 1)) >
                      static_cast<double>(n) - kLegacyStillEnd * monitorSet.sampleRate,
                  kFindTransitionsLegacyName, outputFile, detailsFile, INCOMPLETE_TRANSITION, stillText);
}

}  // namespace qumo
