/*
 * Checks the sway measures against values derived by hand, against stored reference values, and on
 * input they must refuse. RMS, range, path length, velocity and jerk hand back three values
 * through reference arguments, the combined one first, then column 0, then column 1; tests reuse
 * the same variables, so expectations must directly follow the call they belong to. Two builders
 * supply the hand-checked cases: a sine in column 0 alone, and four points of chosen covariance.
 */
#include "balance/sway_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace {

// Hz. A power of two keeps the sample times exact in binary, and a 1 Hz tone has its peaks exactly
// on samples 32 and 96 of each period.
constexpr double kMeasuresRate = 128.0;

// a sin(2 pi f t) in column 0 and zeros in column 1, n samples at 128 Hz.
arma::mat SineMedialLateral(double a, double f, arma::uword n) {
  // Column 1 stays exactly zero, which lets a test demand 0 with no tolerance.
  arma::mat m(n, 2, arma::fill::zeros);
  // n must be at least 1, since n - 1 is unsigned and would wrap. n samples span (n - 1) / 128 s,
  // so 3841 of them reach 30 s.
  const arma::vec t = arma::regspace<arma::vec>(0, n - 1) / kMeasuresRate;
  m.col(0) = a * arma::sin(2.0 * qumo::kPi * f * t);
  return m;
}

// Four points whose sample covariance is diag(varianceMajor, varianceMinor),
// rotated so that the major axis lies at `angle` (rad) from column 0 toward
// column 1.
arma::mat RotatedCross(double varianceMajor, double varianceMinor, double angle) {
  // Cancels the 4 / 3, which is four squares of 1 over n - 1 = 3. For a variance of 4 the
  // coordinates become +-1.732, whose squares sum to 12, and 12 / 3 = 4.
  const double s = std::sqrt(0.75);  // four points of +-1: variance 4 / 3
  // Both columns have mean zero and their products 1, -1, -1, 1 sum to zero, so the covariance is
  // diagonal before the rotation.
  arma::mat p = {{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}};
  p.col(0) *= s * std::sqrt(varianceMajor);
  p.col(1) *= s * std::sqrt(varianceMinor);
  const arma::mat rotation = {{std::cos(angle), -std::sin(angle)}, {std::sin(angle), std::cos(angle)}};
  // Points are rows, hence the transposed rotation on the right: (1, 0) goes to (cos, sin), from
  // column 0 toward column 1.
  return p * rotation.t();
}

TEST(SwayMeasures, SinusoidOverWholePeriodsHasItsClosedForms) {
  const double a = 0.7;
  const double f = 1.0;
  const arma::mat x = SineMedialLateral(a, f, 3841);  // 30 whole periods, both ends included
  const double dt = 1.0 / kMeasuresRate;
  double all = 0.0, ml = 0.0, ap = 0.0;
  // The last row is left out because it repeats the phase of the first. Over 3840 rows the mean of
  // sin^2 is exactly 1/2; one more zero would lower the result far beyond 1e-12.
  qumo::sway::RMS(x.rows(0, 3839), all, ml, ap);
  qumo::testing::ExpectNear(ml, a / std::sqrt(2.0), 1e-12);
  qumo::testing::ExpectNear(ap, 0.0, 0.0);
  qumo::sway::Range(x, all, ml, ap);
  qumo::testing::ExpectNear(ml, 2.0 * a, 1e-12);
  qumo::testing::ExpectNear(all, 2.0 * a, 1e-12);
  qumo::sway::MeanVelocity(x, dt, all, ml, ap);
  // The integral from rest is a / w (1 - cos w t), whose mean is a / w.
  qumo::testing::ExpectNearRelative(ml, a / (2.0 * qumo::kPi * f), 1e-3);
  // Each period travels 4a = 2.8, so 30 periods give 84, and the row at 30 s is needed to close
  // the last one. The expected value scales inversely with the duration: 84 for 30 s, 42 for 60 s.
  qumo::sway::PathLength(x, 30.0, all, ml, ap);
  qumo::testing::ExpectNear(ml, 4.0 * a * 30.0, 1e-9);
  qumo::testing::ExpectNear(all, ml, 1e-9);
  qumo::sway::PathLength(x, 60.0, all, ml, ap);
  qumo::testing::ExpectNear(ml, 2.0 * a * 30.0, 1e-9);
  // Central differences see a cos(w t) sin(w dt) / dt; its square integrates
  // to half its peak over the 30 s.
  qumo::sway::Jerk(x, dt, all, ml, ap);
  // The peak of the central difference, about 4.396 here, slightly under the true derivative's a w
  // = 4.398.
  const double gain = a * std::sin(2.0 * qumo::kPi * f * dt) / dt;
  qumo::testing::ExpectNearRelative(ml, gain * gain * 30.0 / 2.0, 1e-3);
}

