/*
 * Checks how step templates are built from the magnitudes around detected steps and how signals
 * and other templates are scored against them. Magnitudes hold one row per sample and four channel
 * columns, and a template set has one entry per column with an average, a spread and a scale.
 * Expected values come from a reference table, from the same statistics written out by hand, or,
 * for the shifted templates, from estimating again at moved steps. Results of the estimation also
 * go straight into the error calculation, so the tests cover the two working together. The last
 * groups pin down which inputs are refused and with which message.
 */
#include "gait/step_templates.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace {

// The window-by-window values written by reference/make_template_errors.py.
arma::vec Reference(const std::string& name) {
  // Being a function-local static, the table is loaded once, on the first call, and shared by the
  // tests that follow. The function returns a copy, so callers that bind the result to a const
  // reference keep their own vector alive.
  static const qumo::testing::ReferenceMatrices kTable("gait/reference/template_errors.txt");
  return kTable[name];
}

// One absolute tolerance for the whole vector, taken from its largest magnitude: a peak of 2000
// allows 2e-6 everywhere. Entries close to zero are thus not held to a precision that rounding at
// the scale of the peak cannot give.
double RelativeTolerance(const arma::vec& expected) { return 1e-9 * arma::abs(expected).max(); }

TEST(CalculateFastTemplateError, MatchesTheWindowByWindowSums) {
  // A long signal, a one-sample template, a signal exactly as long as its
  // template (a single window, which the filters cannot compute).
  for (const std::string name : {"long", "single", "exact"}) {
    SCOPED_TRACE(name);
    const arma::vec& expected = Reference(name + "_e");
    const arma::vec e =
        CalculateFastTemplateError(Reference(name + "_x"), Reference(name + "_p"), Reference(name + "_w"));
    // There is one error per position where the template fits entirely: n samples and a template
    // of m give n - m + 1, so "exact" gives 1 and "single" gives n. The subtraction is unsigned,
    // so the signal must not be shorter than the template.
    ASSERT_EQ(e.n_elem, Reference(name + "_x").n_elem - Reference(name + "_p").n_elem + 1);
    qumo::testing::ExpectNear(e, expected, RelativeTolerance(expected));
  }
}

TEST(CalculateTemplateError, MatchesTheWindowByWindowSumsOverFourChannels) {
  arma::mat magnitudes(Reference("matrix_col0").n_elem, 4);
  std::vector<Template> templates(4);
  for (int c = 0; c < 4; ++c) {
    const std::string k = std::to_string(c);
    magnitudes.col(c) = Reference("matrix_col" + k);
    templates[c].average = Reference("matrix_average" + k);
    templates[c].sigma = Reference("matrix_sigma" + k);
    // The table holds vectors only, so the scalar scale is element 0 of one.
    templates[c].scale = Reference("matrix_scale" + k)(0);
  }
  const arma::vec& expected = Reference("matrix_r");
  qumo::testing::ExpectNear(CalculateTemplateError(magnitudes, templates), expected, RelativeTolerance(expected));
}

TEST(CalculateFastTemplateError, IsZeroWhereTheSignalHoldsTheTemplate) {
  arma::vec x = arma::linspace(0.0, 3.0, 200) + arma::sin(arma::linspace(0.0, 40.0, 200));
  const arma::vec p = {1.0, -2.0, 5.5, 3.25, 0.5, 7.0};
  // The bounds are inclusive: samples 123 to 128 are the six values of p. Errors are indexed by
  // the first sample of their window, so the match must appear at 123.
  x.subvec(123, 128) = p;
  const arma::vec w = {0.5, 1.0, 2.0, 3.0, 1.5, 0.25};
  const arma::vec e = CalculateFastTemplateError(x, p, w);
  qumo::testing::ExpectNear(e(123), 0.0, 1e-9);
  // The windows one sample off must score clearly above zero, which catches a result shifted by
  // one position.
  EXPECT_GT(e(122), 0.1);
  EXPECT_GT(e(124), 0.1);
}

// Magnitudes whose value at row r, column c is known in closed form.
arma::mat Ramp(arma::uword rows) {
  arma::mat m(rows, 4);
  for (arma::uword r = 0; r < rows; ++r) {
    m(r, 0) = 9.8066 + std::sin(0.3 * r);
    m(r, 1) = 0.1 * r;
    // Evaluated from left to right in double, this is 9 + 0.001 r^2, or 11.5 at r = 50. The four
    // columns follow different curves, so a mix-up of channels changes the result.
    m(r, 2) = 9.0 + 0.01 * r * r / 10.0;
    m(r, 3) = std::cos(0.2 * r);
  }
  return m;
}

