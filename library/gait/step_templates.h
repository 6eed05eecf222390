// Step templates of the foot gait analysis: the mean and spread of each
// signal channel over a window around the known steps of a foot, the error
// of every window of a signal against them, and how much the two feet's
// templates differ in mirror image. Free functions outside any namespace;
// none keeps state.
//
// Channels are the columns of an N x C signal matrix. The foot pipeline uses
// four, in this order: left accelerometer magnitude, left gyroscope
// magnitude, right accelerometer magnitude, right gyroscope magnitude.
// Columns 0 and 2 rest at gravity, the others at 0.
#pragma once

#include <armadillo>
#include <vector>

// The template of one channel over a window of L samples.
struct Template {
  arma::vec average;  // L, mean at each offset
  arma::vec sigma;    // L, sample standard deviation (divisor steps - 1)
  // Error a resting signal would have; the raw error is divided by it, so
  // that 1 means a match no better than rest.
  double scale = 0.0;
};

// The spread below which a template's sigma is raised, in the channel's unit
// (m/s2 or rad/s): identical steps would otherwise give infinite weights.
constexpr double kTemplateSigmaFloor = 1e-3;

// One template per column of `magnitudes`, over the rows s + iOffsetStart to
// s + iOffsetEnd of every step s. Fewer than 2 steps throw
// INSUFFICIENT_STEPS_DETECTED; a window outside the rows a bounds error.
std::vector<Template> EstimateTemplates(std::vector<int>& iSteps, const int iOffsetStart, const int iOffsetEnd,
                                        const arma::mat& magnitudes);

// The templates of the same steps moved together by every shift from
// -maxShift to maxShift samples. A shift moves every window by whole samples,
// so the mean and the spread at offset k under shift s are the sums over the
// steps at row offset s + k: they are summed once over the union of the
// windows, in the same order, and At(s) equals EstimateTemplates of the
// steps moved by s bit for bit. Fewer than 2 steps throw
// INSUFFICIENT_STEPS_DETECTED, a negative maxShift INVALID_ARGUMENT, a window
// of any shift outside the rows a bounds error.
class ShiftedTemplates {
 public:
  ShiftedTemplates(const std::vector<int>& iSteps, int iOffsetStart, int iOffsetEnd, int maxShift,
                   const arma::mat& magnitudes);
  // One template per column of the magnitudes for the steps moved by
  // `shift` samples, |shift| <= maxShift (INVALID_ARGUMENT otherwise).
  std::vector<Template> At(int shift) const;

 private:
  arma::mat average_;  // (L + 2 maxShift) x C, by row offset from -maxShift
  arma::mat sigma_;
  arma::uword length_;
  int maxShift_;
};

// e[n] = (1/L) sum_k w_k^2 (x[n + k] - p_k)^2 for every window of x, n = 0 to
// n(x) - L. `w` not as long as `p`, or `x` shorter than `p`, throw
// INVALID_OBJECT.
arma::vec CalculateFastTemplateError(const arma::vec& x, const arma::vec& p, const arma::vec& w);

// Mean over the channels of each channel's error (weights 1 / sigma) divided
// by its scale, for every window start, N - L + 1 values. One template per
// column, all of one length shorter than the signal; otherwise
// INVALID_OBJECT.
arma::vec CalculateTemplateError(const arma::mat& magnitudes, const std::vector<Template>& templates);

// Mean over the four channels of the squared differences between right
// channel i and left channel (2, 3, 0, 1)[i], weighted by the right spreads
// and divided by the right scales. Not symmetric in its arguments. Sets of
// other sizes or lengths throw INVALID_OBJECT.
double CalculateTemplateSymmetryError(const std::vector<Template>& templatesLeft,
                                      const std::vector<Template>& templatesRight);
