// The classic sway measures of a quiet-standing trial: stateless reductions
// of a sway signal (one sample per row; column 0 medial-lateral, column 1
// anterior-posterior) to root mean square, mean velocity, jerk, range, path
// length, centroidal frequency and frequency dispersion, the inclination-angle
// stabilogram and the 95 % confidence ellipse. Each measure comes as a triple:
// the combined (transverse-plane) value, the medial-lateral value and the
// anterior-posterior value. The measures keep the units of the input (m/s2
// for accelerations, degrees for angles). Means are not removed unless a
// function says so, and NaN samples propagate into the results.
//
// Malformed input (too few rows or columns, no frequency bin in the band, a
// path-length duration that is not positive, a failed eigen-decomposition)
// throws qumo::Message INVALID_ARGUMENT naming the reason; out-parameters
// are then untouched.
#pragma once

#include <armadillo>
#include <string>

namespace qumo::sway {

// rmsML = sqrt(mean(x^2)), rmsAP = sqrt(mean(y^2)), rms = sqrt(mean(x^2 + y^2)).
// At least one row and two columns.
void RMS(const arma::mat& input, double& rms, double& rmsML, double& rmsAP);

// Mean absolute value of each channel's running trapezoid integral (N - 1
// values, first (x0 + x1) / 2 times the interval; s), and the mean magnitude
// of the two integrals together. At least two rows.
void MeanVelocity(const arma::mat& input, double sampleInterval, double& meanVelocity, double& meanVelocityML,
                  double& meanVelocityAP);

// Trapezoid integral over time of the squared derivative (central
// differences, one-sided at the ends) of each channel, and of the resultant
// sqrt(x^2 + y^2) for the combined value (the derivative of the resultant, not
// the resultant of the derivatives). No factor 1/2. At least three rows.
void Jerk(const arma::mat& input, double sampleInterval, double& jerk, double& jerkML, double& jerkAP);

// max - min of each channel; the combined value is the hypotenuse of the two.
void Range(const arma::mat& input, double& range, double& rangeML, double& rangeAP);

// Summed distances between successive samples (both channels together, and
// each alone), normalised to a 30 s trial: divided by duration / 30. At least
// two rows; `duration` (s) must be positive and finite.
void PathLength(const arma::mat& input, double duration, double& pathLength, double& pathLengthML,
                double& pathLengthAP);

// Centroidal frequency sqrt(S2 / S0) and frequency dispersion
// sqrt(1 - S1^2 / (S0 S2)) (Hz) of the resultant and of each channel, from the
// power |X_i|^2 / N of the mean-removed signals in the bins between 0.15 and
// 3.5 Hz (bin spacing sampleRate / N). Each bin's power is weighted by the
// frequency one bin above it, so a pure sinusoid on a bin at f0 gives a
// centroidal frequency of f0 + sampleRate / N: the legacy metrics carry that
// offset and stored results rely on it. At least one bin must lie in the band.
void Frequency(const arma::mat& input, double sampleRate, double& cFreq, double& cFreqML, double& cFreqAP,
               double& freqD, double& freqDML, double& freqDAP);

// Whether a signal of `samples` samples at `sampleRate` (Hz) has a frequency
// bin between 0.15 and 3.5 Hz, as Frequency needs.
bool HasFrequencyBand(arma::uword samples, double sampleRate);

// Inclination angles in degrees of acceleration rows (a0, a1, a2) in columns
// 0 to 2 of `acc`: column 0 atan(a0 / sqrt(a1^2 + a2^2)), column 1
// atan(a1 / sqrt(a0^2 + a2^2)), each with its mean (NaN ignored) removed.
// Replaces `stabilogram` by the N x 2 result.
void InclinationAngles(const arma::mat& acc, arma::mat& stabilogram);

// The 95 % confidence ellipse of columns 0 and 1: semi-axes 2.4477 sqrt(lambda)
// of the sample covariance's eigenvalues (ellipseA the minor, ellipseB the
// major), the major axis's angle ellipseBeta in [0, pi) measured from the
// medial-lateral toward the anterior-posterior axis (rad), and the area
// pi A B. At least two rows.
void Ellipse(const arma::mat& input, double& ellipseA, double& ellipseB, double& ellipseBeta, double& ellipseArea);

// Symmetric eigen-decomposition of a 2 x 2 covariance: eigenvalues ascending,
// unit eigenvectors as columns, signed so that the determinant of the vector
// matrix is -1 (column 0 negated otherwise). The ellipse rotations of the
// sway metrics depend on those signs, which solvers do not fix. Throws
// INVALID_ARGUMENT, naming `functionName`, when the decomposition fails.
void EllipseEigen(const arma::mat& covariance, const std::string& functionName, arma::vec& values, arma::mat& vectors);

}  // namespace qumo::sway