TEST(EstimateTemplates, TwoStepsGiveTheirMeanAndHalfTheirDifferenceTimesRootTwo) {
  const arma::mat m = Ramp(100);
  std::vector<int> steps = {20, 57};
  // EstimateTemplates takes the steps by non-const reference; the copy shows that it leaves them
  // as they were.
  const std::vector<int> before = steps;
  const std::vector<Template> t = EstimateTemplates(steps, -3, 4, m);
  EXPECT_EQ(steps, before);
  ASSERT_EQ(t.size(), 4u);
  for (arma::uword c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // Both offsets are inclusive: step 20 with -3 and 4 covers rows 17 to 24, eight samples, and
    // step 57 covers 54 to 61.
    const arma::vec x0 = m.col(c).rows(17, 24);
    const arma::vec x1 = m.col(c).rows(54, 61);
    const arma::vec average = (x0 + x1) / 2.0;
    // The sample deviation of two values: each lies d/2 from the mean, the squares add up to d^2/2
    // and the divisor is 2 - 1. Values 1 and 3 give 2 / sqrt(2) = 1.414.
    const arma::vec sigma = arma::abs(x0 - x1) / std::sqrt(2.0);
    qumo::testing::ExpectNear(t[c].average, average, 1e-12);
    qumo::testing::ExpectNear(t[c].sigma, sigma, 1e-12);
    // Accelerometer channels (0, 2) rest at gravity, gyroscope channels at 0.
    const double rest = (c == 0 || c == 2) ? 9.8066 : 0.0;
    qumo::testing::ExpectNear(t[c].scale, arma::mean(arma::square((rest - average) / sigma)), 1e-9);
  }
}

TEST(EstimateTemplates, SpreadOfThreeStepsUsesTheSampleDivisor) {
  const arma::mat m = Ramp(100);
  std::vector<int> steps = {10, 40, 77};
  const std::vector<Template> t = EstimateTemplates(steps, -2, 2, m);
  for (arma::uword k = 0; k < 5; ++k) {
    // The windows start at 10 - 2, 40 - 2 and 77 - 2, so k runs over the five samples of each.
    const arma::vec x = {m(8 + k, 3), m(38 + k, 3), m(75 + k, 3)};
    const double mean = (x(0) + x(1) + x(2)) / 3.0;
    // Three steps divide by 2, not 3: values 1, 2 and 3 have a spread of 1, where a divisor of 3
    // would give 0.816.
    const double sd = std::sqrt(arma::accu(arma::square(x - mean)) / 2.0);
    qumo::testing::ExpectNear(t[3].average(k), mean, 1e-12);
    qumo::testing::ExpectNear(t[3].sigma(k), sd, 1e-12);
  }
}

TEST(EstimateTemplates, IdenticalStepsHaveTheFloorSpreadAndFiniteScale) {
  // A repeating signal: every step sees exactly the same values.
  arma::mat m(120, 4);
  for (arma::uword r = 0; r < 120; ++r) {
    // The period of 30 equals the spacing of the steps below, so their windows are identical and
    // the raw spread is exactly 0.
    const double phase = static_cast<double>(r % 30);
    m.row(r) = arma::rowvec{9.8066 + phase, phase, 9.8066 - phase, 0.5 * phase};
  }
  std::vector<int> steps = {30, 60, 90};
  const std::vector<Template> t = EstimateTemplates(steps, -5, 5, m);
  for (const Template& channel : t) {
    qumo::testing::ExpectNear(channel.sigma, arma::vec(11, arma::fill::value(kTemplateSigmaFloor)), 0.0);
    // The scale divides by the spread, so without the floor it would not be finite here, and the
    // error below would not be either.
    EXPECT_TRUE(std::isfinite(channel.scale));
  }
  const arma::vec te = CalculateTemplateError(m, t);
  EXPECT_TRUE(te.is_finite());
  qumo::testing::ExpectNear(te(25), 0.0, 1e-6);  // the window of the step at sample 30
}

// The lists are read in parallel without a length check, so sigmas and scales need at least as
// many entries as averages.
std::vector<Template> Channels(const std::vector<arma::vec>& averages, const std::vector<arma::vec>& sigmas,
                               const std::vector<double>& scales) {
  std::vector<Template> t(averages.size());
  for (std::size_t i = 0; i < averages.size(); ++i) {
    t[i].average = averages[i];
    t[i].sigma = sigmas[i];
    t[i].scale = scales[i];
  }
  return t;
}

