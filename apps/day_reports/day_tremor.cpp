/*
 * Finds tremor in wrist recordings by turning each wrist's signals into spectra per time window
 * and searching those. CollectWrists picks the wrists; for each, DetectTremor either reads
 * densities back from the details file or has EstimateDensities compute and store them. Detect
 * then marks walking windows by a harmonic series and looks for a narrow peak in the others, and
 * Bouts joins neighbouring tremor windows into intervals. The Densities struct carries the data
 * between these steps, with a frequency per row and a window per column. AnalyzeSpectralTremor is
 * a separate pass that only logs figures about the rotation spectra.
 */
#include "day_reports/day_tremor.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "upper_limb/spectral_bump_search.h"

namespace qumo::dayreport {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A wrist found in the recording. The display name also forms the HDF5 paths, so changing it would
// detach a wrist from densities already stored under the old name.
struct Wrist {
  monitors::Location location;
  std::string name;  // display name
  int index;         // position among the recording's units
};

// Left Wrist, then Right Wrist, as the recording holds them.
std::vector<Wrist> CollectWrists(const monitors::MonitorSet& recording) {
  std::vector<Wrist> wrists;
  const std::set<monitors::Location> locations = recording.GetLocations();
  // The order of this list, not that of the set, puts the left wrist first. The index still counts
  // within the set, so it may differ from the position in the returned vector.
  for (const std::string& code : {LabelMap::LEFT_WRIST_CODE, LabelMap::RIGHT_WRIST_CODE}) {
    const monitors::Location location = monitors::GetLocationFromLocationCode(code);
    const auto found = locations.find(location);
    if (found != locations.end()) {
      wrists.push_back(
          {location, monitors::GetLocationString(code), static_cast<int>(std::distance(locations.begin(), found))});
    }
  }
  return wrists;
}

// The first index whose frequency lies above `floor`; F when none does.
arma::uword FirstAbove(const arma::vec& f, double floor) {
  // Needs ascending frequencies, as the search stops at the first match. The comparison is strict:
  // a bin exactly at the floor is passed over. Callers must test for the F result before using it
  // as an index.
  const arma::uvec above = arma::find(f > floor, 1);
  return above.is_empty() ? f.n_elem : above[0];
}

std::string Days(double epochDay) { return NumberToString("%20.15f", epochDay); }

// The summed spectrogram of a signal's three axes, each decimated by `d`;
// the decimated axes go to `decimated`.
arma::mat SummedDensity(const arma::mat& signal, int d, double rate, const DayTremorSettings& s,
                        Spectrogram& spectrogram, arma::mat& decimated) {
  arma::mat sum;
  for (arma::uword c = 0; c < signal.n_cols; ++c) {
    const arma::vec axis = Resample(arma::vec(signal.col(c)), 1, d);
    // The first axis fixes the row count, so the caller has to pass an empty matrix; one already
    // filled would keep its old size.
    if (decimated.is_empty()) {
      decimated.set_size(axis.n_elem, signal.n_cols);
    }
    decimated.col(c) = axis;
    const arma::mat& density =
        spectrogram.Estimate(axis, rate, s.segmentDuration, s.autocorrelationDuration, s.estimateRate, s.nFrequencies);
    if (sum.is_empty()) {
      sum = density;
    } else {
      sum += density;
    }
  }
  return sum;
}

// What detection needs of one wrist's densities.
struct Densities {
  arma::vec frequencies;
  arma::vec epochDays;     // window centres
  arma::mat acceleration;  // A, F x W
  arma::mat normalized;    // G, F x W
};

// Densities read back from the details file index one another: refused as
// a damaged file (INVALID_FILE) unless the F frequencies, at least two and
// increasing, the W window centres and both F x W densities agree.
void CheckCachedDensities(const Densities& in, const std::shared_ptr<H5::H5File>& details, const std::string& prefix) {
  // Detect takes its window count from the normalized densities and uses it to index the
  // acceleration, while Bouts uses it to index the epoch days, so a mismatch here would lead to
  // reads outside a matrix. The test for two frequencies comes first because a spacing can't be
  // formed from fewer.
  const arma::uword f = in.frequencies.n_elem;
  const arma::uword w = in.epochDays.n_elem;
  const bool increasing = f >= 2 && arma::all(arma::diff(in.frequencies) > 0.0);
  if (increasing && in.normalized.n_rows == f && in.normalized.n_cols == w && in.acceleration.n_rows == f &&
      in.acceleration.n_cols == w) {
    return;
  }
  const auto size = [](const arma::mat& m) { return std::to_string(m.n_rows) + " x " + std::to_string(m.n_cols); };
  Raise("qumo::dayreport::DetectTremor", INVALID_FILE,
        "The densities cached under " + prefix + " in the details file '" + details->getFileName() +
            "' do not fit together: " + std::to_string(f) + (increasing ? " increasing" : "") + " frequencies, " +
            std::to_string(w) + " window epoch days, normalized densities of " + size(in.normalized) +
            " and densities of " + size(in.acceleration) + ", where at least two increasing frequencies and " +
            std::to_string(f) + " x " + std::to_string(w) + " densities were expected.");
}

// Estimates and writes the densities of one wrist; false when the wrist has
// too little data.
bool EstimateDensities(monitors::MonitorSet& recording, const Wrist& wrist, const std::shared_ptr<H5::H5File>& details,
                       const std::string& prefix, DayReportVariant variant, const DayTremorSettings& s,
                       Densities& out) {
  QUMO_LOG_DEBUG << "Getting some parameter values.";
  const double fs = recording.sampleRate;
  // Rounding down keeps the decimated rate from falling below the target: at 128 Hz and a target
  // of 30 Hz, d is 4 and fd is 32 Hz.
  const int d = static_cast<int>(std::floor(fs / s.targetSampleRate));
  const double fd = fs / d;
  const double ed0 = recording.GetInitialEpochDay();
  QUMO_LOG_DEBUG << "sampleRateSignals = " << fs;
  QUMO_LOG_DEBUG << "sampleRate        = " << fd;
  QUMO_LOG_DEBUG << "targetSampleRate  = " << s.targetSampleRate;
  QUMO_LOG_DEBUG << "edStart           = " << ed0;
  QUMO_LOG_DEBUG << "Starting epochDay for monitor " << wrist.index << " is " << Days(ed0);
  const arma::uword n = recording.GetNoSamples();
  // At 128 Hz the 600 s minimum is 76800 samples. The test stands before the first write, so a
  // wrist that is too short gets no finished marker and is tried again on a later call.
  if (static_cast<double>(n) < s.shortestRecording * fs) {
    QUMO_LOG_DEBUG << "Data for monitor was less than the minimum " << s.shortestRecording * fs;
    return false;
  }
  recording.CheckRequirements({monitors::Requirement::At(wrist.location).Inertial().WithOrientation()});

  Spectrogram spectrogram;
  arma::mat rotationDecimated;
  const arma::mat rotationDensity = SummedDensity(recording.GetSensorData(wrist.location, monitors::Gyroscope), d, fd,
                                                  s, spectrogram, rotationDecimated);
  // The decimated copy is all that is needed from here on, so the full-rate gyroscope data is
  // released before the acceleration is fetched. The wrist's other data stays until that second
  // spectrogram is done.
  recording.ClearSensorData(wrist.location, monitors::Gyroscope);
  const arma::uword rows = rotationDecimated.n_rows;
  // Each decimated sample is dated half a decimation step into its group, with d / 2 rounded down
  // as an integer. With d = 4, 128 Hz and 76800 samples, the times run from sample 2 to sample
  // 76798; spread over 19200 rows, that is a step of exactly 4 samples.
  const double halfStep = static_cast<double>(d / 2);
  const double last = ed0 + (static_cast<double>(n) - halfStep) / (kSecondsPerDay * fs);
  const arma::vec decimatedDays =
      rows < 2 ? arma::vec{last} : arma::linspace<arma::vec>(ed0 + halfStep / (kSecondsPerDay * fs), last, rows);
  // The window times are in seconds from the start of the signal, hence the division before the
  // start day is added. They are copied out here, before the same spectrogram object is used again
  // for the acceleration.
  out.epochDays = spectrogram.times / kSecondsPerDay + ed0;
  out.frequencies = spectrogram.frequencies;
  QUMO_LOG_DEBUG << "Finished computing spectrogram for monitor " << wrist.index;
  QUMO_LOG_DEBUG << "times(0)       = " << Days(spectrogram.times[0]);
  QUMO_LOG_DEBUG << "edEstimates(0) = " << Days(out.epochDays[0]);
  QUMO_LOG_DEBUG << "times.n_rows   = " << spectrogram.times.n_rows;

  QUMO_LOG_DEBUG << "Writing gyroscope densities and monitor properties";
  const monitors::Monitor& unit = recording.monitors.at(wrist.location);
  hdf::WriteH5Attribute(details, prefix + "/label", unit.label, true);
  hdf::WriteH5Attribute(details, prefix + "/labelId", unit.labelId, true);
  hdf::WriteH5Attribute(details, prefix + "/caseId", unit.caseId, true);
  // The programs differ in this attribute's name only; the value is the wrist's display name in
  // both.
  hdf::WriteH5Attribute(details, prefix + (variant == DayReportVariant::Passive ? "/location" : "/bodySite"),
                        wrist.name, true);
  hdf::WriteH5DataSet(details, prefix + "/rotationalVelocitiesDecimated", rotationDecimated);
  hdf::WriteH5DataSet(details, prefix + "/epochDaysDecimated", decimatedDays);
  hdf::WriteH5DataSet(details, prefix + "/densitiesRotationalVelocity", rotationDensity);
  hdf::WriteH5DataSet(details, prefix + "/frequencies", out.frequencies);
  hdf::WriteH5DataSet(details, prefix + "/epochDays", out.epochDays);

  // No recording format this system reads stores a button status.
  QUMO_LOG_DEBUG << "Reading button pushes";
  QUMO_LOG_DEBUG << "Encountered an exception when trying to read the button status. File probably doesn't contain "
                    "button pushes. Continuing on.";

  QUMO_LOG_DEBUG << "Calculating earth acceleration";
  QUMO_LOG_DEBUG << "Calculating earth acceleration spectrograms";
  arma::mat accelerationDecimated;
  out.acceleration = SummedDensity(recording.GetSensorData(wrist.location, monitors::EarthAcceleration), d, fd, s,
                                   spectrogram, accelerationDecimated);
  recording.ClearSensorData(wrist.location);
  hdf::WriteH5DataSet(details, prefix + "/earthAccelerationDecimated", accelerationDecimated);
  hdf::WriteH5DataSet(details, prefix + "/densitiesAcceleration", out.acceleration);
  hdf::WriteH5Attribute(details, prefix + "/finishedDensityEstimation", 1.0);

  const arma::uword frequencyCount = out.frequencies.n_elem;
  // The mean bin spacing turns a sum over bins into an area under the density, that is, a power.
  const double df = arma::mean(arma::diff(out.frequencies));
  const arma::uword i0 = FirstAbove(out.frequencies, s.frequencyFloor);
  QUMO_LOG_DEBUG << "iFrequencyFloor              = " << i0;
  QUMO_LOG_DEBUG << "frequencies(iFrequencyFloor) = " << (i0 < frequencyCount ? out.frequencies[i0] : kNaN);
  QUMO_LOG_DEBUG << "frequencyChangePerSample     = " << df;
  QUMO_LOG_DEBUG << "Calculating the normalized densities";
  const arma::uword windows = out.acceleration.n_cols;
  arma::vec powers(windows);
  arma::vec powersNormalized(windows);
  out.normalized.set_size(frequencyCount, windows);
  for (arma::uword w = 0; w < windows; ++w) {
    // The guard covers a spectrum that ends at or below the frequency floor, where i0 equals the
    // bin count and the submatrix would be out of range. The power is then 0 and the column is
    // divided by powerFloor.
    powers[w] = i0 < frequencyCount ? df * arma::accu(out.acceleration.submat(i0, w, frequencyCount - 1, w)) : 0.0;
    // Dividing by the window's own power makes the thresholds independent of how strong the
    // movement is. The lower limit stops near-still windows from being blown up: a power of 0.02
    // is divided by 0.1 and ends at 0.2, whereas a power of 3 is divided by 3 and ends at 1.
    out.normalized.col(w) = out.acceleration.col(w) / std::max(powers[w], s.powerFloor);
    // Sums all bins, including those below the frequency floor that the divisor leaves out, so the
    // result need not be 1 even when powerFloor played no part.
    powersNormalized[w] = df * arma::accu(out.normalized.col(w));
  }
  QUMO_LOG_DEBUG << "Finished calculating the normalized densities";
  hdf::WriteH5DataSet(details, prefix + "/densitiesAccelerationNormalized", out.normalized);
  hdf::WriteH5DataSet(details, prefix + "/densitiesPowers", powers);
  hdf::WriteH5DataSet(details, prefix + "/densitiesPowersNormalized", powersNormalized);
  return true;
}

// Results per window, with one column or element each. NaN in a frequency means nothing passed the
// threshold, and later steps test for exactly that; harmonicPower and detectionPower hold the best
// score whether or not it passed.
struct Detection {
  arma::mat harmonicPSD;
  arma::vec harmonicPower;
  arma::vec harmonicFrequency;
  arma::mat tremorPSD;
  arma::vec detectionPower;
  arma::vec tremorPower;
  arma::vec tremorFrequency;
};

// Works in two passes over the windows, and their order matters: the tremor pass reads
// harmonicFrequency to leave out windows the gait pass has claimed. Both score the normalized
// densities; the reported tremor power comes from the unnormalized ones.
Detection Detect(const Densities& in, double bandLow, double bandHigh, const DayTremorSettings& s) {
  const arma::vec& f = in.frequencies;
  const arma::uword frequencyCount = f.n_elem;
  const arma::uword windows = in.normalized.n_cols;
  Detection out;
  out.harmonicPSD.set_size(frequencyCount, windows);
  // Bins that are not searched keep NaN in the score matrices, which sets them apart from bins
  // that scored 0.
  out.harmonicPSD.fill(kNaN);
  out.harmonicPower.zeros(windows);
  out.harmonicFrequency.set_size(windows);
  out.harmonicFrequency.fill(kNaN);
  out.tremorPSD.set_size(frequencyCount, windows);
  out.tremorPSD.fill(kNaN);
  out.detectionPower.zeros(windows);
  out.tremorPower.set_size(windows);
  out.tremorPower.fill(kNaN);
  out.tremorFrequency.set_size(windows);
  out.tremorFrequency.fill(kNaN);

  QUMO_LOG_DEBUG << "Performing the gait detection";
  const arma::uword kLow = FirstAbove(f, s.harmonicFrequencyFloor);
  const arma::uword kHigh = FirstAbove(f, s.harmonicFrequencyCeiling);
  for (arma::uword w = 0; w < windows; ++w) {
    double best = 0.0;
    const arma::vec column = in.normalized.col(w);
    // The series' highest bin, floor((nHarmonics + 0.5) k), stays inside the spectrum.
    const auto inside = [&](arma::uword k) {
      // With 4 harmonics and 512 bins, k = 113 reaches bin 508 and is accepted, while k = 114
      // would reach bin 513 and ends the loop.
      return std::floor((s.nHarmonics + 0.5) * static_cast<double>(k)) < static_cast<double>(frequencyCount);
    };
    // Since kHigh is the first bin above the ceiling and the loop includes it, the search takes in
    // one bin past the ceiling. With bins every 0.25 Hz from 0 and limits of 0.5 and 2 Hz, it runs
    // from 0.75 to 2.25 Hz.
    for (arma::uword k = kLow; k <= kHigh && k < frequencyCount && inside(k); ++k) {
      const double value = HarmonicContrast(column, k, static_cast<int>(s.nHarmonics));
      out.harmonicPSD(k, w) = value;
      // The frequency follows the best score once that exceeds the threshold. Scores of 0.05, 0.15
      // and 0.12 against 0.1 leave the second bin's frequency and a power of 0.15; on a tie the
      // lower frequency stays.
      if (value > best) {
        best = value;
        if (value > s.harmonicThreshold) {
          out.harmonicFrequency[w] = f[k];
        }
      }
    }
    out.harmonicPower[w] = best;
  }

  QUMO_LOG_DEBUG << "Performing the tremor detection";
  const double df = arma::mean(arma::diff(f));
  // Widths in bins: b for each flank and h for half the bump. At a spacing of 0.125 Hz the
  // defaults give b = 8 and h = 4.
  const auto b = static_cast<arma::uword>(std::floor(s.baseRange / df));
  const auto h = static_cast<arma::uword>(std::floor(s.bumpWidth / (2.0 * df)));
  // Returning here also keeps the unsigned subtraction for kEnd from wrapping round. The gait
  // results already found are still returned.
  if (frequencyCount < 1 + 2 * (h + b) + 1) {
    return out;  // no bin to search: detection power 0, no tremor
  }
  // These limits keep k - h - b and k + h + b inside the spectrum. With h + b = 12 and 512 bins, k
  // runs from 12 to 499, and 499 + 12 is the last index, 511.
  const arma::uword kStart = h + b;
  const arma::uword kEnd = frequencyCount - 1 - (h + b);
  for (arma::uword w = 0; w < windows; ++w) {
    // With a running integral, the area over any stretch of bins is one subtraction, so the cost
    // per bin doesn't grow with the widths.
    const arma::vec c = arma::cumsum(in.normalized.col(w)) * df;
    double best = 0.0;
    arma::uword kBest = 0;
    for (arma::uword k = kStart; k <= kEnd; ++k) {
      const double bump = c[k + h] - c[k - h];
      const double below = c[k - h] - c[k - h - b];
      const double above = c[k + h + b] - c[k + h];
      // Subtracting the larger flank demands a peak that stands out on both sides. With b = 8 and
      // h = 4 the bump and each flank span 8 bins, so a flat spectrum scores 0 and a steady slope
      // scores below 0.
      const double value = bump - std::max(above, below);
      out.tremorPSD(k, w) = value;
      // The band limits only which bin can win; tremorPSD keeps the scores of bins outside it too.
      if (value > best && f[k] >= bandLow && f[k] <= bandHigh) {
        best = value;
        // A window with a gait frequency never gets a tremor frequency, however high the score,
        // but its best score still goes to detectionPower.
        if (value > s.tremorThreshold && std::isnan(out.harmonicFrequency[w])) {
          out.tremorFrequency[w] = f[k];
          kBest = k;
        }
      }
    }
    out.detectionPower[w] = best;
    if (!std::isnan(out.tremorFrequency[w])) {
      // Both ends are included, so the bump covers 2h + 1 bins and each flank b + 1, sharing the
      // edge bins, unlike the differences of the running integral above. This runs only after a
      // bin was chosen, so kBest is at least h + b and the subtractions can't go below 0.
      const auto power = [&](arma::uword from, arma::uword to) {
        return df * arma::accu(in.acceleration.submat(from, w, to, w));
      };
      out.tremorPower[w] =
          power(kBest - h, kBest + h) - std::max(power(kBest + h, kBest + h + b), power(kBest - h - b, kBest - h));
    }
  }
  return out;
}

// Runs of windows with a tremor frequency as [start, end] epoch days: half
// a window step before the first window's centre, and before the centre of
// the first window without tremor, or after the last window's centre when
// the run reaches it.
arma::mat Bouts(const arma::vec& tremorFrequency, const arma::vec& epochDays, const DayTremorSettings& s) {
  // For window centres at 15, 25, 35 and 45 s with tremor in the middle two, the step is 10 s and
  // the bout runs from 20 to 40 s. If the last window had tremor as well, it would end at 50 s.
  // With fewer than two windows there is no spacing to measure, so the step comes from
  // estimateRate: 10 s at 0.1 per second.
  const arma::uword windows = tremorFrequency.n_elem;
  const double step =
      windows < 2 ? 1.0 / s.estimateRate / kSecondsPerDay : arma::median(arma::vec(arma::diff(epochDays)));
  std::vector<std::pair<double, double>> bouts;
  arma::uword w = 0;
  while (w < windows) {
    if (std::isnan(tremorFrequency[w])) {
      ++w;
      continue;
    }
    const arma::uword start = w;
    while (w < windows && !std::isnan(tremorFrequency[w])) {
      ++w;
    }
    const double end = w < windows ? epochDays[w] - step / 2.0 : epochDays[windows - 1] + step / 2.0;
    bouts.emplace_back(epochDays[start] - step / 2.0, end);
  }
  // Without bouts this is a 0 x 2 matrix, which can still be joined to the other wrist's bouts.
  arma::mat matrix(bouts.size(), 2);
  for (std::size_t k = 0; k < bouts.size(); ++k) {
    matrix(k, 0) = bouts[k].first;
    matrix(k, 1) = bouts[k].second;
  }
  return matrix;
}

}  // namespace

