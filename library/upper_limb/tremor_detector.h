// qumo::TremorDetector: tremor and voluntary action in one wrist or hand
// sensor. The rotation rate and the earth-frame acceleration, decimated to
// about 30 Hz, are cut into overlapping 4 s windows whose power spectra
// (Blackman-Tukey) show
// - gait: strong harmonics of a step frequency between 0.5 and 2 Hz;
// - action: displacement above 2.5 mm in the 1 to 3.5 Hz band;
// - spectral bumps: narrow peaks (0.8 to 1.8 Hz wide) in the tremor band.
// A window holds tremor when its best in-band bump carries more than a fifth
// of the band's power; runs of such windows are bouts. The per-window
// results become metrics 43 to 50.
//
//   TremorDetector detector(monitorSet);
//   detector.SetLocation(monitors::LeftWrist);  // declares the sensor
//   detector.DetectTremor();                    // search, tremor, metrics, bouts
//   detector.WriteHaldenOutput();               // the caller writes the output
//
// One detector may serve several locations in turn; DetectTremor searches
// again whenever the location, band, estimate rate or window limit differ
// from its last search, so assigning `tremorLocation` directly is safe too.
#pragma once

#include <armadillo>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

// Constants of the detection; the defaults are the validated ones.
struct TremorDetectorSettings {
  double minimumDuration = 5.0;              // s, shorter segments are refused
  double targetSampleRate = 30.0;            // Hz, decimation factor floor(rate / this)
  double autocorrelationDuration = 3.5;      // s, largest lag of the spectra
  double segmentDuration = 4.0;              // s, window length
  int frequenciesRequested = 512;            // spectrum bins asked for
  double actionBandLow = 1.0;                // Hz
  double actionBandHigh = 3.5;               // Hz
  double displacementFloor = 0.5;            // Hz, bins at or below add no displacement
  double actionThreshold = 0.0025;           // m, displacement amplitude of action
  double normaliserFloor = 0.001;            // (m/s2)^2, least EA power from 1 Hz up
  double gaitFrequencyFloor = 0.5;           // Hz, lowest step frequency
  double gaitFrequencyCeiling = 2.0;         // Hz, highest step frequency
  int gaitHarmonics = 4;                     // harmonics in the gait contrast
  double gaitThreshold = 0.1;                // gait contrast of a gait window
  double bandWidening = 0.9;                 // Hz on each side for the band powers
  double bumpWidthMinimum = 0.8;             // Hz
  double bumpWidthMaximum = 1.8;             // Hz
  double powerFractionLowerBound = 0.1;      // a window's best bump is kept above it
  double tremorThreshold = 0.2;              // power fraction of a tremor bump
  double accelerationFractionFloor = 0.005;  // (m/s2)^2, least EA band power
  double rotationFractionFloor = 0.0005;     // (rad/s)^2, least RV band power

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class TremorDetector : public Algorithm {
 public:
  // One spectral bump of one window and one spectrum, copied by value.
  struct Bump {
    std::uint32_t window = 0;     // index into `times` and the per-window vectors
    double time = 0.0;            // s, the window's centre
    double epochDay = 0.0;        // the window's centre
    double frequency = 0.0;       // Hz, the peak
    double frequencyStart = 0.0;  // Hz, left edge
    double frequencyEnd = 0.0;    // Hz, right edge
    double powerEA = 0.0;         // (m/s2)^2 above the chord of the EA spectrum, same edges
    double powerRV = 0.0;         // (rad/s)^2 above the chord of the RV spectrum, same edges
    double totalPower = 0.0;      // band power of the searched spectrum (no floor)
    double powerFraction = 0.0;   // bump power over the floored band power
    std::int32_t signal = 0;      // 0 earth acceleration, 1 rotational velocity
    std::int32_t location = 0;    // the monitors::Location searched
    std::string fileName;         // the recording the set was loaded from
  };

  // Chooses the first of Left Wrist, Right Wrist, Left Hand, Right Hand the
  // recording holds (Unknown when none); declares no requirement. Throws
  // INVALID_ARGUMENT for settings out of range.
  explicit TremorDetector(monitors::MonitorSet& monitorSetNew, TremorDetectorSettings settingsNew = {});

  // Stores `tremorLocation`, then declares its requirement (failure thrown).
  void SetLocation(const monitors::Location& locationNew);
  // Accelerometer, gyroscope and orientation at `tremorLocation`, exactly 128 Hz.
  void CheckRequirements() override;

  // Declares the requirement, then analyses every window of the current
  // segment: fills `frequencies`, `times`, `epochDays`, the three flag
  // vectors (tremor cleared), `bumps` and `allBumps`, writes the spectra and
  // window results under "/Algorithms/Tremor/<location>" and returns a copy
  // of `bumps`. A segment under 5 s throws INSUFFICIENT_RECORDING_DURATION
  // (logged only); a band that does not fit the frequency grid (lower edge
  // at or below 0 Hz, fewer than two bins inside) and a bump power that is
  // negative or NaN throw INVALID_OBJECT (both files).
  std::vector<Bump> FindSpectralBumps();

  // Per window, the in-band bump of `allBumps` with the largest power
  // fraction above 0.2 sets `tremorDetected`, `tremorFrequency` (Hz),
  // `positionAmplitude` (m) and `rotationAmplitude` (rad); NaN elsewhere.
  // The band is checked against the grid first (INVALID_OBJECT).
  void FindTremor();
  // The runs of set flags (one per window) as bouts [start, end], each end
  // half a median window step before the centre of its first and last
  // window, in seconds and in epoch days (B x 2). With fewer than two
  // windows both outputs are left as they are.
  void FindBouts(std::vector<bool>& flags, arma::Mat<double>& boutsSeconds, arma::Mat<double>& boutsEpochDays);
  // Tremor and action bouts to the details file, also as
  // "/Intervals/Tremor/epochDays" and "/Intervals/Action/epochDays".
  void WriteBouts();
  // Replaces the metrics with codes 43 to 50, one row per window.
  void CollectMetrics();
  // Searches (when needed), finds tremor, collects the metrics, writes the
  // bouts and all metric rows to "/Metrics/Tremor/<location>/" in the details
  // file. Does not write the output file.
  void DetectTremor();

  // Windows beyond this many get no column in the written spectrograms; all
  // are analysed.
  std::uint32_t nWindowsMaximum = 5000;
  // Windows per second requested from the spectrogram.
  double estimateRateRequested = 0.1;
  // s; windows centred at or after it are dropped.
  double windowTimeMaximum = std::numeric_limits<double>::max();
  double tremorFrequencyLowerBound = 4.0;   // Hz
  double tremorFrequencyUpperBound = 12.0;  // Hz
  monitors::Location tremorLocation = monitors::Unknown;

  arma::vec frequencies;  // Hz, F spectrum bins from 0 Hz
  arma::vec epochDays;    // W window centres
  arma::vec times;        // s, W window centres from the first decimated sample
  std::vector<bool> gaitDetected;
  std::vector<bool> tremorDetected;
  std::vector<bool> actionDetected;
  arma::vec positionAmplitude;  // m, W, NaN without tremor
  arma::vec rotationAmplitude;  // rad, W, NaN without tremor
  arma::vec tremorFrequency;    // Hz, W, NaN without tremor
  // Per window at most one bump: the best over both spectra, above 0.1.
  std::vector<Bump> bumps;
  // Every bump of every window and both spectra, in search order.
  std::vector<Bump> allBumps;

  const TremorDetectorSettings& Settings() const { return settings_; }

 private:
  // What the last completed search analysed; DetectTremor searches again
  // when any of it changed.
  struct SearchKey {
    bool valid = false;
    monitors::Location location = monitors::Unknown;
    double lower = 0.0;
    double upper = 0.0;
    double estimateRate = 0.0;
    double windowTimeMaximum = 0.0;
    bool operator==(const SearchKey& other) const;
  };
  SearchKey CurrentSearchKey() const;

  // "/Algorithms/Tremor/" + the location's display name.
  std::string AlgorithmGroup() const;

  TremorDetectorSettings settings_;
  SearchKey lastSearch_;
};

}  // namespace qumo

// The first index of `values` whose value is at least `x` (a NaN never is);
// the last index when none is; the largest 32-bit value for an empty vector.
std::uint32_t IndexOfFirstAtLeastAsLarge(arma::Col<double> values, double x);