TEST(CalculateTemplateSymmetryError, IsZeroForMirroredTemplates) {
  const std::vector<arma::vec> left = {{9.0, 10.0}, {1.0, 2.0}, {9.5, 9.7}, {0.1, 0.2}};
  // Right channel i carries left channel (2, 3, 0, 1)[i].
  const std::vector<arma::vec> right = {left[2], left[3], left[0], left[1]};
  const std::vector<arma::vec> sigmas(4, arma::vec{0.5, 0.25});
  // The scales differ between the sides on purpose: with zero differences they must not matter.
  const auto l = Channels(left, sigmas, {1.0, 2.0, 3.0, 4.0});
  const auto r = Channels(right, sigmas, {5.0, 6.0, 7.0, 8.0});
  qumo::testing::ExpectNear(CalculateTemplateSymmetryError(l, r), 0.0, 0.0);
}

TEST(CalculateTemplateSymmetryError, UsesTheRightSpreadsAndScalesOnly) {
  // One offset per channel: the error is the mean over channels of
  // ((left[mirror(i)] - right[i]) / sigmaRight[i])^2 / scaleRight[i].
  const auto l = Channels({{1.0}, {2.0}, {3.0}, {4.0}}, {{1.0}, {1.0}, {1.0}, {1.0}}, {1.0, 1.0, 1.0, 1.0});
  const auto r = Channels({{0.0}, {0.0}, {0.0}, {0.0}}, {{0.5}, {1.0}, {2.0}, {4.0}}, {1.0, 2.0, 4.0, 8.0});
  // Worked through, the terms are 36, 8, 0.0625 and 0.03125, and their mean is 11.0234375.
  const double expected = ((3.0 / 0.5) * (3.0 / 0.5) / 1.0 + (4.0 / 1.0) * (4.0 / 1.0) / 2.0 +
                           (1.0 / 2.0) * (1.0 / 2.0) / 4.0 + (2.0 / 4.0) * (2.0 / 4.0) / 8.0) /
                          4.0;
  qumo::testing::ExpectNear(CalculateTemplateSymmetryError(l, r), expected, 1e-12);
  // Swapped, the left set's spreads and scales (all 1) count instead.
  qumo::testing::ExpectNear(CalculateTemplateSymmetryError(r, l), (9.0 + 16.0 + 1.0 + 4.0) / 4.0, 1e-12);
}

// One call that must be refused, with the message it has to produce. The call is stored rather
// than made, so that it throws only inside ThrownMessage.
struct RefusalCase {
  const char* name;
  std::function<void()> call;
  qumo::MessageCode code;
  const char* origination;
};

TEST(StepTemplates, RefusesInconsistentArguments) {
  // These texts are compared character for character with the message's origination, so a changed
  // signature or spacing must be carried over here.
  const char* kEstimate =
      "EstimateTemplates(std::vector<int> &iSteps,const int iOffsetStart,const int iOffsetEnd,const arma::mat "
      "&magnitudes)";
  const char* kFast = "CalculateFastTemplateError(const arma::vec &x,const arma::vec &p,const arma::vec &w)";
  const char* kSymmetry =
      "CalculateTemplateSymmetryError(const std::vector<Template> &templatesLeft,const std::vector<Template> "
      "&templatesRight)";
  const char* kError = "CalculateTemplateError(const arma::mat &magnitudes,const std::vector<Template> &templates)";
  const arma::mat m = Ramp(50);
  // A consistent set from which the faulty ones are derived, each with a single defect.
  const auto four = Channels({{1.0}, {2.0}, {3.0}, {4.0}}, {{1.0}, {1.0}, {1.0}, {1.0}}, {1.0, 1.0, 1.0, 1.0});
  auto three = four;
  three.pop_back();
  auto unevenSigma = four;
  unevenSigma[2].sigma = arma::vec{1.0, 1.0};
  auto longer = four;
  // Channel 1 stays consistent in itself, with average and sigma both of length 2; only the
  // comparison with other channels or the other side can reveal it.
  longer[1].average = arma::vec{1.0, 2.0};
  longer[1].sigma = arma::vec{1.0, 2.0};
  const std::vector<RefusalCase> cases = {
      {"one step",
       [&] {
         std::vector<int> s = {10};
         EstimateTemplates(s, -2, 2, m);
       },
       qumo::INSUFFICIENT_STEPS_DETECTED, kEstimate},
      {"no step",
       [&] {
         std::vector<int> s;
         EstimateTemplates(s, -2, 2, m);
       },
       qumo::INSUFFICIENT_STEPS_DETECTED, kEstimate},
      {"weights shorter than template", [] { CalculateFastTemplateError(arma::vec(10), arma::vec(3), arma::vec(2)); },
       qumo::INVALID_OBJECT, kFast},
      {"signal shorter than template", [] { CalculateFastTemplateError(arma::vec(2), arma::vec(3), arma::vec(3)); },
       qumo::INVALID_OBJECT, kFast},
      {"three channels", [&] { CalculateTemplateSymmetryError(three, three); }, qumo::INVALID_OBJECT, kSymmetry},
      {"different counts", [&] { CalculateTemplateSymmetryError(four, three); }, qumo::INVALID_OBJECT, kSymmetry},
      {"sigma and average differ", [&] { CalculateTemplateSymmetryError(four, unevenSigma); }, qumo::INVALID_OBJECT,
       kSymmetry},
      {"left and right lengths differ", [&] { CalculateTemplateSymmetryError(four, longer); }, qumo::INVALID_OBJECT,
       kSymmetry},
      {"fewer templates than columns", [&] { CalculateTemplateError(m, three); }, qumo::INVALID_OBJECT, kError},
      {"templates of unequal length", [&] { CalculateTemplateError(m, longer); }, qumo::INVALID_OBJECT, kError},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const qumo::Message message = qumo::testing::ThrownMessage(c.call);
    EXPECT_EQ(message.code, c.code);
    // The assertion text is the same for all cases, so the origination is what tells which
    // function refused.
    EXPECT_EQ(message.origination, c.origination);
    EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  }
}

