// The sway metrics 95 to 143 of the current location, from its sway angles
// over the undisturbed samples: each measure over the whole trial and over
// each half of the segment, the two half values balanced so that their mean
// is the whole-trial value. Time-domain measures here, the frequency-domain
// ones (Lomb-Scargle spectra of the angles) below them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "balance/spectral_density.h"
#include "balance/sway_analyzer.h"
#include "balance/sway_measures.h"
#include "balance/sway_metric_values.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr char kMetricsFunction[] = "qumo::SwayAnalyzer::CalculateMetrics()";
// sqrt of the 95 % quantile of the chi-square distribution with 2 degrees of freedom.
constexpr double kEllipseScale95 = 2.447746830680816;
constexpr arma::uword kGridPoints = 500;
constexpr double kAngleGridStep = 0.0059118236472945895;  // Hz, 0.05 to 3 Hz
constexpr double kJerkGridStep = 0.019939879759519035;    // Hz, 0.05 to 10 Hz
constexpr double kGridStart = 0.05;                       // Hz

// The three row selections: whole trial, first half (< H), second half (> H).
struct Parts {
  arma::uvec rows[3];
};

Parts SelectParts(const arma::uvec& undisturbed, arma::uword rowCount, arma::uword half) {
  Parts parts;
  parts.rows[0] = undisturbed.elem(arma::find(undisturbed < rowCount));
  parts.rows[1] = parts.rows[0].elem(arma::find(parts.rows[0] < half));
  parts.rows[2] = parts.rows[0].elem(arma::find(parts.rows[0] > half));
  return parts;
}

// Rows of differences of consecutive rows, times `rate`.
arma::mat Derivative(const arma::mat& x, double rate) {
  if (x.n_rows < 2) {
    return arma::mat(0, x.n_cols);
  }
  return arma::diff(x) * rate;
}

arma::vec Hypot(const arma::mat& x) { return arma::sqrt(arma::sum(arma::square(x), 1)); }

arma::rowvec RootMeanSquare(const arma::mat& x) { return arma::sqrt(arma::mean(arma::square(x), 0)); }

// The 25 time-domain measures of one part, in the order of the codes
// 95 to 113, then 138 to 143.
arma::vec TimeMeasures(const arma::mat& s, const arma::mat& v, const arma::mat& a, const arma::mat& j,
                       const arma::mat& t, const arma::mat& inclinometer) {
  std::vector<double> m;
  // Ellipse 95-98.
  const arma::mat centred = s.each_row() - arma::mean(s, 0);
  arma::mat covariance = centred.t() * centred / static_cast<double>(s.n_rows - 1);
  covariance = 0.5 * (covariance + covariance.t());
  arma::vec values;
  arma::mat vectors;
  sway::EllipseEigen(covariance, kMetricsFunction, values, vectors);
  const double major = kEllipseScale95 * std::sqrt(values(1));
  const double minor = kEllipseScale95 * std::sqrt(values(0));
  double rotation = -std::atan(vectors(0, 0) / vectors(0, 1)) * kDegreesPerRadian;
  if (rotation < 0.0) {
    rotation += 360.0;
  }
  m.insert(m.end(), {major, minor, rotation, kPi * major * minor});
  // RMS 99-101 (not centred).
  const arma::rowvec rms = RootMeanSquare(s);
  m.insert(m.end(), {std::sqrt(rms(0) * rms(0) + rms(1) * rms(1)), rms(0), rms(1)});
  // Average velocity 102-104.
  m.insert(m.end(), {arma::mean(Hypot(v)), arma::mean(arma::abs(v.col(0))), arma::mean(arma::abs(v.col(1)))});
  // Range 105-107.
  const double r0 = s.col(0).max() - s.col(0).min();
  const double r1 = s.col(1).max() - s.col(1).min();
  m.insert(m.end(), {std::sqrt(r0 * r0 + r1 * r1), r0, r1});
  // Cartesian jerk 108-110: squared differences of the selected rows in order.
  const arma::vec dMagnitude = a.n_rows > 1 ? arma::vec(arma::diff(Hypot(a))) : arma::vec();
  const arma::mat dA = a.n_rows > 1 ? arma::mat(arma::diff(a)) : arma::mat(0, 2);
  m.insert(m.end(), {arma::accu(arma::square(dMagnitude)), arma::accu(arma::square(dA.col(0))),
                     arma::accu(arma::square(dA.col(1)))});
  // Jerk RMS 111-113.
  const arma::rowvec jerk = RootMeanSquare(j);
  m.insert(m.end(), {std::sqrt(jerk(0) * jerk(0) + jerk(1) * jerk(1)), jerk(0), jerk(1)});
  // Inclinometer residual and trend 138-143.
  const arma::rowvec residual = RootMeanSquare(inclinometer - s);
  const arma::rowvec trend = RootMeanSquare(arma::mat(t.each_row() - arma::mean(t, 0)));
  m.insert(m.end(), {std::sqrt(residual(0) * residual(0) + residual(1) * residual(1)), residual(0), residual(1),
                     std::sqrt(trend(0) * trend(0) + trend(1) * trend(1)), trend(0), trend(1)});
  return arma::vec(m);
}