TEST(SwayMeasures, CentroidalFrequencySitsOneBinAboveAPureBinTone) {
  // 3840 samples at 128 Hz: bins of 1/30 Hz, band bins 5 (the tie at 0.15 Hz
  // resolved upward) to 105 (3.5 Hz exactly).
  const double df = kMeasuresRate / 3840.0;
  struct Case {
    double bin;
    double centroid;
  };
  // Bins 5 and 105 are the two ends of the band, so these cases also show that both ends count.
  // The expected centroid is one bin up: 6 / 30 = 0.2 Hz for bin 5.
  for (const Case& c : {Case{30.0, 31.0 * df}, Case{5.0, 0.2}, Case{105.0, 106.0 * df}}) {
    arma::mat x = SineMedialLateral(1.0, c.bin * df, 3840);
    x.col(1) = x.col(0);
    double cf = 0.0, cfML = 0.0, cfAP = 0.0, fd = 0.0, fdML = 0.0, fdAP = 0.0;
    qumo::sway::Frequency(x, kMeasuresRate, cf, cfML, cfAP, fd, fdML, fdAP);
    SCOPED_TRACE(c.bin);
    qumo::testing::ExpectNear(cfML, c.centroid, 1e-9);
    qumo::testing::ExpectNear(cfAP, c.centroid, 1e-9);
    qumo::testing::ExpectNear(fdML, 0.0, 1e-6);
  }
  // Bin 4 lies below the band: adding it changes nothing.
  arma::mat inBand = SineMedialLateral(1.0, 10.0 * df, 3840);
  // The added tone has nine times the power of the one in the band. If it were counted, the
  // weighted mean bin would fall from 10 to (10 + 9 * 4) / 10 = 4.6.
  arma::mat mixed = inBand + SineMedialLateral(3.0, 4.0 * df, 3840);
  double a[6];
  double b[6];
  qumo::sway::Frequency(inBand, kMeasuresRate, a[0], a[1], a[2], a[3], a[4], a[5]);
  qumo::sway::Frequency(mixed, kMeasuresRate, b[0], b[1], b[2], b[3], b[4], b[5]);
  qumo::testing::ExpectNear(b[1], a[1], 1e-9);
  qumo::testing::ExpectNear(b[1], 11.0 * df, 1e-9);
}

TEST(SwayMeasures, ConstantInputKeepsItsOffset) {
  const double c = -0.4;
  const arma::uword n = 100;
  arma::mat x(n, 2, arma::fill::zeros);
  x.col(0).fill(c);
  const double dt = 0.01;
  double all = 0.0, ml = 0.0, ap = 0.0;
  qumo::sway::RMS(x, all, ml, ap);
  // The mean is not removed first; otherwise the result would be 0 instead of 0.4.
  qumo::testing::ExpectNear(ml, std::abs(c), 1e-15);
  qumo::testing::ExpectNear(all, std::abs(c), 1e-15);
  qumo::sway::Range(x, all, ml, ap);
  qumo::testing::ExpectNear(ml, 0.0, 0.0);
  qumo::sway::PathLength(x, 1.0, all, ml, ap);
  qumo::testing::ExpectNear(ml, 0.0, 0.0);
  qumo::sway::MeanVelocity(x, dt, all, ml, ap);
  // The integral of a constant grows linearly, so its mean is the value after n / 2 = 50 steps:
  // 0.01 * 0.4 * 50 = 0.2. A mean of 49.5 steps would miss by 0.002.
  qumo::testing::ExpectNear(ml, dt * std::abs(c) * n / 2.0, 1e-12);
}

