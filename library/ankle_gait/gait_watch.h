// qumo::GaitWatch: finds, in a recording of hours or days, the stretches in
// which the wearer walks ("bouts"), from a left and a right foot sensor
// (qumo::GaitWatchFeet) or ankle sensor (qumo::GaitWatchAnkles). Potential
// steps are found on smoothed acceleration and rotation-rate magnitudes:
// while one side is still on the ground the other side swings. Potential
// bouts are runs of alternating left and right potential steps, widened by a
// margin so that a gait pipeline run on the bout sees its first and last
// steps whole.
//
// DetectGait then runs the full gait pipeline of the pair on each potential
// bout (the segment narrowed to the bout, no output file), merges the bouts'
// metrics with their bout indices, summarises them and makes the bout event;
// the caller writes the detector's metrics and events with WriteHaldenOutput.
//
// Every stage works on the MonitorSet's current segment; every sample index
// here is an index into that segment, and fs is the set's effective rate.
#pragma once

#include <armadillo>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

class AnkleTrack;
namespace gt {
class GaitTrack;
}

// The fixed thresholds of the potential steps and bouts.
struct GaitWatchSettings {
  // A sensor is still when its smoothed acceleration magnitude lies strictly
  // between these (m/s2) and its rotation-rate magnitude is below the
  // detector's `stillRotationRateMax`. Stated to the digit (0.96 g and
  // 1.08 g with g = 9.8066), since 0.96 * 9.8066 in floating point falls a
  // hair below the documented limit.
  double stillAccelerationMin = 9.414336;
  double stillAccelerationMax = 10.591128;
  // What a sensor must reach between two steps of the other side, and what
  // the stepping side must reach at its step (m/s2, rad/s).
  double transitionAccelerationMin = 10.29693;  // 1.05 g
  double transitionRotationRateMin = 0.6;
  double cutoffFrequency = 4.0;          // Hz, low-pass of the squared magnitudes
  double minimumStepSpacing = 0.75;      // s between potential steps of one side
  double boutGap = 2.5;                  // s between alternate steps that splits a bout
  double minimumBoutDuration = 3.0;      // s, exclusive
  unsigned int minimumAlternations = 3;  // a bout needs more than this many
  double boutMargin = 5.0;               // s added around each bout
  // Stillness and wear time.
  double stillActivityMax = 0.02;        // rad/s, largest activity magnitude at rest
  double activityHighPass = 2.0;         // Hz, slow rotation removed from the gyroscope
  double activitySmoothing = 0.2;        // Hz, low-pass of the squared activity
  double stillMergeGap = 0.5;            // s between rests that still merge
  double minimumNonWear = 150.0 * 60.0;  // s, shortest period of non-wear

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The settings in seconds that the stages count in samples, converted once
// when the detector is built (its settings are fixed then). The bout margin
// is counted at the effective rate, to the nearest sample (halves away from
// zero); a margin beyond 2^62 samples either way, which a sample index could
// not be moved by, is refused by name (INVALID_ARGUMENT), and a rate that is
// not finite and above 0 gives a margin of 0 (the requirement check refuses
// such a recording). The stillness gap and the non-wear length are counted at
// the recording's rate and not rounded: run lengths in samples are compared
// with them.
struct GaitWatchDerived {
  std::int64_t boutMargin = 0;
  double stillMergeGap = 0.0;
  double minimumNonWear = 0.0;

  static GaitWatchDerived Of(const GaitWatchSettings& settings, double effectiveSampleRate, double sampleRate);
};

// Smoothed magnitude of an N x 3 signal: the per-sample sum of squares,
// low-passed with the kernel filter, then its square root. The filtered sum is
// clipped at 0 first: the FFT leaves tiny negative values where the signal is
// exactly 0. Errors of FilterKernel propagate (a recording shorter than the
// kernel fails with KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW).
arma::vec SmoothedMagnitude(const arma::mat& signal, double sampleRate, double cutoffFrequency);
// The same on a block of rows read in place (a cached signal's view).
arma::vec SmoothedMagnitude(const arma::subview<double>& signal, double sampleRate, double cutoffFrequency);
// The second half of SmoothedMagnitude: the square root of the kernel
// low-pass of per-sample sums of squares, clipped at 0 first.
arma::vec SmoothedRootOfSquareSums(const arma::vec& squares, double sampleRate, double cutoffFrequency);

// Gyroscope activity magnitude (rad/s) of an N x 3 gyroscope signal: what is
// left after subtracting its kernel low-pass at `highPass` Hz, as the
// smoothed magnitude at `smoothing` Hz. Errors of FilterKernel propagate.
arma::vec GyroscopeActivityMagnitude(const arma::mat& gyroscope, double sampleRate, double highPass, double smoothing);
arma::vec GyroscopeActivityMagnitude(const arma::subview<double>& gyroscope, double sampleRate, double highPass,
                                     double smoothing);

// Potential steps of one side from its own smoothed rotation-rate magnitude
// `ownRotationRate` and the other side's smoothed magnitudes
// `otherAcceleration` (m/s2) and `otherRotationRate` (rad/s), all of length N:
// the samples where the other side rests at a local minimum of its rotation
// rate (a flat run of equal values counts once, at its middle sample), pruned
// by spacing, by the own swing and by the transition of the other side
// between neighbours. Ascending sample indices. Inputs of different lengths
// throw INVALID_OBJECT.
arma::uvec FindPotentialStepsOfSide(const arma::vec& ownRotationRate, const arma::vec& otherAcceleration,
                                    const arma::vec& otherRotationRate, double stillRotationRateMax, double sampleRate,
                                    const GaitWatchSettings& settings);

class GaitWatch : public Algorithm {
 public:
  // One potential bout: samples iStart to iStart + nSamples - 1, inclusive.
  struct BoutSegment {
    std::uint32_t nSamples = 0;
    std::uint32_t iStart = 0;
  };