arma::vec Grid(double step, double last) {
  arma::vec f = kGridStart + step * arma::regspace<arma::vec>(0, kGridPoints - 1);
  f(kGridPoints - 1) = last;
  return f;
}

// The Lomb spectra of selected rows, and their smoothing along frequency.
void Spectra(const arma::vec& t, const arma::mat& x, const arma::vec& grid, double smoothingCutoff, arma::mat& p,
             arma::mat& smoothed) {
  p = EstimateLombPowerSpectralDensity(t, x, grid);
  const double step = arma::mean(arma::diff(grid));
  smoothed = FilterKernel(p, 1.0 / step, smoothingCutoff);
}

// The percentile frequencies of a spectrum, levels 0.95, 0.90, 0.75, 0.50,
// 0.25, 0.10, 0.05: the last grid index (from 1 up to the previous level's)
// whose cumulative power is at most the level's share; 0 once none is.
arma::uvec PercentileIndices(const arma::vec& p) {
  const arma::vec c = arma::cumsum(p);
  const double total = c(c.n_elem - 1);
  const double levels[] = {0.95, 0.90, 0.75, 0.50, 0.25, 0.10, 0.05};
  arma::uvec indices(7, arma::fill::zeros);
  arma::uword previous = c.n_elem - 1;
  bool exhausted = false;
  for (int l = 0; l < 7; ++l) {
    arma::uword found = 0;
    if (!exhausted) {
      for (arma::uword i = previous; i >= 1; --i) {
        if (c(i) <= levels[l] * total) {
          found = i;
          break;
        }
      }
      exhausted = found == 0;
      previous = found;
    }
    indices(l) = found;
  }
  return indices;
}

// Balanced half values: (m1 + d, m2 + d) with d = m0 - (m1 + m2) / 2.
arma::vec Balanced(double whole, double first, double second) {
  const double d = whole - (first + second) / 2.0;
  return {first + d, second + d};
}

// The sway angles' derivatives (rows of consecutive differences, each one
// row shorter) and the undisturbed rows of each part of each signal.
struct SwayKinematics {
  arma::mat v;  // velocity
  arma::mat a;  // acceleration
  arma::mat j;  // jerk
  Parts angleParts;
  Parts velocityParts;
  Parts accelerationParts;
  Parts jerkParts;
};

SwayKinematics Differentiate(const arma::mat& s, double fs, const arma::uvec& undisturbed, arma::uword half) {
  SwayKinematics k;
  k.v = Derivative(s, fs);
  k.a = Derivative(k.v, fs);
  k.j = Derivative(k.a, fs);
  k.angleParts = SelectParts(undisturbed, s.n_rows, half);
  k.velocityParts = SelectParts(undisturbed, k.v.n_rows, half);
  k.accelerationParts = SelectParts(undisturbed, k.a.n_rows, half);
  k.jerkParts = SelectParts(undisturbed, k.j.n_rows, half);
  return k;
}

// The metric codes and their balanced half values, in the order written.
struct SwayValues {
  std::vector<std::int32_t> codes;
  std::vector<arma::vec> values;
};

