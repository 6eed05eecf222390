// The spectral stage of the tremor detector: decimation, window spectra,
// action and gait per window, band powers and the spectral bumps.
#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "recording/monitor_set.h"
#include "upper_limb/spectral_bump_search.h"
#include "upper_limb/tremor_detector.h"

namespace qumo {

namespace {

const char* const kFindName = "qumo::TremorDetector::FindSpectralBumps()";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDurationResolution = 1e-6;  // s

// The first bin of 0 .. F - 2 at or above `lower`; F - 1 when none is.
arma::uword FirstBinFrom(const arma::vec& f, double lower) {
  for (arma::uword k = 0; k + 1 < f.n_elem; ++k) {
    if (f[k] >= lower) {
      return k;
    }
  }
  return f.n_elem - 1;
}

// Scanning down from F - 1, the first bin above `above` at or below `upper`;
// `above` when none is.
arma::uword LastBinUpTo(const arma::vec& f, double upper, arma::uword above) {
  for (arma::uword k = f.n_elem - 1; k > above; --k) {
    if (f[k] <= upper) {
      return k;
    }
  }
  return above;
}

// Per-window results kept for the details file (W entries each).
struct WindowColumns {
  arma::vec actionAmplitude;
  arma::vec gaitPower;
  arma::vec gaitFrequency;
};

// Spectrogram columns of the first windows, kept only for the details file.
struct SpectrogramColumns {
  arma::mat rotationalVelocity;
  arma::mat earthAcceleration;
  arma::mat earthAccelerationNormalized;
  arma::mat gaitPower;
};

// The kept bumps of one spectrum, for the details file.
struct KeptBumps {
  std::vector<double> times;
  std::vector<double> frequencies;
  std::vector<double> powerFractions;
};

// The three axes of the gyroscope and of the earth acceleration, each
// decimated by q.
struct DecimatedSignals {
  std::vector<arma::vec> rotationalVelocity;
  std::vector<arma::vec> earthAcceleration;
};

// The bins that bound the bands searched in every window.
struct BandBins {
  arma::uword gaitFloor = 0;    // first bin at or above the gait frequency floor
  arma::uword gaitCeiling = 0;  // first bin at or above the gait frequency ceiling
  arma::uword actionLow = 0;    // first bin at or above the action band
  arma::uword actionHigh = 0;   // first bin at or above the action band's top
  arma::uword tremorLow = 0;    // the tremor band's bins
  arma::uword tremorHigh = 0;
  arma::uword widenedLow = 0;  // the band widened for the band powers
  arma::uword widenedHigh = 0;
};

// The gait search of one window over the normalised acceleration spectrum.
struct GaitSearch {
  arma::vec contrast;       // F, NaN outside the gait bins
  double best = 0.0;        // the largest contrast, 0 when none is positive
  double frequency = kNaN;  // Hz, of the last contrast above the threshold that was a new best
  bool detected = false;
};

// The strongest bump of a window: the first with the largest power fraction
// above 0 (a default bump with fraction 0 when none has one).
struct StrongestBump {
  double fraction = 0.0;
  TremorDetector::Bump bump;
};

void RequireMinimumDuration(double duration, double minimumDuration) {
  // The duration comes from epoch days, which resolve about 0.3
  // microseconds: a segment within a microsecond (the time stamps' unit) of
  // the minimum has the minimum duration.
  if (duration < minimumDuration - kDurationResolution) {
    char minimum[32];
    std::snprintf(minimum, sizeof minimum, "%3.1f s", minimumDuration);
    Raise(kFindName, INSUFFICIENT_RECORDING_DURATION,
          "Cannot perform tremor analysis with such a short recording. Recording duration must be at least " +
              std::string(minimum));
  }
}

// Each axis is decimated straight from the cached signal, without a copy,
// its low-pass computed at the kept samples only.
DecimatedSignals DecimateAxes(const arma::subview<double>& gyroscope, const arma::subview<double>& earthAcceleration,
                              int q) {
  DecimatedSignals decimated{std::vector<arma::vec>(3), std::vector<arma::vec>(3)};
  for (arma::uword c = 0; c < 3; ++c) {
    decimated.rotationalVelocity[c] = Decimate(gyroscope.col(c), q);
    decimated.earthAcceleration[c] = Decimate(earthAcceleration.col(c), q);
  }
  return decimated;
}

CompactSpectrogram PlanSpectrogram(arma::uword n, double sampleRate, double estimateRate,
                                   const TremorDetectorSettings& s) {
  CompactSpectrogram spectrogram;
  spectrogram.SetSignalNoSamples(static_cast<int>(n));
  spectrogram.SetSampleRate(sampleRate);
  spectrogram.SetAutocorrelationDuration(s.autocorrelationDuration);
  spectrogram.SetEstimateRateRequested(estimateRate);
  spectrogram.SetSegmentDurationRequested(s.segmentDuration);
  spectrogram.SetNoFrequenciesRequested(s.frequenciesRequested);
  spectrogram.Configure();
  return spectrogram;
}

BandBins FindBandBins(const arma::vec& f, const TremorDetectorSettings& s, double tremorLower, double tremorUpper) {
  BandBins bins;
  bins.gaitFloor = IndexOfFirstAtLeastAsLarge(f, s.gaitFrequencyFloor);
  bins.gaitCeiling = IndexOfFirstAtLeastAsLarge(f, s.gaitFrequencyCeiling);
  bins.actionLow = IndexOfFirstAtLeastAsLarge(f, s.actionBandLow);
  bins.actionHigh = IndexOfFirstAtLeastAsLarge(f, s.actionBandHigh);
  bins.tremorLow = FirstBinFrom(f, tremorLower);
  bins.tremorHigh = LastBinUpTo(f, tremorUpper, bins.tremorLow);
  bins.widenedLow = FirstBinFrom(f, tremorLower - s.bandWidening);
  bins.widenedHigh = LastBinUpTo(f, tremorUpper + s.bandWidening, bins.tremorLow);
  return bins;
}

// The density of window i summed over the three axes.
arma::vec SummedDensity(CompactSpectrogram& spectrogram, const std::vector<arma::vec>& axes, arma::uword i,
                        arma::uword F) {
  arma::vec spectrum = arma::zeros<arma::vec>(F);
  for (arma::uword c = 0; c < 3; ++c) {
    spectrum += spectrogram.CalculateDensity(axes[c], static_cast<int>(i));
  }
  return spectrum;
}

// Action: the acceleration density as displacement density (none at or
// below the floor), its amplitude over the action band.
double ActionAmplitude(const arma::vec& eaSpectrum, const arma::vec& f, double df, const BandBins& bins,
                       double displacementFloor) {
  const double twoPi = 2.0 * kPi;
  arma::vec displacement = eaSpectrum.head(bins.actionHigh + 1);
  for (arma::uword k = 0; k <= bins.actionHigh; ++k) {
    displacement[k] = f[k] > displacementFloor ? displacement[k] / std::pow(twoPi * f[k], 4) : 0.0;
  }
  const arma::vec cumulative = arma::cumsum(displacement) * df;
  return std::sqrt(cumulative[bins.actionHigh] - cumulative[bins.actionLow]);
}

// The acceleration spectrum over its (floored) power from the action band up.
arma::vec NormalizedSpectrum(const arma::vec& eaSpectrum, double df, const BandBins& bins, double normaliserFloor) {
  const double power1 = df * arma::accu(eaSpectrum.subvec(bins.actionLow, eaSpectrum.n_elem - 1));
  return eaSpectrum / std::max(power1, normaliserFloor);
}

// Gait: harmonics of a step frequency stand out of the normalised spectrum.
GaitSearch SearchGait(const arma::vec& normalized, const arma::vec& f, const BandBins& bins,
                      const TremorDetectorSettings& s) {
  GaitSearch gait;
  gait.contrast = arma::vec(f.n_elem, arma::fill::value(kNaN));
  for (arma::uword k = bins.gaitFloor; k <= bins.gaitCeiling; ++k) {
    gait.contrast[k] = HarmonicContrast(normalized, k, s.gaitHarmonics);
    if (gait.contrast[k] > gait.best) {
      gait.best = gait.contrast[k];
      if (gait.contrast[k] > s.gaitThreshold) {
        gait.frequency = f[k];
        gait.detected = true;
      }
    }
  }
  return gait;
}

// Every bump of window i in both spectra, earth acceleration first, each
// with its power as a fraction of its own spectrum's (floored) band power;
// the file name is left to the caller.
std::vector<TremorDetector::Bump> WindowBumps(const arma::vec& eaSpectrum, const arma::vec& rvSpectrum,
                                              const arma::vec& f, double df, const BandBins& bins,
                                              const TremorDetectorSettings& s, arma::uword i, double time,
                                              double epochDay, monitors::Location location) {
  const double eaBandPower = df * arma::accu(eaSpectrum.subvec(bins.widenedLow, bins.widenedHigh));
  const double rvBandPower = df * arma::accu(rvSpectrum.subvec(bins.widenedLow, bins.widenedHigh));
  const BumpSearchLimits limits{bins.tremorLow, bins.tremorHigh, s.bumpWidthMinimum, s.bumpWidthMaximum};
  std::vector<TremorDetector::Bump> found;
  for (int signal = 0; signal < 2; ++signal) {
    const arma::vec& searched = signal == 0 ? eaSpectrum : rvSpectrum;
    for (const SpectralBump& spectral : SearchSpectralBumps(searched, eaSpectrum, rvSpectrum, f, df, limits)) {
      TremorDetector::Bump bump;
      bump.window = static_cast<std::uint32_t>(i);
      bump.time = time;
      bump.epochDay = epochDay;
      bump.frequency = f[spectral.peak];
      bump.frequencyStart = f[spectral.left];
      bump.frequencyEnd = f[spectral.right];
      bump.powerEA = spectral.powerFirst;
      bump.powerRV = spectral.powerSecond;
      bump.totalPower = signal == 0 ? eaBandPower : rvBandPower;
      bump.powerFraction = signal == 0 ? bump.powerEA / std::max(eaBandPower, s.accelerationFractionFloor)
                                       : bump.powerRV / std::max(rvBandPower, s.rotationFractionFloor);
      bump.signal = signal;
      bump.location = location;
      found.push_back(bump);
    }
  }
  return found;
}

// One window's spectra and what they show.
struct WindowAnalysis {
  arma::vec rvSpectrum;
  arma::vec eaSpectrum;
  arma::vec normalized;
  double actionAmplitude = kNaN;
  GaitSearch gait;
  std::vector<TremorDetector::Bump> bumps;  // not yet named after the recording
};

WindowAnalysis AnalyseWindow(CompactSpectrogram& spectrogram, const DecimatedSignals& decimated, const arma::vec& f,
                             double df, const BandBins& bins, const TremorDetectorSettings& s, arma::uword i,
                             double time, double epochDay, monitors::Location location) {
  WindowAnalysis window;
  window.rvSpectrum = SummedDensity(spectrogram, decimated.rotationalVelocity, i, f.n_elem);
  window.eaSpectrum = SummedDensity(spectrogram, decimated.earthAcceleration, i, f.n_elem);
  window.actionAmplitude = ActionAmplitude(window.eaSpectrum, f, df, bins, s.displacementFloor);
  window.normalized = NormalizedSpectrum(window.eaSpectrum, df, bins, s.normaliserFloor);
  window.gait = SearchGait(window.normalized, f, bins, s);
  window.bumps = WindowBumps(window.eaSpectrum, window.rvSpectrum, f, df, bins, s, i, time, epochDay, location);
  return window;
}

// F x Wn columns of NaN for the spectra kept for the details file.
SpectrogramColumns EmptySpectra(arma::uword F, arma::uword Wn) {
  SpectrogramColumns spectra;
  for (arma::mat* m : {&spectra.rotationalVelocity, &spectra.earthAcceleration, &spectra.earthAccelerationNormalized,
                       &spectra.gaitPower}) {
    m->set_size(F, Wn);
    m->fill(kNaN);
  }
  return spectra;
}

// Keeps the spectra of window i for the details file.
void KeepSpectra(SpectrogramColumns& spectra, arma::uword i, const WindowAnalysis& window) {
  spectra.rotationalVelocity.col(i) = window.rvSpectrum;
  spectra.earthAcceleration.col(i) = window.eaSpectrum;
  spectra.earthAccelerationNormalized.col(i) = window.normalized;
  spectra.gaitPower.col(i) = window.gait.contrast;
}

// Checks each bump's powers and names the recording in it. The name is asked
// for at the first bump found, so that a set without a file passes as long
// as no window has a bump.
void CheckAndNameBumps(std::vector<TremorDetector::Bump>& found, std::optional<std::string>& fileName,
                       const monitors::MonitorSet& set, const std::shared_ptr<H5::H5File>& outputFile,
                       const std::shared_ptr<H5::H5File>& detailsFile) {
  for (TremorDetector::Bump& bump : found) {
    AssertCondition(bump.powerEA >= 0.0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
    AssertCondition(bump.powerRV >= 0.0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
    if (!fileName) {
      AssertCondition(static_cast<bool>(set.inputFile), kFindName, outputFile, nullptr, INVALID_FILE);
      fileName = set.inputFile->getFileName();
    }
    bump.fileName = *fileName;
  }
}

// Keeps the window's strongest bump when its power fraction exceeds the
// lower bound.
void KeepStrongest(const std::vector<TremorDetector::Bump>& found, double powerFractionLowerBound,
                   std::vector<TremorDetector::Bump>& kept, KeptBumps (&keptBySignal)[2]) {
  StrongestBump strongest;
  for (const TremorDetector::Bump& bump : found) {
    if (bump.powerFraction > strongest.fraction) {
      strongest.fraction = bump.powerFraction;
      strongest.bump = bump;
    }
  }
  if (strongest.fraction > powerFractionLowerBound) {
    kept.push_back(strongest.bump);
    KeptBumps& list = keptBySignal[strongest.bump.signal];
    list.times.push_back(strongest.bump.time);
    list.frequencies.push_back(strongest.bump.frequency);
    list.powerFractions.push_back(strongest.bump.powerFraction);
  }
}

// The per-window results: window times, action and gait detection.
void WriteWindowDetails(const DetailsGroup& group, const TremorDetectorSettings& s, const arma::vec& times,
                        const arma::vec& epochDays, const WindowColumns& columns) {
  group.Write("times", times);
  group.Write("epochDays", epochDays);
  const DetailsGroup action = group.Child("Action Detection");
  action.Attribute("actionThreshold", s.actionThreshold);
  action.Write("actionAmplitude", columns.actionAmplitude);
  action.Write("epochDays", epochDays);
  const DetailsGroup gait = group.Child("Gait Detection");
  gait.Attribute("nGaitHarmonics", static_cast<double>(s.gaitHarmonics));
  gait.Attribute("threshold", s.gaitThreshold);
  gait.Attribute("frequencyFloor", s.gaitFrequencyFloor);
  gait.Attribute("frequencyCeiling", s.gaitFrequencyCeiling);
  gait.Write("power", columns.gaitPower);
  gait.Write("frequency", columns.gaitFrequency);
  gait.Write("epochDays", epochDays);
}

// The analysed signals at the recording's own rate.
void WriteSignalDetails(const DetailsGroup& group, const arma::subview<double>& gyroscope,
                        const arma::subview<double>& earthAcceleration, const monitors::MonitorSet& set) {
  const DetailsGroup signals = group.Child("Signals");
  signals.Write("rotationalVelocity", arma::mat(gyroscope));
  signals.Write("earthAcceleration", arma::mat(earthAcceleration));
  signals.Write("epochDays", set.GetEpochDays());
  signals.Attribute("sampleRate", set.effectiveSampleRate);
}

// The spectrogram columns of the first Wn windows over `frequencies`.
void WriteSpectrogramDetails(const DetailsGroup& group, const arma::vec& frequencies, const arma::vec& times,
                             const arma::vec& epochDays, arma::uword Wn, const SpectrogramColumns& spectra) {
  const DetailsGroup spectrograms = group.Child("Spectrograms");
  spectrograms.Write("frequencies", frequencies);
  spectrograms.Write("epochDays", arma::vec(epochDays.head(Wn)));
  spectrograms.Write("times", arma::vec(times.head(Wn)));
  spectrograms.Write("rotationalVelocity", spectra.rotationalVelocity);
  spectrograms.Write("earthAcceleration", spectra.earthAcceleration);
  spectrograms.Write("earthAccelerationNormalized", spectra.earthAccelerationNormalized);
  spectrograms.Write("gaitPower", spectra.gaitPower);
}

void WriteKeptBumps(const DetailsGroup& group, double powerFractionLowerBound, const KeptBumps (&keptBySignal)[2]) {
  const DetailsGroup bumpGroup = group.Child("Bumps");
  bumpGroup.Attribute("powerFractionLowerBound", powerFractionLowerBound);
  const char* const signalNames[2] = {"Earth Acceleration", "Rotational Velocity"};
  for (int signal = 0; signal < 2; ++signal) {
    const DetailsGroup list = bumpGroup.Child(signalNames[signal]);
    list.Write("times", arma::vec(keptBySignal[signal].times));
    list.Write("frequencies", arma::vec(keptBySignal[signal].frequencies));
    list.Write("powerFractions", arma::vec(keptBySignal[signal].powerFractions));
  }
}

}  // namespace

std::vector<TremorDetector::Bump> TremorDetector::FindSpectralBumps() {
  const ScopedLog log(kFindName);
  const TremorDetectorSettings& s = settings_;
  lastSearch_ = SearchKey{};
  // Declared here rather than trusted from SetLocation: a caller may have
  // assigned the location directly.
  CheckRequirements();

  const double fs = monitorSet.sampleRate;
  const double initialEpochDay = monitorSet.GetInitialEpochDay();
  const double duration = monitorSet.GetDuration();
  const DetailsGroup group(detailsFile, AlgorithmGroup());
  RequireMinimumDuration(duration, s.minimumDuration);
  group.Attribute("autocorrelationDuration", s.autocorrelationDuration);
  group.Attribute("bumpWidthMinimum", s.bumpWidthMinimum);
  group.Attribute("bumpWidthMaximum", s.bumpWidthMaximum);

  // Read in place: a day-long copy of each signal would cost more than the
  // spectra of all its windows.
  const arma::subview<double> gyroscope = monitorSet.ViewSensorData(tremorLocation, monitors::Gyroscope);
  const arma::subview<double> earthAcceleration =
      monitorSet.ViewSensorData(tremorLocation, monitors::EarthAcceleration);
  // Tremor lies below 12 Hz: about 30 Hz keeps it and makes the spectra cheap.
  const int q = std::max(1, static_cast<int>(std::floor(fs / s.targetSampleRate)));
  const DecimatedSignals decimated = DecimateAxes(gyroscope, earthAcceleration, q);
  CompactSpectrogram spectrogram =
      PlanSpectrogram(decimated.rotationalVelocity[0].n_elem, fs / q, estimateRateRequested, s);

  frequencies = spectrogram.GetFrequencies();
  const arma::vec allTimes = spectrogram.GetTimes();
  times = allTimes.elem(arma::find(allTimes < windowTimeMaximum));
  const arma::uword W = times.n_elem;
  epochDays = times / kSecondsPerDay + initialEpochDay;
  const arma::uword F = frequencies.n_elem;
  const double df = F > 1 ? arma::mean(arma::diff(frequencies)) : kNaN;
  const arma::uword Wn = std::min<arma::uword>(W, nWindowsMaximum);
  const BandBins bins = FindBandBins(frequencies, s, tremorFrequencyLowerBound, tremorFrequencyUpperBound);
  AssertCondition(bins.tremorLow != 0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(bins.tremorHigh < F, kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(bins.tremorLow < bins.tremorHigh, kFindName, outputFile, detailsFile, INVALID_OBJECT);

  gaitDetected.assign(W, false);
  tremorDetected.assign(W, false);
  actionDetected.assign(W, false);
  WindowColumns columns{arma::vec(W).fill(kNaN), arma::zeros<arma::vec>(W), arma::vec(W).fill(kNaN)};
  SpectrogramColumns spectra = group.IsOpen() ? EmptySpectra(F, Wn) : SpectrogramColumns{};
  bumps.clear();
  allBumps.clear();
  KeptBumps keptBySignal[2];
  std::optional<std::string> fileName;
  for (arma::uword i = 0; i < W; ++i) {
    WindowAnalysis window =
        AnalyseWindow(spectrogram, decimated, frequencies, df, bins, s, i, times[i], epochDays[i], tremorLocation);
    columns.actionAmplitude[i] = window.actionAmplitude;
    actionDetected[i] = window.actionAmplitude > s.actionThreshold;
    columns.gaitPower[i] = window.gait.best;
    columns.gaitFrequency[i] = window.gait.frequency;
    gaitDetected[i] = window.gait.detected;
    if (i < Wn && group.IsOpen()) {
      KeepSpectra(spectra, i, window);
    }
    CheckAndNameBumps(window.bumps, fileName, monitorSet, outputFile, detailsFile);
    allBumps.insert(allBumps.end(), window.bumps.begin(), window.bumps.end());
    KeepStrongest(window.bumps, s.powerFractionLowerBound, bumps, keptBySignal);
  }

  if (group.IsOpen()) {
    WriteWindowDetails(group, s, times, epochDays, columns);
    WriteSignalDetails(group, gyroscope, earthAcceleration, monitorSet);
    WriteSpectrogramDetails(group, frequencies, times, epochDays, Wn, spectra);
    WriteKeptBumps(group, s.powerFractionLowerBound, keptBySignal);
  }
  lastSearch_ = CurrentSearchKey();
  return bumps;
}

}  // namespace qumo