  // Runs of alternating left and right potential steps (ascending indices
  // into a segment of `nSamples` samples), widened by the margin of `derived`
  // (GaitWatchDerived::Of the same settings and rate) without letting
  // neighbours overlap and clipped at the segment's ends. A failed internal
  // check throws INVALID_OBJECT.
  static std::vector<BoutSegment> FindBouts(const arma::uvec& leftSteps, const arma::uvec& rightSteps,
                                            std::uint32_t nSamples, double sampleRate,
                                            const GaitWatchSettings& settings, const GaitWatchDerived& derived);

  // Element 0: the potential steps of `locations`[0], element 1 those of
  // `locations`[1]. Writes the smoothed magnitudes and the steps under
  // `detailsPath` + "/PotentialStepDetection". A non-finite smoothed value
  // throws INVALID_FILE.
  std::array<arma::uvec, 2> FindPotentialSteps();
  // Fills `potentialBouts` (cleared first) from FindPotentialSteps().
  void FindPotentialBouts();

  // A still period: first and last sample index (inclusive) in the segment.
  using StillPeriod = std::pair<int, int>;
  // The periods in which every valid location of the recording is at rest
  // (gyroscope activity magnitude at most `stillActivityMax`), in time order.
  // Without any valid location it returns none, with a warning. Writes the
  // stillness details. Fails as FilterKernel and GetSensorData fail (a
  // segment shorter than the 0.2 Hz kernel: KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW).
  std::vector<StillPeriod> EstimateStillness();
  // The non-wear periods: at rest at either sensor of the pair, runs at most
  // half a second apart merged, each at least 150 minutes long. Appends the
  // wear and non-wear minutes (codes 436 and 437 for the feet, 429 and 430
  // for the ankles; wear never below 0) to `metrics` and writes the
  // stillness details. Fails as EstimateStillness, appending nothing.
  std::vector<StillPeriod> EstimateWeartime();

  // Finds the potential bouts and runs the pair's gait pipeline on each (see
  // the derived classes); merges the bouts' metrics into `metrics` with their
  // bout indices (times in seconds from the segment's first sample), fills
  // `validBoutEpochDays`, calls CalculateStatistics once, makes the bout
  // event and writes the bout summary to the details file. The segment found
  // is restored after each bout, also when a bout's failure ends the run; the
  // recording's output file is held aside while a bout's pipeline runs, so
  // that only the merged results reach it. A std::logic_error of a bout's
  // pipeline is logged and thrown on; any other failure of a pipeline only
  // leaves its bout with what it reached. A merged metric out of time order
  // throws INVALID_OBJECT: a second run on one detector fails so.
  virtual void DetectGait() = 0;
  // Appends the daily-life summaries of the merged metrics: median stride
  // length, median and 95th-percentile stride speed (NaN with validity 1
  // when the source metric is missing or has at most 2 finite values),
  // percent walk time (100 x the sum of the finite `durations`, s, over the
  // segment's duration), number of valid strides (the sum of the finite
  // `strideCounts`) and, for the feet, the walk distance. One entry of each
  // argument per potential bout; a value that is not finite is flagged 1.
  virtual void CalculateStatistics(const arma::vec& strideCounts, const arma::vec& durations) = 0;
  // Turns `validBoutEpochDays` into the bout event ("PBOUTF_T" for the feet,
  // "PBOUTA_T" otherwise): start times in seconds since 1970-01-01, durations
  // in seconds.
  void CalculateBoutMetrics();
  // Writes to the details file under `path` the sum of the spectrograms of
  // the three gyroscope axes of every given location over the segment
  // ("densities", frequencies x segments), their "frequencies" (Hz) and
  // "epochDays" (segment centres): each axis down-sampled by 6, segments of
  // 120 s every 10 s, 5 s autocorrelation window, at least 512 frequencies.
  // A segment shorter than 300 s throws INSUFFICIENT_RECORDING_DURATION and
  // writes nothing; an empty list writes nothing.
  void WriteGaitSpectrograms(std::vector<monitors::Location> spectrogramLocations, std::string path);

