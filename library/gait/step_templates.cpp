/*
 * Builds per-channel templates from windows around known steps and measures how far signals, or
 * the other foot's templates, are from them. The constructor of ShiftedTemplates gathers mean and
 * spread once over a widened window, and At cuts one shift's rows out of them and adds the scale.
 * CalculateTemplateError then slides these templates along the signal through
 * CalculateFastTemplateError and averages over the channels, while CalculateTemplateSymmetryError
 * compares two sets directly. Column order matters throughout, because the resting level and the
 * left-right pairing are both chosen by column index.
 */
#include "gait/step_templates.h"

#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "numeric/sliding_template_error.h"
#include "numeric/window_statistics.h"

namespace {

// Accelerometer channels (0 and 2 of the foot pipeline's order) rest at
// gravity, gyroscope channels at 0.
double RestingLevel(arma::uword column) { return (column & ~arma::uword(2)) == 0 ? qumo::kGravity : 0.0; }

}  // namespace

std::vector<Template> EstimateTemplates(std::vector<int>& iSteps, const int iOffsetStart, const int iOffsetEnd,
                                        const arma::mat& magnitudes) {
  // The unshifted case of the class below, so both routes share one computation and give the same
  // numbers.
  return ShiftedTemplates(iSteps, iOffsetStart, iOffsetEnd, 0, magnitudes).At(0);
}

ShiftedTemplates::ShiftedTemplates(const std::vector<int>& iSteps, int iOffsetStart, int iOffsetEnd, int maxShift,
                                   const arma::mat& magnitudes)
    : maxShift_(maxShift) {
  static const std::string kFunctionName =
      "EstimateTemplates(std::vector<int> &iSteps,const int iOffsetStart,const int iOffsetEnd,const arma::mat "
      "&magnitudes)";
  const std::size_t n = iSteps.size();
  // The spread divides by n - 1, so a single step would divide by zero.
  qumo::AssertCondition(n > 1, kFunctionName, qumo::INSUFFICIENT_STEPS_DETECTED);
  const int L = iOffsetEnd - iOffsetStart + 1;
  qumo::AssertCondition(L > 0, kFunctionName, qumo::INVALID_OBJECT);
  qumo::AssertCondition(maxShift >= 0, kFunctionName, qumo::INVALID_ARGUMENT);
  length_ = static_cast<arma::uword>(L);
  // Every row offset of any shift's windows.
  const int span = L + 2 * maxShift;
  // Each window starts maxShift rows early, and span adds maxShift rows at both ends. Offsets -10
  // to 20 give L = 31; with maxShift 3 the span is 37 and a step at 100 starts at row 87. The sum
  // is made in long long so that it cannot overflow while the start is formed.
  std::vector<long long> starts(n);
  for (std::size_t j = 0; j < n; ++j) {
    starts[j] = static_cast<long long>(iSteps[j]) + iOffsetStart - maxShift;
  }
  qumo::WindowStatistics statistics = qumo::MeanAndSpreadOfWindows(magnitudes, starts, static_cast<arma::uword>(span),
                                                                   qumo::SpreadDivisor::kWindowsLessOne);
  average_ = std::move(statistics.mean);
  // Noise-free identical steps have no spread at some offsets; the floor
  // keeps weights, scale and the errors built on them finite.
  sigma_ = arma::clamp(statistics.spread, kTemplateSigmaFloor, arma::datum::inf);
}

std::vector<Template> ShiftedTemplates::At(int shift) const {
  static const std::string kFunctionName = "ShiftedTemplates::At(int shift)";
  // The check keeps from within 0 to 2 * maxShift_, so the subvec calls below stay inside the
  // stored rows.
  qumo::AssertCondition(-maxShift_ <= shift && shift <= maxShift_, kFunctionName, qumo::INVALID_ARGUMENT);
  // Row 0 holds the offsets of shift -maxShift_. With maxShift_ 3 and length_ 31, shift -3 reads
  // rows 0 to 30, shift 0 rows 3 to 33 and shift 3 rows 6 to 36.
  const arma::uword from = static_cast<arma::uword>(shift + maxShift_);
  std::vector<Template> templates(average_.n_cols);
  for (arma::uword c = 0; c < average_.n_cols; ++c) {
    Template& t = templates[c];
    t.average = average_.col(c).subvec(from, from + length_ - 1);
    t.sigma = sigma_.col(c).subvec(from, from + length_ - 1);
    // v is the distance between the average and the resting level; its sign does not matter
    // because it is squared next. A gyroscope average of 2 with sigma 0.5 throughout gives scale
    // 16, so a window that is off by 1 everywhere has raw error 4 and scaled error 0.25.
    const arma::vec v = RestingLevel(c) == 0.0 ? t.average : arma::vec(qumo::kGravity - t.average);
    t.scale = arma::mean(arma::square(v / t.sigma));
  }
  return templates;
}

