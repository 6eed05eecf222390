// Calculus and signal routines against numpy/scipy (reference/make_calculus.py)
// and small cases worked by hand.
#include "numeric/calculus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "foundation/units.h"
#include "reference_files.h"
#include "support/expect_near.h"
#include "support/log_capture.h"

namespace {

using qumo::testing::CalculusReference;
using qumo::testing::ExpectNear;

using qumo::kPi;
using qumo::testing::kNaN;

TEST(Calculus, IntegralsAndDerivativesMatchNumpy) {
  const arma::vec x = CalculusReference()["signal"];
  // A single number stored as an array in the reference, hence the (0).
  EXPECT_NEAR(qumo::Trapz(x), CalculusReference()["trapz"](0), 1e-11);
  ExpectNear(qumo::CumTrapz(x), CalculusReference()["cumtrapz"], 1e-11);
  ExpectNear(qumo::Difference(x), CalculusReference()["difference"], 1e-14);
  // numpy.gradient with unit spacing: one-sided at both ends, central inside.
  ExpectNear(qumo::CentralDifference(x), CalculusReference()["gradient"], 1e-14);
}

TEST(Calculus, SmallIntegralsAndDerivatives) {
  // Unit spacing: (1 + 3) / 2 + (3 + 5) / 2 = 6. The running integral on the next line gives 2 and
  // 6, without a leading zero, so it is one element shorter than its input.
  EXPECT_EQ(qumo::Trapz(arma::vec{1.0, 3.0, 5.0}), 6.0);
  ExpectNear(qumo::CumTrapz(arma::vec{1.0, 3.0, 5.0}), arma::vec{2.0, 6.0}, 0.0);
  // The ends are one-sided, 1 - 0 = 1 and 9 - 4 = 5; the inner ones are halved, (4 - 0) / 2 = 2
  // and (9 - 1) / 2 = 4.
  ExpectNear(qumo::CentralDifference(arma::vec{0.0, 1.0, 4.0, 9.0}), arma::vec{1.0, 2.0, 4.0, 5.0}, 0.0);
  ExpectNear(qumo::CentralDifference(arma::vec{0.0, 1.0, 4.0}), arma::vec{1.0, 2.0, 3.0}, 0.0);
  ExpectNear(qumo::Difference(arma::vec{1.0, 4.0, 2.0}), arma::vec{3.0, -2.0}, 0.0);
  // A missing sample is not skipped but makes the whole integral NaN.
  EXPECT_TRUE(std::isnan(qumo::Trapz(arma::vec{1.0, kNaN, 5.0})));
}

TEST(Calculus, IndexDifferenceWrapsOnDecrease) {
  // Indices are unsigned, so 3 - 5 wraps around instead of giving -2. Code that takes differences
  // of indices has to make sure they increase.
  const arma::uvec d = qumo::Difference(arma::uvec{5, 3, 10});
  ASSERT_EQ(d.n_rows, 2u);
  EXPECT_EQ(d(0), std::numeric_limits<arma::uword>::max() - 1);  // 2^64 - 2
  EXPECT_EQ(d(1), 7u);
}

TEST(Calculus, TooShortInputsRaiseBoundsErrors) {
  const std::function<void(const arma::vec&)> calls[] = {
      [](const arma::vec& x) { qumo::Trapz(x); },
      [](const arma::vec& x) { qumo::CumTrapz(x); },
      [](const arma::vec& x) { qumo::Difference(x); },
      [](const arma::vec& x) { qumo::Difference(arma::conv_to<arma::uvec>::from(x)); },
      [](const arma::vec& x) { qumo::IntegrateFB(x, 1.0, arma::vec()); },
      [](const arma::vec& x) { qumo::Unwrap(x, kPi); },
  };
  for (const auto& call : calls) {
    EXPECT_THROW(call(arma::vec{1.0}), std::logic_error);
    EXPECT_THROW(call(arma::vec()), std::logic_error);
  }
  // Needs one sample more than the others, because an inner point has a neighbour on each side;
  // two samples must already fail.
  EXPECT_THROW(qumo::CentralDifference(arma::vec{1.0, 2.0}), std::logic_error);
  EXPECT_THROW(qumo::CentralDifference(arma::vec()), std::logic_error);
}

// Callers tell a too short signal by the row-range error, whatever the
// function and however short the signal.
TEST(Calculus, TooShortInputsFailOnTheRowRange) {
  const struct {
    std::function<void(const arma::vec&)> call;
    arma::uword minimumLength;
  } cases[] = {
      {[](const arma::vec& x) { qumo::Trapz(x); }, 2},
      {[](const arma::vec& x) { qumo::CumTrapz(x); }, 2},
      {[](const arma::vec& x) { qumo::Difference(x); }, 2},
      {[](const arma::vec& x) { qumo::Difference(arma::conv_to<arma::uvec>::from(x)); }, 2},
      {[](const arma::vec& x) { qumo::IntegrateFB(x, 1.0, arma::vec()); }, 2},
      {[](const arma::vec& x) { qumo::Unwrap(x, kPi); }, 2},
      {[](const arma::vec& x) { qumo::CentralDifference(x); }, 3},
  };
  for (const auto& c : cases) {
    // Covers each length below the minimum, including the empty signal.
    for (arma::uword n = 0; n < c.minimumLength; ++n) {
      try {
        c.call(arma::linspace(1.0, static_cast<double>(n), n));
        ADD_FAILURE() << "no error for " << n << " samples";
      } catch (const std::logic_error& e) {
        // Compares the complete text of the Armadillo error. A length check with its own message,
        // or another range access coming first, would break callers that rely on it.
        EXPECT_STREQ(e.what(), "Col::rows(): indices out of bounds or incorrectly used") << n << " samples";
      }
    }
  }
}

// Empty weights stand for a linear fall from 1 to 0, and the result is w * F + (1 - w) * B. The
// middle sample gives 0.5 * 1 + 0.5 * -1 = 0, the first is purely forward and the last purely
// backward.
TEST(IntegrateFB, DefaultWeightsBlendForwardAndBackward) {
  // F = (0.5, 1, 2), B = (-2, -1, -0.5), weights (1, 0.5, 0).
  ExpectNear(qumo::IntegrateFB(arma::vec{1.0, 1.0, 1.0}, 1.0, arma::vec()), arma::vec{0.5, 0.0, -0.5}, 1e-15);
}

TEST(IntegrateFB, GivenWeightsSelectTheForwardOrBackwardIntegral) {
  const arma::vec x = CalculusReference()["signal"];
  const arma::uword n = x.n_rows;
  const double rate = 50.0;
  arma::vec forward(n);
  // The first sample counts as half a sample step. The later ones are the running integral alone
  // and do not include this half step.
  forward(0) = 0.5 * x(0) / rate;
  forward.rows(1, n - 1) = arma::vec(CalculusReference()["cumtrapz"]) / rate;
  ExpectNear(qumo::IntegrateFB(x, rate, arma::vec(n, arma::fill::ones)), forward, 1e-12);

  // Minus the integral from each sample to the end.
  const arma::vec total = arma::vec(n).fill(CalculusReference()["trapz"](0));
  arma::vec backward(n);
  // The running integral is one element shorter than the signal, so it lines up with samples 1 to
  // n - 1.
  backward.rows(1, n - 1) = -(total.rows(1, n - 1) - arma::vec(CalculusReference()["cumtrapz"])) / rate;
  backward(0) = -total(0) / rate;
  // Has to come after the assignment of rows 1 to n - 1, which leaves about 0 in the last element;
  // the half step replaces it, mirroring the first sample of the forward integral.
  backward(n - 1) = -0.5 * x(n - 1) / rate;
  ExpectNear(qumo::IntegrateFB(x, rate, arma::vec(n, arma::fill::zeros)), backward, 1e-12);

  // Weights that are given must match the signal's length; one too few is an error and is not
  // padded.
  EXPECT_THROW(qumo::IntegrateFB(x, rate, arma::vec(n - 1, arma::fill::ones)), std::logic_error);
}

// Computed as x - m * floor(x / m): -1 mod 3 is -1 + 3 = 2, and 5 mod -3 is 5 - 6 = -1. This
// differs from std::fmod, which takes the sign of x.
TEST(Mod, FlooredRemainderTakesTheSignOfTheDivisor) {
  const struct {
    double x, m, expected;
  } cases[] = {{-1.0, 3.0, 2.0}, {5.0, -3.0, -1.0}, {7.5, 2.0, 1.5}, {6.0, 3.0, 0.0}, {-7.5, -2.0, -1.5}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(qumo::Mod(arma::vec{c.x}, c.m)(0), c.expected) << c.x << " mod " << c.m;
  }
  // A zero divisor gives NaN for each element, zero included, and keeps the length; it neither
  // throws nor returns x.
  const arma::vec byZero = qumo::Mod(arma::vec{1.0, 0.0, -2.0}, 0.0);
  ASSERT_EQ(byZero.n_rows, 3u);
  for (const double v : byZero) {
    EXPECT_TRUE(std::isnan(v));
  }
  EXPECT_TRUE(qumo::Mod(arma::vec(), 2.0).is_empty());
}

TEST(Unwrap, MatchesNumpy) {
  ExpectNear(qumo::Unwrap(CalculusReference()["wrapped"], kPi), CalculusReference()["unwrapped"], 1e-12);
}

TEST(Unwrap, StepsBelowTheCutoffStayAndExactHalfTurnsKeepTheirSign) {
  // The step from 3 to -3 is -6, beyond the cutoff, so a full turn is added. Corrections add up
  // along the signal: in 0, 4, 8 the second value loses one turn and the third two. With a cutoff
  // of 5 the same steps of 4 are left alone, and a step of exactly the cutoff is not corrected in
  // either direction.
  const struct {
    arma::vec phase;
    double cutoff;
    arma::vec expected;
  } cases[] = {
      {{0.0, 3.0, -3.0}, kPi, {0.0, 3.0, -3.0 + 2.0 * kPi}},
      {{0.0, 3.0, 6.0}, kPi, {0.0, 3.0, 6.0}},
      {{0.0, kPi}, kPi, {0.0, kPi}},
      {{0.0, -kPi}, kPi, {0.0, -kPi}},
      {{0.0, 4.5}, kPi, {0.0, 4.5 - 2.0 * kPi}},
      {{0.0, 4.0, 8.0}, kPi, {0.0, 4.0 - 2.0 * kPi, 8.0 - 4.0 * kPi}},
      {{0.0, 4.0, 8.0}, 5.0, {0.0, 4.0, 8.0}},
      {{1.0, 1.0}, kPi, {1.0, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.phase.t());
    ExpectNear(qumo::Unwrap(c.phase, c.cutoff), c.expected, 1e-14);
  }
}

TEST(Sinc, MatchesNumpyAndIsExactlyOneAtZero) {
  ExpectNear(qumo::Sinc(CalculusReference()["sinc_x"]), CalculusReference()["sinc"], 1e-15);
  const arma::vec s = qumo::Sinc(arma::vec{0.0, 0.5, 1.0, -0.0});
  // Zero would give 0 / 0 and needs its own branch, which has to take negative zero as well.
  EXPECT_EQ(s(0), 1.0);
  EXPECT_DOUBLE_EQ(s(1), 2.0 / kPi);
  EXPECT_EQ(s(2), std::sin(kPi) / kPi);  // sin(pi) in double precision, not 0
  EXPECT_GT(s(2), 0.0);
  EXPECT_EQ(s(3), 1.0);
  EXPECT_TRUE(qumo::Sinc(arma::vec()).is_empty());
  EXPECT_TRUE(std::isnan(qumo::Sinc(arma::vec{kNaN})(0)));
}

TEST(KernelSmooth, WindowsOfRegularData) {
  const arma::vec x{0.0, 1.0, 2.0, 3.0};
  const arma::vec y{0.0, 10.0, 20.0, 30.0};
  // With width 2 the window reaches one unit to each side: at 1.5 it holds the points 1 and 2 at
  // equal distance, hence 15. Around 10 there is no data, which gives NaN.
  const arma::vec smoothed = qumo::KernelSmooth(x, y, arma::vec{1.5, 2.5, 3.5, 10.0}, 2.0);
  ASSERT_EQ(smoothed.n_rows, 4u);
  EXPECT_DOUBLE_EQ(smoothed(0), 15.0);
  EXPECT_DOUBLE_EQ(smoothed(1), 25.0);
  EXPECT_DOUBLE_EQ(smoothed(2), 30.0);  // only the last point, a quarter width away
  EXPECT_TRUE(std::isnan(smoothed(3)));
}

TEST(KernelSmooth, ResultsFollowTheOrderOfTheEvaluationPoints) {
  const arma::vec x{3.0, 0.0, 2.0, 1.0};  // unsorted data are sorted with their values
  const arma::vec y{30.0, 0.0, 20.0, 10.0};
  // The evaluation points are given in descending order; each result has to return to its own
  // point's place even though the points are sorted inside.
  ExpectNear(qumo::KernelSmooth(x, y, arma::vec{2.5, 1.5}, 2.0), arma::vec{25.0, 15.0}, 1e-12);
}

TEST(KernelSmooth, UnequalWeightsInsideTheWindow) {
  // At 1.2 with width 2 the window [0.2, 2.2) holds the points 1 and 2:
  // t = -0.1 and 0.4, weights (1 - t^2)^2.
  const double w1 = std::pow(1.0 - 0.01, 2.0);
  const double w2 = std::pow(1.0 - 0.16, 2.0);
  const arma::vec smoothed =
      qumo::KernelSmooth(arma::vec{0.0, 1.0, 2.0, 3.0}, arma::vec{0.0, 10.0, 20.0, 30.0}, arma::vec{1.2}, 2.0);
  // The nearer point counts more: (9.801 + 14.112) / 1.6857 is about 14.19, below the plain mean
  // of 15.
  EXPECT_NEAR(smoothed(0), (10.0 * w1 + 20.0 * w2) / (w1 + w2), 1e-12);
}

TEST(KernelSmooth, GapsAndInvalidData) {
  const arma::vec x{0.0, 1.0, 5.0, 6.0};
  const arma::vec y{0.0, 10.0, 50.0, 60.0};
  // In the gap the window holds only the first point after it: counted when
  // closer than one width, NaN otherwise.
  const arma::vec inGap = qumo::KernelSmooth(x, y, arma::vec{3.0, 4.2, -0.5, -3.0}, 2.0);
  // The next point after 3.0 is 5, exactly one width away, and that no longer counts. From 4.2 it
  // is 0.8 away and gives its own value 50. Likewise 0 is reached from -0.5 but not from -3.
  EXPECT_TRUE(std::isnan(inGap(0)));
  EXPECT_DOUBLE_EQ(inGap(1), 50.0);
  EXPECT_DOUBLE_EQ(inGap(2), 0.0);
  EXPECT_TRUE(std::isnan(inGap(3)));

  // Data of unequal length do not throw: the result has one NaN for each evaluation point. Empty
  // data are treated the same way.
  const arma::vec mismatched = qumo::KernelSmooth(x, arma::vec{1.0, 2.0, 3.0}, arma::vec{0.0, 1.0}, 2.0);
  ASSERT_EQ(mismatched.n_rows, 2u);
  EXPECT_TRUE(std::isnan(mismatched(0)) && std::isnan(mismatched(1)));
  EXPECT_TRUE(std::isnan(qumo::KernelSmooth(arma::vec(), arma::vec(), arma::vec{0.0}, 2.0)(0)));

  EXPECT_THROW(qumo::KernelSmooth(arma::vec{0.0, kNaN}, arma::vec{1.0, 2.0}, arma::vec{0.0}, 2.0), std::logic_error);
  EXPECT_THROW(qumo::KernelSmooth(x, y, arma::vec{kNaN}, 2.0), std::logic_error);

  // A NaN value spoils the windows that contain it and no others: the one around 0.5 holds the
  // point 1, the one around 5.5 holds 5 and 6 and averages them to 55.
  const arma::vec withNaN = qumo::KernelSmooth(x, arma::vec{0.0, kNaN, 50.0, 60.0}, arma::vec{0.5, 5.5}, 2.0);
  EXPECT_TRUE(std::isnan(withNaN(0)));
  EXPECT_DOUBLE_EQ(withNaN(1), 55.0);
}

TEST(KernelSmooth, NaNPositionsFailInTheSort) {
  const arma::vec x{0.0, 1.0, 2.0};
  const arma::vec y{1.0, 2.0, 3.0};
  // The first case has the NaN among the data positions, the second among the evaluation points,
  // as both are sorted.
  const struct { arma::vec xValues, xEvaluate; } cases[] = {{{0.0, kNaN, 2.0}, {0.5}}, {x, {0.5, kNaN}}};
  for (const auto& c : cases) {
    try {
      qumo::KernelSmooth(c.xValues, y, c.xEvaluate, 1.0);
      ADD_FAILURE() << "no error for " << c.xValues.t() << c.xEvaluate.t();
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "sort_index(): detected NaN");
    }
  }
}

TEST(KernelSmooth, TraceLines) {
  {
    // The inner block ends this capture before the second one starts, so the lines of the two
    // calls are counted separately.
    const qumo::testing::LogCapture log(1);
    qumo::KernelSmooth(arma::vec{0.0, 1.0}, arma::vec{1.0, 2.0}, arma::vec{0.5}, 1.0);
    EXPECT_EQ(log.Count("Entering KernelSmooth"), 1) << log.Text();
    EXPECT_EQ(log.Count("Leaving  KernelSmooth"), 1) << log.Text();
  }
  const qumo::testing::LogCapture log(1);
  qumo::KernelSmooth(arma::vec{0.0, 1.0}, arma::vec{1.0}, arma::vec{0.5}, 1.0);
  EXPECT_EQ(log.Count("Entering KernelSmooth"), 1) << log.Text();
  EXPECT_EQ(log.Count("Called with empty data vectors. Returning."), 1) << log.Text();
  // The early return for unusable data writes its own line and no leaving line, so entering and
  // leaving lines do not pair up in the log.
  EXPECT_EQ(log.Count("Leaving"), 0) << log.Text();
}

TEST(Detrend, MatchesScipyUpToSinglePrecisionPositions) {
  // The line is fitted over positions rounded to single precision, so it
  // agrees with scipy's exact fit to about 1e-7 of the signal's range.
  arma::vec x = CalculusReference()["signal"];
  // Kept to show that Detrend leaves its argument as it was.
  const arma::vec copy = x;
  ExpectNear(qumo::Detrend(x), CalculusReference()["detrend"], 1e-5);
  EXPECT_TRUE(arma::approx_equal(x, copy, "absdiff", 0.0));
}

TEST(Detrend, SmallCases) {
  arma::vec step{0.0, 0.0, 0.0, 4.0};
  // The fitted line has slope 1.2 and starts at -0.8, so it runs -0.8, 0.4, 1.6, 2.8; subtracting
  // it from the step leaves the expected values.
  ExpectNear(qumo::Detrend(step), arma::vec{0.8, -0.4, -1.6, 1.2}, 1e-6);
  arma::vec line = arma::regspace(0.0, 9.0) * 0.7 - 3.0;
  ExpectNear(qumo::Detrend(line), arma::vec(10, arma::fill::zeros), 1e-6);
  ExpectNear(qumo::FitLine(line), line, 1e-6);
  // A line passes exactly through two points, and a single value is its own fit, so both leave
  // zero and neither length is an error.
  arma::vec two{3.0, -1.0};
  ExpectNear(qumo::Detrend(two), arma::vec(2, arma::fill::zeros), 1e-12);
  arma::vec one{5.0};
  ExpectNear(qumo::Detrend(one), arma::vec(1, arma::fill::zeros), 1e-12);
}

}  // namespace