// The time-domain measures 95 to 113 and 138 to 143, balanced.
SwayValues TimeValues(const arma::mat& s, const SwayKinematics& k, const arma::mat& trend,
                      const arma::mat& inclinometer) {
  arma::vec time[3];
  for (int p = 0; p < 3; ++p) {
    time[p] = TimeMeasures(s.rows(k.angleParts.rows[p]), k.v.rows(k.velocityParts.rows[p]),
                           k.a.rows(k.accelerationParts.rows[p]), k.j.rows(k.jerkParts.rows[p]),
                           trend.rows(k.angleParts.rows[p]), inclinometer.rows(k.angleParts.rows[p]));
  }
  SwayValues result;
  for (std::int32_t code = 95; code <= 113; ++code) {
    result.codes.push_back(code);
  }
  for (std::int32_t code = 138; code <= 143; ++code) {
    result.codes.push_back(code);
  }
  for (arma::uword i = 0; i < time[0].n_elem; ++i) {
    result.values.push_back(Balanced(time[0](i), time[1](i), time[2](i)));
  }
  return result;
}

// The spectra of the jerk over the whole trial, for the details file.
void WriteJerkSpectra(const DetailsGroup& group, const arma::vec& seconds, const SwayKinematics& k,
                      double smoothingCutoff) {
  const arma::vec jerkGrid = Grid(kJerkGridStep, 10.0);
  arma::mat p;
  arma::mat smoothed;
  Spectra(seconds.elem(k.jerkParts.rows[0]), k.j.rows(k.jerkParts.rows[0]), jerkGrid, smoothingCutoff, p, smoothed);
  group.Write("jerkPsds", p);
  group.Write("jerkPsdsSmoothed", smoothed);
  group.Write("jerkFrequencies", jerkGrid);
}

// One smoothed spectrum's measures: mean, peak, f75, f90, f95, the 50, 80
// and 90 % bandwidths; and its percentile frequencies f95 .. f05.
struct SpectrumMeasures {
  double cells[8];
  arma::vec percentiles;
};

SpectrumMeasures MeasureSpectrum(const arma::vec& power, const arma::vec& grid) {
  const double mean = arma::dot(power, grid) / arma::accu(power);
  const double peak = grid(power.index_max());
  const arma::uvec i = PercentileIndices(power);
  const arma::vec f = grid.elem(i);  // f95, f90, f75, f50, f25, f10, f05
  return {{mean, peak, f(2), f(1), f(0), f(2) - f(4), f(1) - f(5), f(0) - f(6)}, f};
}

// The whole trial's angle spectra and their measures, for the details file.
void WriteAngleSpectra(const DetailsGroup& group, const arma::mat& p, const arma::mat& smoothed, const arma::vec& grid,
                       const SpectrumMeasures& measures) {
  group.Write("psds", p);
  group.Write("psdsSmoothed", smoothed);
  group.Write("frequencies", grid);
  group.Attribute("fMax", measures.cells[1]);
  group.Attribute("fMean", measures.cells[0]);
  const char* names[] = {"f95", "f90", "f75", "f50", "f25", "f10", "f05"};
  for (int l = 0; l < 7; ++l) {
    group.Attribute(names[l], measures.percentiles(l));
  }
}

// The frequency-domain measures 114 to 137 of the angles' spectra (both
// directions together, then each), balanced, appended to `result`.
void AppendFrequencyValues(SwayValues& result, const DetailsGroup& group, const arma::vec& seconds, const arma::mat& s,
                           const Parts& angleParts, double smoothingCutoff) {
  // table(part, signal, measure)
  arma::cube table(3, 3, 8);
  const arma::vec grid = Grid(kAngleGridStep, 3.0);
  for (int k = 0; k < 3; ++k) {
    arma::mat p;
    arma::mat smoothed;
    Spectra(seconds.elem(angleParts.rows[k]), s.rows(angleParts.rows[k]), grid, smoothingCutoff, p, smoothed);
    for (int signal = 0; signal < 3; ++signal) {
      const arma::vec power = signal == 0 ? arma::vec(arma::sum(smoothed, 1)) : arma::vec(smoothed.col(signal - 1));
      const SpectrumMeasures measures = MeasureSpectrum(power, grid);
      for (int measure = 0; measure < 8; ++measure) {
        table(k, signal, measure) = measures.cells[measure];
      }
      if (k == 0 && signal == 0 && group.IsOpen()) {
        WriteAngleSpectra(group, p, smoothed, grid, measures);
      }
    }
  }
  std::int32_t code = 114;
  for (int measure = 0; measure < 8; ++measure) {
    for (int signal = 0; signal < 3; ++signal) {
      result.codes.push_back(code++);
      result.values.push_back(
          Balanced(table(0, signal, measure), table(1, signal, measure), table(2, signal, measure)));
    }
  }
}

}  // namespace