  const GaitWatchSettings settings;
  // Left and right sensor location, in this order.
  std::array<monitors::Location, 2> locations{monitors::Unknown, monitors::Unknown};
  // In time order.
  std::vector<BoutSegment> potentialBouts;
  // Epoch days of all steps of all valid bouts (foot detector only).
  arma::vec allStepsEpochDays;
  // Left and right step epoch days of every valid linked stride (M x 2).
  arma::mat validLinkedStepEpochDays;
  // Left, right, next left and next right step epoch days of every valid
  // stride pair (K x 4).
  arma::mat validStridePairEpochDays;
  // The recording's details file; empty when none is open.
  std::shared_ptr<H5::H5File> detailsFileHandle;
  // Prefix of everything the detector writes to the details file.
  std::string detailsPath;
  // Start and end epoch day of each valid bout (V x 2).
  arma::mat validBoutEpochDays;
  // Largest rotation-rate magnitude (rad/s) of a sensor at rest.
  double stillRotationRateMax = 0.0;

 protected:
  // Leaves `locations`, `detailsPath` and `stillRotationRateMax` to the
  // derived class; checks nothing.
  GaitWatch(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg);
  // Both sensors of the pair required, every other location of the recording
  // optional; each with accelerometer, gyroscope and orientation at exactly
  // 128 Hz.
  void CheckPairRequirements();

  // The working arrays of one DetectGait run, one row per potential bout.
  struct BoutTable {
    BoutTable(arma::uword n, double countFill);
    arma::vec validity;   // 0 not valid, 1 valid, 2 excluded
    arma::mat epochDays;  // first and last sample of the bout
    arma::vec strideCounts;
    arma::vec strideValidCounts;
    arma::vec durations;  // s of walking
  };
  // The first and last sample's epoch days of every potential bout.
  void BoutEpochDays(BoutTable& table) const;
  // Merges one bout's metrics into `metrics`, each row marked with `bout`.
  // `checkNew` applies the time checks to a code seen for the first time too.
  void MergeBoutMetrics(std::vector<Metric> boutMetrics, arma::uword bout, bool checkNew);
  // Valid bouts, times from the segment start, statistics, event, details.
  void FinishDetection(const BoutTable& table, double totalStrides, double totalFootTurns);
  // Statistics shared by both pairs; `codes` lists the six summary codes
  // (the last 0 for no walk distance), `sources` the three source codes and
  // the walk-distance code, `names` the quantity names of stride length and
  // speed.
  void AppendSummaries(const arma::vec& strideCounts, const arma::vec& durations, const std::array<int, 6>& codes,
                       const std::array<int, 4>& sources, const std::array<std::string, 2>& names, int metricLocation);

 private:
  GaitWatchDerived derived_;
  // Gyroscope activity magnitude (rad/s) of a location over the current
  // segment, computed once and shared by EstimateStillness and
  // EstimateWeartime; recomputed when the segment has moved.
  const arma::vec& ActivityMagnitude(monitors::Location location);
  struct ActivityCache {
    std::uint32_t segmentStart = 0;
    std::uint32_t segmentEnd = 0;
    std::map<monitors::Location, arma::vec> magnitudes;
  };
  ActivityCache activityCache;
};

// The detector on Left Foot and Right Foot, details under
// "/Algorithms/GaitWatch/Feet". Checks its requirements on construction and
// throws their qumo::Message when they are not met.
class GaitWatchFeet : public GaitWatch {
 public:
  explicit GaitWatchFeet(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg = GaitWatchSettings());
  void CheckRequirements() override;
  // Each bout through gt::GaitTrack::ProcessData. A bout is valid when it
  // lies in no exclusion period of the details file ("/Metadata/Exclusion
  // Periods/epochDays", E x 2 start and end epoch days; another shape, a
  // value that is not finite or a start after its end throws INVALID_FILE
  // before any bout runs) and has more than 2 valid linked strides. Merges
  // the metrics and collects the step epoch days of the valid bouts only.
  void DetectGait() override;
  // Codes 438 to 443.
  void CalculateStatistics(const arma::vec& strideCounts, const arma::vec& durations) override;

 protected:
  // Runs one bout's pipeline; a seam for tests of failing pipelines.
  virtual void ProcessBout(gt::GaitTrack& track);
};

// The detector on Left Ankle and Right Ankle, details under
// "/Algorithms/GaitWatch/Ankles"; as GaitWatchFeet otherwise.
class GaitWatchAnkles : public GaitWatch {
 public:
  explicit GaitWatchAnkles(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg = GaitWatchSettings());
  void CheckRequirements() override;
  // Each bout through AnkleTrack::Analyze without a details file; a bout is
  // valid with at least one stride pair. Merges the metrics of every bout.
  void DetectGait() override;
  // Codes 431 to 435.
  void CalculateStatistics(const arma::vec& strideCounts, const arma::vec& durations) override;

 protected:
  // Runs one bout's pipeline; a seam for tests of failing pipelines.
  virtual void AnalyzeBout(AnkleTrack& track);
};

}  // namespace qumo
