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
constexpr char kFindTransitionsLegacyName[] = "qumo::PosturalTransitionsAnalyzers::FindTransitions()";

constexpr double kLegacyStillEnd = 3.0;  // s, the last quiet segment must reach into them

arma::vec Column(const std::vector<double>& values) { return arma::vec(values); }

namespace legacy = transitions::legacy;

// The lumbar sensor's vertical motion as the detector reads it.
struct VerticalMotion {
  arma::vec aLp;  // m/s2, the detrended vertical acceleration, low-passed
  arma::vec v;    // m/s, the integral of aLp with its quiet values zeroed
  arma::vec u;    // m/s, v thresholded
};

// Removes the lumbar sensor's biases in place and finds its quiet segments.
void RemoveLumbarBiases(arma::mat& acc, arma::mat& gyro, double fs, arma::uvec& quietStart, arma::uvec& quietStop) {
  RemoveBiases(acc, gyro, fs, quietStart, quietStop);
  if (quietStart.n_elem != quietStop.n_elem) {
    Raise(kFindTransitionsLegacyName, INVALID_ARGUMENT,
          "Algorithm for sit to stand transitions encountered an unexpected error in removing biases from the lumbar "
          "sensor.");
  }
}

// The vertical acceleration without gravity, detrended over the quiet
// segments, low-passed and integrated; each step to the details file.
VerticalMotion FindVerticalMotion(const arma::mat& acc, const arma::mat& lumbarOrientation,
                                  const arma::uvec& quietStart, const arma::uvec& quietStop, double fs,
                                  const LegacyTransitionSettings& settings, const DetailsGroup& details) {
  const arma::vec aVertical =
      arma::vec(RotateVectors(acc, arma::normalise(lumbarOrientation, 2, 1)).col(2)) - kRoundedGravity;
  details.Write("aVertical", aVertical);
  arma::vec lastGapBias;
  const arma::vec detrended =
      legacy::Detrend(aVertical, quietStart, quietStop, fs, settings.quietWindowDuration, lastGapBias);
  if (!lastGapBias.is_empty()) {
    details.Write("aVerticalBias", lastGapBias);
  }
  VerticalMotion motion;
  motion.aLp = FilterLowpass(detrended, fs, settings.filterCutoff, settings.filterDuration);
  details.Write("aVerticalLp", motion.aLp);
  details.Attribute("Sample Rate", fs);
  details.Write("aVerticalHp", motion.aLp);
  details.Write("quietSegmentStarts", quietStart);
  details.Write("quietSegmentStops", quietStop);

  arma::vec aThresholded = motion.aLp;
  aThresholded.elem(arma::find(arma::abs(motion.aLp) < settings.quietAccelerationThreshold)).zeros();
  details.Write("aVerticalThresholded", aThresholded);
  motion.v = arma::cumsum(aThresholded) / fs;
  details.Write("vVertical", motion.v);
  motion.u = legacy::ThresholdVelocity(motion.v, settings.quietVelocityThreshold);
  details.Write("vVerticalThresholded", motion.u);
  return motion;
}

void WriteSegments(const DetailsGroup& details, const legacy::VelocitySegments& segments) {
  details.Write("AllSegmentsMaxVelocity", arma::mat(Column(segments.peak)));
  details.Write("AllSegmentsStart", arma::mat(arma::conv_to<arma::vec>::from(segments.start)));
  details.Write("AllSegmentsEnd", arma::mat(arma::conv_to<arma::vec>::from(segments.end)));
}

void WriteFound(const DetailsGroup& details, const std::vector<legacy::LegacyTransition>& found) {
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

// The indices of the rises (positive displacement) or of the descents.
std::vector<std::size_t> Indices(const std::vector<legacy::LegacyTransition>& found, bool rises) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (rises ? found[i].displacement > 0.0 : found[i].displacement < 0.0) indices.push_back(i);
  }
  return indices;
}

// The result columns of the transitions at `indices`; lean angles (degrees)
// only with a usable sternum.
void StoreTransitions(const std::vector<legacy::LegacyTransition>& found, const std::vector<std::size_t>& indices,
                      bool sternumUsable, arma::vec& starts, arma::vec& durations, arma::vec& displacements,
                      arma::vec& leanAngles) {
  starts.set_size(indices.size());
  durations.set_size(indices.size());
  displacements.set_size(indices.size());
  leanAngles.set_size(sternumUsable ? indices.size() : 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const legacy::LegacyTransition& t = found[indices[i]];
    starts(i) = t.startTime;
    durations(i) = t.duration;
    displacements(i) = t.displacement;
    if (sternumUsable) leanAngles(i) = t.leanAngle * kDegreesPerRadian;
  }
}

}  // namespace

void PosturalTransitionsAnalyzer::FindTransitionsLegacy() {
  ScopedLog log(kFindTransitionsLegacyName);
  const LegacyTransitionSettings settings = LegacyTransitionSettings::Read(configFilePath);
  settings.Validate();
  const DetailsGroup details(detailsFile, detailsPrefix);

  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const double fs = RequireLumbarAt128Hz(valid);
  const LegacyTransitionSamples samples = LegacyTransitionSamples::Of(settings, fs);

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
  RemoveLumbarBiases(acc, gyro, fs, quietStart, quietStop);
  details.Write("lumbarAccUnbiased", acc);
  const arma::uword n = acc.n_rows;
  const VerticalMotion motion =
      FindVerticalMotion(acc, lumbarOrientation, quietStart, quietStop, fs, settings, details);
  if (!sternumUsable) {
    QUMO_LOG_INFO << "No sternum sensor found in recording. Lean angle will not be calculated.";
  } else if (quietStart.is_empty() || quietStart(0) >= n / 2) {
    QUMO_LOG_WARNING << "Unable to find quiet segment at start of sternum recording";
  }

  legacy::VelocitySegments segments = legacy::FindVelocitySegments(motion.u);
  if (details.IsOpen()) {
    WriteSegments(details, segments);
  }
  std::vector<legacy::LegacyTransition> found = legacy::SearchTransitions(
      settings, samples, segments, motion.v, motion.aLp, sternumUsable ? trunkOrientation : arma::mat(), fs);
  if (details.IsOpen()) {
    WriteFound(details, found);
  }
  const std::vector<std::size_t> rises = Indices(found, true);
  const std::vector<std::size_t> descents = Indices(found, false);
  sitToStandFalseStarts.set_size(rises.size());
  for (std::size_t c = 0; c < rises.size(); ++c) {
    sitToStandFalseStarts(c) = legacy::SearchFalseStarts(settings, samples, found, rises[c], motion.v, motion.aLp, fs);
  }
  StoreTransitions(found, rises, sternumUsable, sitToStandStartTimes, sitToStandDurations, sitToStandDisplacements,
                   sitToStandLeanAngles);
  StoreTransitions(found, descents, sternumUsable, standToSitStartTimes, standToSitDurations, standToSitDisplacements,
                   standToSitLeanAngles);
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