// The sensor data is needed only for a wrist whose densities aren't stored yet. Detection itself
// runs on every call, so changed thresholds take effect on stored densities, while settings that
// shape the spectrogram act only when it is estimated.
void DetectTremor(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                  const std::string& summaryFile, DayReportVariant variant, const DayTremorSettings& s) {
  QUMO_LOG_INFO << "Entering DetectTremor(...)";
  QUMO_LOG_DEBUG << "summaryFilename = " << summaryFile;
  monitors::MonitorSet recording(std::move(input), nullptr, nullptr, false);
  const std::vector<Wrist> wrists = CollectWrists(recording);
  if (wrists.empty()) {
    QUMO_LOG_DEBUG << "Could not find a wrist sensor in the recording. Returning.";
    QUMO_LOG_INFO << LeavingLine(variant, "DetectTremor");
    return;
  }
  // A null summary selects Stage 1 with the full band for each wrist; an opened one selects Stage
  // 2.
  const std::shared_ptr<H5::H5File> summary =
      summaryFile.empty() ? nullptr : hdf::H5OpenFile(summaryFile, H5F_ACC_RDONLY);
  arma::mat allBouts(0, 2);
  for (std::size_t k = 0; k < wrists.size(); ++k) {
    const Wrist& wrist = wrists[k];
    QUMO_LOG_DEBUG << "Starting monitor loop. Monitor " << k + 1 << " of " << wrists.size();
    const std::string prefix = "/Algorithms/Spectrograms/Wrists/" + wrist.name;
    QUMO_LOG_DEBUG << "Checking to see if finishedDensityEstimation exists.";
    const bool cached = hdf::H5AttributeExists(details, prefix, "finishedDensityEstimation");
    QUMO_LOG_DEBUG << "finishedProcessing = " << cached;
    Densities densities;
    if (cached) {
      densities.frequencies = hdf::ReadH5Vector(details, prefix + "/frequencies", -1, -1);
      densities.epochDays = hdf::ReadH5Vector(details, prefix + "/epochDays", -1, -1);
      densities.normalized = hdf::ReadH5Matrix(details, prefix + "/densitiesAccelerationNormalized", -1, -1);
      densities.acceleration = hdf::ReadH5Matrix(details, prefix + "/densitiesAcceleration", -1, -1);
      CheckCachedDensities(densities, details, prefix);
      QUMO_LOG_DEBUG << "Finished loading everything: " << densities.frequencies.n_elem << " frequencies, "
                     << densities.epochDays.n_elem << " windows";
    } else if (!EstimateDensities(recording, wrist, details, prefix, variant, s, densities)) {
      continue;  // too short: the other wrist may still be analysed
    }

    QUMO_LOG_DEBUG << "Preprocessing";
    std::string detectionPrefix = prefix + "/TremorDetection/Stage 1";
    double bandLow = s.tremorFrequencyMinimum;
    double bandHigh = s.tremorFrequencyMaximum;
    if (summary) {
      QUMO_LOG_DEBUG << "Trying to load tremor frequency estimate from summary file";
      QUMO_LOG_DEBUG << (variant == DayReportVariant::Passive ? "locationString = " : "bodySite = ") << wrist.name;
      QUMO_LOG_DEBUG << "prefix   = " << prefix;
      const std::string attributePath = "/Algorithms/Tremor/" + wrist.name + "/tremorFrequency";
      QUMO_LOG_DEBUG << "attributePath = " << attributePath;
      const double estimate = hdf::ReadH5Attribute(summary, attributePath);
      QUMO_LOG_DEBUG << "tremorFrequencyEstimate = " << estimate;
      // The stage changes even when the estimate is NaN; only the band then stays at its full
      // width. Separate groups keep the results of the two stages apart.
      detectionPrefix = prefix + "/TremorDetection/Stage 2";
      if (!std::isnan(estimate)) {
        // An estimate of 5 Hz gives 4 to 6.5 Hz, as the lower end of 3.5 is raised to the minimum;
        // 11.5 Hz gives 10 to 12 Hz.
        bandLow = std::max(estimate - s.bandHalfWidth, s.tremorFrequencyMinimum);
        bandHigh = std::min(estimate + s.bandHalfWidth, s.tremorFrequencyMaximum);
      }
    }
    QUMO_LOG_DEBUG << "detectionPrefix        = " << detectionPrefix;
    QUMO_LOG_DEBUG << "tremorFrequencyMinimum = " << bandLow;
    QUMO_LOG_DEBUG << "tremorFrequencyMaximum = " << bandHigh;

    QUMO_LOG_DEBUG << "Saving all of the author-specified algorithm parameters";
    hdf::WriteH5AttributeUnsigned(details, detectionPrefix + "/nHarmonics", s.nHarmonics);
    hdf::WriteH5Attribute(details, detectionPrefix + "/powerFloor", s.powerFloor);
    hdf::WriteH5Attribute(details, detectionPrefix + "/frequencyFloor", s.frequencyFloor);
    hdf::WriteH5Attribute(details, detectionPrefix + "/tremorThreshold", s.tremorThreshold);
    hdf::WriteH5Attribute(details, detectionPrefix + "/baseRange", s.baseRange);
    hdf::WriteH5Attribute(details, detectionPrefix + "/bumpWidth", s.bumpWidth);
    // Stores the band in force for this wrist, which in Stage 2 may be narrower than the one in
    // the settings.
    hdf::WriteH5Attribute(details, detectionPrefix + "/tremorFrequencyMinimum", bandLow);
    hdf::WriteH5Attribute(details, detectionPrefix + "/tremorFrequencyMaximum", bandHigh);
    hdf::WriteH5Attribute(details, detectionPrefix + "/harmonicThreshold", s.harmonicThreshold);
    hdf::WriteH5Attribute(details, detectionPrefix + "/harmonicFrequencyFloor", s.harmonicFrequencyFloor);
    hdf::WriteH5Attribute(details, detectionPrefix + "/harmonicFrequencyCeiling", s.harmonicFrequencyCeiling);

    const Detection detection = Detect(densities, bandLow, bandHigh, s);
    QUMO_LOG_DEBUG << "Writing the gait detection results";
    hdf::WriteH5DataSet(details, detectionPrefix + "/harmonicPSD", detection.harmonicPSD);
    hdf::WriteH5DataSet(details, detectionPrefix + "/harmonicPower", detection.harmonicPower);
    hdf::WriteH5DataSet(details, detectionPrefix + "/harmonicFrequency", detection.harmonicFrequency);

    QUMO_LOG_DEBUG << "Finding the bouts";
    QUMO_LOG_DEBUG << "Putting the bouts into epochDays";
    const arma::mat bouts = Bouts(detection.tremorFrequency, densities.epochDays, s);
    QUMO_LOG_DEBUG << "Writing bouts to file";
    hdf::WriteH5DataSet(details, detectionPrefix + "/tremorBoutsEpochDays", bouts);
    // Every wrist's bouts, by start: the second wrist adds to the first.
    allBouts = arma::join_cols(allBouts, bouts);
    // The sort is stable, so bouts that start together keep the left wrist's first. Overlapping
    // bouts of the two wrists stay separate rows.
    if (allBouts.n_rows > 1) {
      allBouts = arma::mat(allBouts.rows(arma::stable_sort_index(arma::vec(allBouts.col(0)))));
    }
    // Written inside the loop, so the first wrist's bouts are in place even if the second is
    // skipped for lack of data.
    hdf::WriteH5DataSet(details, "/Intervals/Tremor/epochDays", allBouts);

    QUMO_LOG_DEBUG << "Writing tremor detection details to file";
    hdf::WriteH5DataSet(details, detectionPrefix + "/tremorPSD", detection.tremorPSD);
    hdf::WriteH5DataSet(details, detectionPrefix + "/detectionPower", detection.detectionPower);
    hdf::WriteH5DataSet(details, detectionPrefix + "/tremorPower", detection.tremorPower);
    hdf::WriteH5DataSet(details, detectionPrefix + "/tremorFrequency", detection.tremorFrequency);
  }
  QUMO_LOG_INFO << LeavingLine(variant, "DetectTremor");
}