void SwayAnalyzer::CalculateMetrics() {
  const auto found = swayAngles.find(location);
  const arma::mat s = found == swayAngles.end() ? arma::mat() : found->second;
  if (s.n_cols != 2) {
    Raise(kMetricsFunction, INVALID_OBJECT,
          "The arma matrix swayAngles contained " + NumberToString("%u", static_cast<unsigned>(s.n_cols)) +
              " columns. Expected 2 columns.");
  }
  if (s.has_nan()) {
    Raise(kMetricsFunction, INVALID_OBJECT, "The sway angles included a NaN.");
  }
  const arma::uword n = monitorSet.GetNoSamples();
  const arma::mat& trend = trendAngles.at(location);
  const arma::mat& inclinometer = inclinometerAngles.at(location);
  if (s.n_rows != n || trend.n_rows != n || inclinometer.n_rows != n || bUndisturbed.n_elem != n) {
    Raise(kMetricsFunction, INVALID_OBJECT,
          "The sway angles and flags do not cover the " + std::to_string(n) + " samples of the segment.");
  }
  const double fs = monitorSet.effectiveSampleRate;
  const double undisturbed = static_cast<double>(iUndisturbed.n_elem);
  const SwayKinematics k = Differentiate(s, fs, iUndisturbed, n / 2);
  bool tooFew = 100.0 * undisturbed / static_cast<double>(n) < settings.minimumUndisturbedPercent;
  for (const arma::uvec& rows : k.jerkParts.rows) {
    tooFew = tooFew || rows.n_elem < 2;
  }
  if (tooFew) {
    Warn(kMetricsFunction, nullptr, detailsFile, EXCESSIVE_MOVEMENT_DURING_SWAY,
         "Loss of balance or excessive movement detected during trial.");
    QUMO_LOG_INFO << "The percent that are undisturbed was less than 25 percent. Not calculating sway metrics.";
    return;
  }

  const DetailsGroup group(detailsFile, detailsPrefix + "/Locations/" + monitors::GetLocationString(location));
  group.Write("swayVelocity", k.v);
  group.Write("swayAcceleration", k.a);
  group.Write("swayJerk", k.j);
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const arma::vec seconds = (epochDays - epochDays(0)) * kSecondsPerDay;
  if (group.IsOpen()) {
    WriteJerkSpectra(group, seconds, k, settings.spectrumSmoothingCutoff);
  }
  SwayValues values = TimeValues(s, k, trend, inclinometer);
  if (undisturbed / fs > settings.minimumSpectrumSeconds) {
    AppendFrequencyValues(values, group, seconds, s, k.angleParts, settings.spectrumSmoothingCutoff);
  }

  Metric metric(Metric::Code(0), Metric::Location(0));
  metric.SetLocation(location);
  const double first = epochDays(0);
  const double last = epochDays(n - 1);
  const double duration = monitorSet.GetDuration();
  metric.epochDays = arma::mat(arma::vec{first + (last - first) / 4.0, first + 3.0 * (last - first) / 4.0});
  metric.times = arma::mat(arma::vec{duration / 4.0, 3.0 * duration / 4.0});
  for (std::size_t i = 0; i < values.codes.size(); ++i) {
    metric.SetCode(Metric::Code(values.codes[i]));
    SetSwayMetricValues(metric, values.values[i]);
    metrics.push_back(metric);
  }
}

}  // namespace qumo