TEST(EstimateTemplates, WindowOutsideTheSignalIsABoundsError) {
  const arma::mat m = Ramp(50);
  // Step 1 reaches back to row -1, and in the next line step 48 reaches row 50 when the last is
  // 49. The other step of each pair fits.
  std::vector<int> early = {1, 20};
  std::vector<int> late = {20, 48};
  EXPECT_THROW(EstimateTemplates(early, -2, 2, m), std::logic_error);
  EXPECT_THROW(EstimateTemplates(late, -2, 2, m), std::logic_error);
}

}  // namespace

// The templates of every shift at once against the templates of the moved
// steps, one shift at a time: equal bit for bit, on noisy magnitudes with
// uneven step spacing.
TEST(ShiftedTemplates, EveryShiftEqualsTheTemplatesOfTheMovedSteps) {
  // A fixed seed gives the same noise on each run.
  arma::arma_rng::set_seed(7);
  const arma::mat m = Ramp(400) + 0.3 * arma::randn<arma::mat>(400, 4);
  const std::vector<int> steps = {40, 83, 131, 170, 222, 259, 301, 347};
  constexpr int kMaxShift = 9;
  // The furthest windows reach rows 40 - 12 - 9 = 19 and 347 + 17 + 9 = 373, inside the 400 rows.
  const ShiftedTemplates shifted(steps, -12, 17, kMaxShift, m);
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    SCOPED_TRACE(shift);
    std::vector<int> moved = steps;
    for (int& s : moved) s += shift;
    const std::vector<Template> expected = EstimateTemplates(moved, -12, 17, m);
    const std::vector<Template> actual = shifted.At(shift);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
      // With zero tolerance, both ways must round identically; summing in another order in one of
      // them could already fail this.
      qumo::testing::ExpectNear(actual[c].average, expected[c].average, 0.0);
      qumo::testing::ExpectNear(actual[c].sigma, expected[c].sigma, 0.0);
      EXPECT_EQ(actual[c].scale, expected[c].scale);
    }
  }
}

// A window that some shift moves outside the signal is a bounds error, as
// it is for the moved steps themselves; a shift beyond the range and a
// negative range are refused.
TEST(ShiftedTemplates, WindowsOutsideAndShiftsBeyondTheRangeAreRefused) {
  const arma::mat m = Ramp(50);
  const std::vector<int> steps = {10, 30};
  // The largest range that fits: the first window then starts at 10 - 2 - 8 = 0. A range of 9
  // would start at -1, and a step at 40 would end at row 50. The constructor itself throws, before
  // a shift is requested.
  EXPECT_NO_THROW(ShiftedTemplates(steps, -2, 2, 8, m));
  EXPECT_THROW(ShiftedTemplates(steps, -2, 2, 9, m), std::logic_error);
  EXPECT_THROW(ShiftedTemplates({10, 40}, -2, 2, 8, m), std::logic_error);
  const ShiftedTemplates shifted(steps, -2, 2, 3, m);
  // Windows moved by 4 would still lie inside the signal, so the refusal comes from the declared
  // range of 3 alone.
  for (const int shift : {-4, 4}) {
    SCOPED_TRACE(shift);
    EXPECT_EQ(qumo::testing::ThrownMessage([&] { shifted.At(shift); }).code, qumo::INVALID_ARGUMENT);
  }
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { ShiftedTemplates(steps, -2, 2, -1, m); }).code, qumo::INVALID_ARGUMENT);
}