void AnalyzeSpectralTremor(std::shared_ptr<H5::H5File> input, DayReportVariant variant) {
  QUMO_LOG_INFO << "Entering AnalyzeSpectralTremor(...)";
  monitors::MonitorSet recording(std::move(input), nullptr, nullptr, false);
  const std::vector<Wrist> wrists = CollectWrists(recording);
  if (wrists.empty()) {
    QUMO_LOG_DEBUG << "Could not find a wrist sensor in the recording. Returning.";
    QUMO_LOG_INFO << LeavingLine(variant, "AnalyzeSpectralTremor");
    return;
  }
  const double fs = recording.sampleRate;
  // The factor 5 must match the decimation passed to Resample below, or the spectrogram's times
  // and frequencies would be scaled wrongly.
  const double fd = fs / 5.0;
  const double ed0 = recording.GetInitialEpochDay();
  for (std::size_t k = 0; k < wrists.size(); ++k) {
    QUMO_LOG_DEBUG << "Starting monitor loop. Monitor " << k + 1 << " of " << wrists.size();
    QUMO_LOG_DEBUG << "Starting epochDay for monitor " << wrists[k].index << " is " << Days(ed0);
    recording.CheckRequirements({monitors::Requirement::At(wrists[k].location).Inertial()});
    // Held by value, so the samples outlive the clearing of the recording's own data on the next
    // line.
    arma::mat gyroscope = recording.GetSensorData(wrists[k].location, monitors::Gyroscope);
    recording.ClearSensorData(wrists[k].location);
    // At 128 Hz this is 921600 rows. The last argument of shed_rows is inclusive, hence the - 1
    // below.
    const auto twoHours = static_cast<arma::uword>(7200.0 * fs);
    if (gyroscope.n_rows > twoHours) {
      gyroscope.shed_rows(twoHours, gyroscope.n_rows - 1);
    }
    if (static_cast<double>(gyroscope.n_rows) < 300.0 * fd) {
      QUMO_LOG_DEBUG << "Data for monitor was less than the minimum " << 300.0 * fd;
      break;
    }
    Spectrogram spectrogram;
    arma::mat sum;
    for (arma::uword c = 0; c < gyroscope.n_cols; ++c) {
      const arma::mat& density =
          spectrogram.Estimate(Resample(arma::vec(gyroscope.col(c)), 1, 5), fd, 20.0, 5.0, 1.0, 1024);
      sum = sum.is_empty() ? density : arma::mat(sum + density);
    }
    QUMO_LOG_DEBUG << "Finished computing spectrogram for monitor " << wrists[k].index;
    // The times come from the last axis processed; they hold for all of them, since the axes share
    // one length and the same settings.
    QUMO_LOG_DEBUG << "times(0)       = " << Days(spectrogram.times[0]);
    QUMO_LOG_DEBUG << "edEstimates(0) = " << Days(spectrogram.times[0] / kSecondsPerDay + ed0);
    QUMO_LOG_DEBUG << "times.n_rows   = " << spectrogram.times.n_rows;
  }
  QUMO_LOG_INFO << LeavingLine(variant, "AnalyzeSpectralTremor");
}

}  // namespace qumo::dayreport