TEST(SwayMeasures, JerkOfAConstantResultantIsZero) {
  const arma::vec i = arma::regspace<arma::vec>(0, 199);
  // Every row lies on the unit circle, so the resultant stays 1 while both columns keep changing.
  // The combined jerk must therefore come from the resultant, not from the columns' jerks.
  const arma::mat x = arma::join_rows(arma::cos(i), arma::sin(i));
  // Starts at 1 so that the expected zero can only come from the call.
  double all = 1.0, ml = 0.0, ap = 0.0;
  qumo::sway::Jerk(x, 0.01, all, ml, ap);
  qumo::testing::ExpectNear(all, 0.0, 1e-9);
  EXPECT_GT(ml, 1.0);
  EXPECT_GT(ap, 1.0);
}

TEST(SwayMeasures, EllipseAxesAndRotation) {
  struct Case {
    arma::mat input;
    double minor, major, beta;
  };
  // An axis is 2.4477 times the standard deviation along it: variances 1 and 4 give 2.4477 and
  // 4.8954, variances 0.25 and 9 give factors 0.5 and 3. The last case turns by -pi / 4, which is
  // the same axis as 3 pi / 4.
  const Case cases[] = {
      {RotatedCross(4.0, 1.0, qumo::kPi / 2.0), 2.4477, 4.8954, qumo::kPi / 2.0},  // covariance diag(1, 4)
      {RotatedCross(4.0, 1.0, 0.0), 2.4477, 4.8954, 0.0},                          // diag(4, 1)
      {RotatedCross(4.0, 1.0, qumo::kPi / 6.0), 2.4477, 4.8954, 0.5235987755982988},
      {RotatedCross(4.0, 1.0, 2.0 * qumo::kPi / 3.0), 2.4477, 4.8954, 2.0943951023931953},
      {RotatedCross(9.0, 0.25, -qumo::kPi / 4.0), 2.4477 * 0.5, 2.4477 * 3.0, 3.0 * qumo::kPi / 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beta);
    double a = 0.0, b = 0.0, beta = 0.0, area = 0.0;
    qumo::sway::Ellipse(c.input, a, b, beta, area);
    qumo::testing::ExpectNear(a, c.minor, 1e-12);
    qumo::testing::ExpectNear(b, c.major, 1e-12);
    // beta is defined modulo pi: pi and 0 are the same axis.
    qumo::testing::ExpectNear(std::fmod(beta + 1e-9, qumo::kPi) - 1e-9, c.beta, 1e-9);
    qumo::testing::ExpectNear(area, qumo::kPi * c.minor * c.major, 1e-12);
  }
}

TEST(SwayMeasures, EllipseEigenvectorsHaveDeterminantMinusOne) {
  arma::arma_rng::set_seed(11);
  for (int i = 0; i < 200; ++i) {
    const arma::mat a = arma::randn<arma::mat>(2, 2);
    arma::vec values;
    arma::mat vectors;
    qumo::sway::EllipseEigen(a * a.t(), "test", values, vectors);
    // Unit eigenvectors are fixed only up to sign, so the determinant could be +1 or -1; the
    // function must settle on -1 for every matrix.
    EXPECT_NEAR(arma::det(vectors), -1.0, 1e-12);
    EXPECT_LE(values(0), values(1));
  }
}

TEST(SwayMeasures, InclinationAnglesAreMeanFreeDegrees) {
  // The two rows point 90 degrees apart, so removing the mean leaves -45 and 45.
  const arma::mat acc = {{0.0, 0.0, -9.81}, {9.81, 0.0, 0.0}};
  // Wrong in size and content on purpose: the call must resize and overwrite it.
  arma::mat stabilogram(5, 5, arma::fill::ones);
  qumo::sway::InclinationAngles(acc, stabilogram);
  qumo::testing::ExpectNear(stabilogram, arma::mat{{-45.0, 0.0}, {45.0, 0.0}}, 1e-12);
}