arma::vec CalculateFastTemplateError(const arma::vec& x, const arma::vec& p, const arma::vec& w) {
  static const std::string kFunctionName =
      "CalculateFastTemplateError(const arma::vec &x,const arma::vec &p,const arma::vec &w)";
  const qumo::ScopedLog log(kFunctionName);
  qumo::AssertCondition(w.n_elem == p.n_elem, kFunctionName, qumo::INVALID_OBJECT);
  qumo::AssertCondition(x.n_elem >= p.n_elem, kFunctionName, qumo::INVALID_OBJECT);
  // An empty template would pass both length checks above and then divide by zero below.
  qumo::AssertCondition(!p.is_empty(), kFunctionName, qumo::INVALID_OBJECT);
  const arma::vec e = qumo::SlidingTemplateError(x, p, w) / static_cast<double>(p.n_elem);
  return e;
}

arma::vec CalculateTemplateError(const arma::mat& magnitudes, const std::vector<Template>& templates) {
  static const std::string kFunctionName =
      "CalculateTemplateError(const arma::mat &magnitudes,const std::vector<Template> &templates)";
  const qumo::ScopedLog log(kFunctionName);
  // The emptiness test comes first because templates[0] is read right after it.
  qumo::AssertCondition(!templates.empty() && templates.size() == magnitudes.n_cols, kFunctionName,
                        qumo::INVALID_OBJECT);
  const arma::uword L = templates[0].average.n_elem;
  for (const Template& t : templates) {
    qumo::AssertCondition(t.average.n_elem == L && t.sigma.n_elem == L, kFunctionName, qumo::INVALID_OBJECT);
  }
  // L must not exceed n_rows before the next line, where the unsigned subtraction would otherwise
  // wrap to a huge size.
  qumo::AssertCondition(L >= 1 && L <= magnitudes.n_rows, kFunctionName, qumo::INVALID_OBJECT);
  arma::vec r(magnitudes.n_rows - L + 1, arma::fill::zeros);
  for (arma::uword c = 0; c < magnitudes.n_cols; ++c) {
    // Entry n of r belongs to the window that starts at row n, not to the step itself: for
    // templates built with iOffsetStart, the matching step lies at n - iOffsetStart.
    r += CalculateFastTemplateError(magnitudes.col(c), templates[c].average, 1.0 / templates[c].sigma) /
         templates[c].scale;
  }
  // A mean rather than a sum keeps the level of a resting signal at 1 whatever the number of
  // channels.
  r /= static_cast<double>(magnitudes.n_cols);
  return r;
}

double CalculateTemplateSymmetryError(const std::vector<Template>& templatesLeft,
                                      const std::vector<Template>& templatesRight) {
  static const std::string kFunctionName =
      "CalculateTemplateSymmetryError(const std::vector<Template> &templatesLeft,const std::vector<Template> "
      "&templatesRight)";
  qumo::AssertCondition(templatesLeft.size() == templatesRight.size(), kFunctionName, qumo::INVALID_OBJECT);
  for (std::size_t i = 0; i < templatesLeft.size(); ++i) {
    const Template& left = templatesLeft[i];
    const Template& right = templatesRight[i];
    qumo::AssertCondition(left.sigma.n_elem == left.average.n_elem, kFunctionName, qumo::INVALID_OBJECT);
    qumo::AssertCondition(right.sigma.n_elem == right.average.n_elem, kFunctionName, qumo::INVALID_OBJECT);
    qumo::AssertCondition(right.average.n_elem == left.average.n_elem, kFunctionName, qumo::INVALID_OBJECT);
  }
  // The pairing table below has four entries, so any other size would index outside it or leave
  // channels uncompared.
  qumo::AssertCondition(templatesLeft.size() == 4, kFunctionName, qumo::INVALID_OBJECT);
  // The left foot's own channels face the right foot's own channels, and the
  // other-foot channels likewise.
  static const int kMirror[4] = {2, 3, 0, 1};
  double total = 0.0;
  for (int i = 0; i < 4; ++i) {
    const Template& right = templatesRight[i];
    // For i = 0 this sets the left accelerometer around right steps against channel 2, the right
    // accelerometer around left steps: in both, the foot that is not stepping.
    const arma::vec d = (templatesLeft[kMirror[i]].average - right.average) / right.sigma;
    total += arma::mean(arma::square(d)) / right.scale;
  }
  return total / 4.0;
}
