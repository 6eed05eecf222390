/*
 * Computes scalar sway measures from a signal with one sample per row, column 0 being the ML
 * direction and column 1 the AP direction. The functions share no state: they check the shape of
 * their input and hand results back through reference parameters, mostly as a triple of resultant,
 * ML and AP. InclinationAngles differs in turning three-axis acceleration into a two-column,
 * mean-free angle signal. The spectral measures depend on a band search that HasFrequencyBand
 * exposes, so a caller can test a recording before Frequency raises an error on it. EllipseEigen
 * also serves the ellipse of the newer metrics, so its ordering and sign rules bind both users.
 */
#include "balance/sway_measures.h"

#include <cmath>
#include <complex>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/calculus.h"
#include "numeric/fourier.h"
#include "numeric/statistics.h"

namespace qumo::sway {

namespace {

// Factor of the 95 % ellipse's semi-axes as the legacy metrics define it.
constexpr double kEllipseScale = 2.4477;
constexpr double kBandLow = 0.15;      // Hz
constexpr double kBandHigh = 3.5;      // Hz
// Path lengths are scaled to this duration so that trials of different length compare.
constexpr double kTrialLength = 30.0;  // s, the path length's reference trial

// The limits are minimums: additional columns pass, and the measures ignore them.
void RequireShape(const arma::mat& input, arma::uword rows, arma::uword cols, const std::string& functionName) {
  if (input.n_rows < rows || input.n_cols < cols) {
    Raise(functionName, INVALID_ARGUMENT,
          "The sway signal has " + std::to_string(input.n_rows) + " rows and " + std::to_string(input.n_cols) +
              " columns; at least " + std::to_string(rows) + " rows and " + std::to_string(cols) +
              " columns are needed.");
  }
}

// sqrt(x^2 + y^2) sample by sample.
arma::vec Resultant(const arma::vec& x, const arma::vec& y) { return arma::sqrt(x % x + y % y); }

// Integral over time of the squared derivative. The interval enters twice: the division turns
// differences per sample into a rate, the multiplication turns the unit-spaced trapezoid sum into
// a time integral.
double JerkOf(const arma::vec& x, double sampleInterval) {
  const arma::vec derivative = CentralDifference(x) / sampleInterval;
  return sampleInterval * Trapz(derivative % derivative);
}

// Index of the bin nearest to `frequency` (the lower one on a tie).
arma::uword NearestBin(double frequency, double binWidth, arma::uword bins) {
  arma::uword best = 0;
  double bestDistance = std::abs(0.0 - frequency);
  for (arma::uword i = 1; i < bins; ++i) {
    const double distance = std::abs(static_cast<double>(i) * binWidth - frequency);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Centroidal frequency and dispersion of one signal over the band's weights.
void CentroidOf(const arma::vec& signal, arma::uword lower, const arma::vec& weights, double& centroid,
                double& dispersion) {
  const arma::vec centred = signal - arma::mean(signal);
  const arma::cx_vec transform = fft(centred);
  const arma::vec power = arma::square(arma::abs(transform)) / static_cast<double>(signal.n_elem);
  // Element k of the band is bin lower + k and pairs with weights(k), so the length of the weights
  // sets the upper end of the band.
  const arma::vec band = power.subvec(lower, lower + weights.n_elem - 1);
  const double s0 = arma::accu(band);
  const double s1 = arma::dot(weights, band);
  const double s2 = arma::dot(weights % weights, band);
  // This is a power-weighted root mean square frequency, not the mean s1 / s0. Equal power at
  // weights 1 and 3 Hz gives s0 = 2, s1 = 4, s2 = 10, hence a centroid of 2.24 and a dispersion of
  // sqrt(1 - 16/20) = 0.45. Power in a single bin gives dispersion 0; a band with exactly zero
  // power gives NaN for both.
  centroid = std::sqrt(s2 / s0);
  dispersion = std::sqrt(1.0 - s1 * s1 / (s0 * s2));
}

// Finds the first and last bins inside the band, edges included. With 2048 samples at 128 Hz the
// bins are 0.0625 Hz apart: bin 2 (0.125 Hz) is nearest to the low edge but below it, so lower
// becomes 3, and upper is 56, exactly 3.5 Hz. A bin width above 3.5 Hz leaves lower at 1 and upper
// at 0, which returns false.
bool FindBand(arma::uword n, double sampleRate, arma::uword& lower, arma::uword& upper) {
  if (n == 0) {
    return false;
  }
  const double binWidth = sampleRate / static_cast<double>(n);
  if (!(binWidth > 0.0) || !std::isfinite(binWidth)) {
    return false;
  }
  lower = NearestBin(kBandLow, binWidth, n);
  // The nearest bin is within half a bin of the edge, so one step is enough to move inside the
  // band.
  if (static_cast<double>(lower) * binWidth < kBandLow) {
    ++lower;
  }
  upper = NearestBin(kBandHigh, binWidth, n);
  if (static_cast<double>(upper) * binWidth > kBandHigh) {
    if (upper == 0) {
      return false;
    }
    --upper;
  }
  return lower <= upper && upper < n;
}

}  // namespace

// The mean is not subtracted, so a constant offset counts toward the result.
void RMS(const arma::mat& input, double& rms, double& rmsML, double& rmsAP) {
  RequireShape(input, 1, 2, "qumo::sway::RMS");
  const arma::vec x = input.col(0);
  const arma::vec y = input.col(1);
  const arma::vec r = Resultant(x, y);
  rms = std::sqrt(arma::mean(r % r));
  rmsML = std::sqrt(arma::mean(x % x));
  rmsAP = std::sqrt(arma::mean(y % y));
}

// Integrates each column to a velocity before averaging magnitudes. Nothing is detrended here, so
// a constant offset in the input grows into a ramp and inflates the means.
void MeanVelocity(const arma::mat& input, double sampleInterval, double& meanVelocity, double& meanVelocityML,
                  double& meanVelocityAP) {
  RequireShape(input, 2, 2, "qumo::sway::MeanVelocity");
  const arma::vec vx = sampleInterval * CumTrapz(input.col(0));
  const arma::vec vy = sampleInterval * CumTrapz(input.col(1));
  meanVelocity = arma::mean(Resultant(vx, vy));
  meanVelocityML = arma::mean(arma::abs(vx));
  meanVelocityAP = arma::mean(arma::abs(vy));
}

// The resultant jerk differentiates the magnitude of the signal, not the vector. It is not the sum
// of the ML and AP values: a signal that turns at constant magnitude yields zero.
void Jerk(const arma::mat& input, double sampleInterval, double& jerk, double& jerkML, double& jerkAP) {
  RequireShape(input, 3, 2, "qumo::sway::Jerk");
  const arma::vec x = input.col(0);
  const arma::vec y = input.col(1);
  jerk = JerkOf(Resultant(x, y), sampleInterval);
  jerkML = JerkOf(x, sampleInterval);
  jerkAP = JerkOf(y, sampleInterval);
}

// The combined range is the diagonal of the bounding box: ranges of 3 and 4 give 5, even if no two
// samples lie that far apart.
void Range(const arma::mat& input, double& range, double& rangeML, double& rangeAP) {
  RequireShape(input, 1, 2, "qumo::sway::Range");
  rangeML = input.col(0).max() - input.col(0).min();
  rangeAP = input.col(1).max() - input.col(1).min();
  range = std::sqrt(rangeML * rangeML + rangeAP * rangeAP);
}

void PathLength(const arma::mat& input, double duration, double& pathLength, double& pathLengthML,
                double& pathLengthAP) {
  static const std::string kFunctionName = "qumo::sway::PathLength";
  RequireShape(input, 2, 2, kFunctionName);
  // The negated comparison also rejects NaN, which a plain test for <= 0 would let through.
  if (!(duration > 0.0) || !std::isfinite(duration)) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The trial duration must be positive and finite.");
  }
  const arma::vec dx = Difference(arma::vec(input.col(0)));
  const arma::vec dy = Difference(arma::vec(input.col(1)));
  // A 60 s trial has scale 2, so its summed path is halved.
  const double scale = duration / kTrialLength;
  pathLength = arma::accu(Resultant(dx, dy)) / scale;
  pathLengthML = arma::accu(arma::abs(dx)) / scale;
  pathLengthAP = arma::accu(arma::abs(dy)) / scale;
}

// Runs the same search as Frequency and discards the bins, so the two cannot disagree about which
// recordings are long enough.
bool HasFrequencyBand(arma::uword samples, double sampleRate) {
  arma::uword lower = 0;
  arma::uword upper = 0;
  return FindBand(samples, sampleRate, lower, upper);
}

void Frequency(const arma::mat& input, double sampleRate, double& cFreq, double& cFreqML, double& cFreqAP,
               double& freqD, double& freqDML, double& freqDAP) {
  static const std::string kFunctionName = "qumo::sway::Frequency";
  RequireShape(input, 1, 2, kFunctionName);
  arma::uword lower = 0;
  arma::uword upper = 0;
  if (!FindBand(input.n_rows, sampleRate, lower, upper)) {
    Raise(kFunctionName, INVALID_ARGUMENT, "No frequency bin lies between 0.15 and 3.5 Hz.");
  }
  const double binWidth = sampleRate / static_cast<double>(input.n_rows);
  // Each bin is weighted by the frequency of the bin above it (see the header).
  const arma::vec weights =
      arma::regspace<arma::vec>(static_cast<double>(lower + 1), static_cast<double>(upper + 1)) * binWidth;
  const arma::vec x = input.col(0);
  const arma::vec y = input.col(1);
  // The resultant is never negative, so its spectrum is that of a rectified signal: a pure sine in
  // one direction alone appears at twice its frequency. Its centroid need not lie between the ML
  // and AP ones.
  CentroidOf(Resultant(x, y), lower, weights, cFreq, freqD);
  CentroidOf(x, lower, weights, cFreqML, freqDML);
  CentroidOf(y, lower, weights, cFreqAP, freqDAP);
}

// Each angle is the elevation of one axis above the plane of the other two, between -90 and 90
// degrees. Only ratios matter, so the unit of acceleration cancels: (1, 0, 1) gives 45 and 0
// degrees before the mean is removed.
void InclinationAngles(const arma::mat& acc, arma::mat& stabilogram) {
  RequireShape(acc, 1, 3, "qumo::sway::InclinationAngles");
  const arma::vec a0 = acc.col(0);
  const arma::vec a1 = acc.col(1);
  const arma::vec a2 = acc.col(2);
  arma::mat angles(acc.n_rows, 2);
  angles.col(0) = arma::atan(a0 / arma::sqrt(a2 % a2 + a1 % a1)) * 180.0 / kPi;
  angles.col(1) = arma::atan(a1 / arma::sqrt(a2 % a2 + a0 % a0)) * 180.0 / kPi;
  stabilogram = RemoveMean(angles);
}

void EllipseEigen(const arma::mat& covariance, const std::string& functionName, arma::vec& values, arma::mat& vectors) {
  arma::vec eigenvalues;
  arma::mat eigenvectors;
  if (!arma::eig_sym(eigenvalues, eigenvectors, covariance) || eigenvalues.n_elem != 2) {
    Raise(functionName, INVALID_ARGUMENT, "The eigen-decomposition of the sway covariance failed.");
  }
  // An eigenvector's sign is arbitrary, yet callers take the ellipse's direction from the ratio
  // vectors(0, 0) / vectors(0, 1). Forcing the determinant negative makes that ratio independent
  // of the signs the solver chose. Eigenvalues stay ascending, so column 0 belongs to the minor
  // axis.
  if (arma::det(eigenvectors) > 0.0) {
    eigenvectors.col(0) *= -1.0;
  }
  values = eigenvalues;
  vectors = eigenvectors;
}

// Because the eigenvalues ascend, ellipseA is the minor semi-axis and ellipseB the major one. Two
// rows are the least for which the divisor n - 1 is not zero.
void Ellipse(const arma::mat& input, double& ellipseA, double& ellipseB, double& ellipseBeta, double& ellipseArea) {
  static const std::string kFunctionName = "qumo::sway::Ellipse";
  RequireShape(input, 2, 2, kFunctionName);
  const arma::mat centred = input.cols(0, 1).eval().each_row() - arma::mean(input.cols(0, 1), 0);
  const arma::mat covariance = centred.t() * centred / static_cast<double>(input.n_rows - 1);
  arma::vec values;
  arma::mat vectors;
  EllipseEigen(covariance, kFunctionName, values, vectors);
  ellipseA = kEllipseScale * std::sqrt(values(0));
  ellipseB = kEllipseScale * std::sqrt(values(1));
  const double beta = std::atan(vectors(0, 0) / vectors(0, 1));
  // Folds the negated angle into 0 to pi, in radians: 0.3 becomes 2.84 and -0.3 becomes 0.3.
  ellipseBeta = beta > 0.0 ? kPi - beta : -beta;
  ellipseArea = kPi * ellipseA * ellipseB;
}

}  // namespace qumo::sway