TEST(SwayMeasures, PublishedDescriptorsComputedInNumpyAgree) {
  const qumo::testing::ReferenceMatrices reference("balance/reference/sway_measures.txt");
  const arma::mat& x = reference["signal"];
  const double dt = 1.0 / kMeasuresRate;
  arma::vec v(3);
  qumo::sway::RMS(x, v(0), v(1), v(2));
  qumo::testing::ExpectNearRelative(v, arma::vec(reference["rms"]), 1e-9);
  qumo::sway::Range(x, v(0), v(1), v(2));
  qumo::testing::ExpectNearRelative(v, arma::vec(reference["range"]), 1e-9);
  // n samples enclose n - 1 intervals, so the duration is one step less than n * dt.
  qumo::sway::PathLength(x, (x.n_rows - 1) * dt, v(0), v(1), v(2));
  qumo::testing::ExpectNearRelative(v, arma::vec(reference["path_length"]), 1e-9);
  qumo::sway::MeanVelocity(x, dt, v(0), v(1), v(2));
  qumo::testing::ExpectNearRelative(v, arma::vec(reference["mean_velocity"]), 1e-9);
  qumo::sway::Jerk(x, dt, v(0), v(1), v(2));
  qumo::testing::ExpectNearRelative(v, arma::vec(reference["jerk"]), 1e-9);
  arma::vec e(4);
  qumo::sway::Ellipse(x, e(0), e(1), e(2), e(3));
  qumo::testing::ExpectNearRelative(e, arma::vec(reference["ellipse"]), 1e-9);
  arma::vec f(6);
  qumo::sway::Frequency(x, kMeasuresRate, f(0), f(1), f(2), f(3), f(4), f(5));
  qumo::testing::ExpectNearRelative(f, arma::vec(reference["frequency"]), 1e-9);
}

TEST(SwayMeasures, MalformedInputIsAnInvalidArgument) {
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0, f = 0.0;
  arma::mat stabilogram;
  const arma::mat oneColumn(10, 1, arma::fill::ones);
  const arma::mat twoRows(2, 2, arma::fill::randu);
  const arma::mat oneRow(1, 2, arma::fill::randu);
  // Valid for the two-column measures, so that only the duration or the rate is at fault;
  // InclinationAngles must refuse its two columns.
  const arma::mat many(100, 2, arma::fill::randu);
  const std::function<void()> calls[] = {
      [&] { qumo::sway::RMS(oneColumn, a, b, c); },
      [&] { qumo::sway::RMS(arma::mat(0, 2), a, b, c); },
      [&] { qumo::sway::Range(oneColumn, a, b, c); },
      [&] { qumo::sway::MeanVelocity(oneRow, 0.1, a, b, c); },
      [&] { qumo::sway::Jerk(twoRows, 0.1, a, b, c); },
      [&] { qumo::sway::PathLength(oneRow, 1.0, a, b, c); },
      [&] { qumo::sway::PathLength(many, 0.0, a, b, c); },
      [&] { qumo::sway::PathLength(many, -1.0, a, b, c); },
      [&] { qumo::sway::Frequency(twoRows, 128.0, a, b, c, d, e, f); },
      [&] { qumo::sway::Frequency(many, 0.0, a, b, c, d, e, f); },
      [&] { qumo::sway::InclinationAngles(many, stabilogram); },
      [&] { qumo::sway::Ellipse(oneRow, a, b, c, d); },
  };
  int index = 0;
  for (const auto& call : calls) {
    // The calls have no names, so a failure shows the position in the list: 6 is PathLength with a
    // duration of 0.
    SCOPED_TRACE(index++);
    const qumo::Message message = qumo::testing::ThrownMessage(call);
    EXPECT_EQ(message.code, qumo::INVALID_ARGUMENT);
    EXPECT_FALSE(message.specificMessage.empty());
  }
}

}  // namespace
