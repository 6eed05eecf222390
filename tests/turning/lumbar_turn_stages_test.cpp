// The stages of the lumbar turn detector on hand-built signals: the filter
// tables against scipy's responses, the candidate search, the merging, the
// de-biasing and the acceleration measures against their closed forms.
#include "turning/lumbar_turn_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kStageRate = 128.0;
// Taken from the default settings, so the candidate tests follow a changed default. Their levels
// assume that it stays above 0.2 and below 0.5 rad/s.
const double kThreshold = LumbarTurnSettings().turnThreshold;

// |sum b_k z^-k / sum a_k z^-k| at `frequency` Hz, in long double: the
// low-pass's denominator nearly vanishes at low frequencies.
double Gain(const arma::vec& b, const arma::vec& a, double frequency) {
  // Evaluates both polynomials on the unit circle at 128 Hz. With a = {1} the denominator is 1 and
  // the result is the gain of an FIR filter; at 0 Hz it is the sum of b over the sum of a.
  std::complex<long double> numerator = 0.0L;
  std::complex<long double> denominator = 0.0L;
  const long double pi = 3.141592653589793238462643383279502884L;
  // The loop runs to the longer of the two tables, and the bounds checks inside let b and a differ
  // in length, as they do for the band-pass with its 1281 taps against one.
  for (arma::uword k = 0; k < std::max(b.n_elem, a.n_elem); ++k) {
    const std::complex<long double> z =
        std::polar(1.0L, -2.0L * pi * static_cast<long double>(frequency) * static_cast<long double>(k) / 128.0L);
    if (k < b.n_elem) numerator += static_cast<long double>(b(k)) * z;
    if (k < a.n_elem) denominator += static_cast<long double>(a(k)) * z;
  }
  return static_cast<double>(std::abs(numerator / denominator));
}

TEST(LumbarTurnFilters, LowpassTableHasScipysResponseWithItsRoundedDcGain) {
  arma::vec b;
  arma::vec a;
  LumbarTurnLowpass(kStageRate, b, a);
  ASSERT_EQ(b.n_elem, 11u);
  // The numerator must read the same in both directions, bit for bit, which exposes a mistyped
  // coefficient that a tolerance on the gain might let through.
  testing::ExpectNear(b, arma::flipud(b), 0.0);
  testing::ReferenceMatrices reference("turning/reference/filters.txt");
  const arma::vec frequencies = reference["lowpass_frequencies"];
  const arma::vec expected = reference["lowpass_gain"];
  for (arma::uword i = 0; i < frequencies.n_elem; ++i) {
    EXPECT_NEAR(Gain(b, a, frequencies(i)), expected(i), 1e-5) << frequencies(i) << " Hz";
  }
  // One pass of the rounded table keeps 0.993 of a constant, and scipy agrees
  // within its own rounding.
  EXPECT_NEAR(Gain(b, a, 0.0), 0.993, 0.0005);
  EXPECT_NEAR(reference["lowpass_scipy_dc_gain"](0), 0.993, 0.001);
  EXPECT_NEAR(reference["lowpass_scipy_cutoff"](0), 1.9, 0.01);
  // These two lines bracket the cutoff. The limit is taken relative to the table's own gain at 0
  // Hz, 0.993 / sqrt(2) or about 0.702, and not to 1.
  EXPECT_LT(Gain(b, a, 1.9), Gain(b, a, 0.0) / std::sqrt(2.0) + 0.01);
  EXPECT_GT(Gain(b, a, 1.85), Gain(b, a, 0.0) / std::sqrt(2.0));
}

TEST(LumbarTurnFilters, LowpassRefusesAnyRateBut128Hz) {
  arma::vec b;
  arma::vec a;
  // The accepted deviation lies between 0.0009 and 0.002 Hz: 128.002 is refused here, while
  // 128.0009 passes below.
  for (const double rate : {100.0, 127.99, 128.002}) {
    EXPECT_EQ(testing::ThrownMessage([&] { LumbarTurnLowpass(rate, b, a); }).code, INVALID_SAMPLE_RATE) << rate;
  }
  LumbarTurnLowpass(128.0009, b, a);
  EXPECT_EQ(a(0), 1.0);
}

TEST(LumbarTurnFilters, BandpassTableHasItsTellingTapsAndGains) {
  const arma::vec h = GetBandpassResponse();
  // An odd length with mirrored taps has its centre at 640, so the filter delays a signal by a
  // whole 640 samples, 5 s at 128 Hz.
  ASSERT_EQ(h.n_elem, 1281u);
  EXPECT_EQ(h(0), 0.0);
  EXPECT_EQ(h(1280), 0.0);
  EXPECT_EQ(h(640), 0.0500387559832);
  EXPECT_EQ(h(639), 0.0497698008341);
  testing::ExpectNear(h, arma::flipud(h), 0.0);
  // The sum of the taps is the signed gain at 0 Hz, so a constant offset is reduced to about 0.14
  // percent of its size.
  EXPECT_NEAR(arma::accu(h), -0.0014, 0.00005);
  testing::ReferenceMatrices reference("turning/reference/filters.txt");
  const arma::vec frequencies = reference["bandpass_frequencies"];
  const arma::vec expected = reference["bandpass_gain"];
  for (arma::uword i = 0; i < frequencies.n_elem; ++i) {
    EXPECT_NEAR(Gain(h, arma::vec{1.0}, frequencies(i)), expected(i), 1e-9) << frequencies(i) << " Hz";
  }
  // Half gain marks the two band edges, 0.3 and 3.5 Hz. The gain of exactly 1 checked at the end
  // lies at their midpoint, 1.9 Hz.
  EXPECT_NEAR(Gain(h, arma::vec{1.0}, 0.3), 0.5, 0.01);
  EXPECT_NEAR(Gain(h, arma::vec{1.0}, 3.5), 0.5, 0.01);
  // The pass band: 0.99946 (at 2.9 Hz) to 1.00318 (at 0.5 Hz).
  for (double f = 0.5; f <= 3.0; f += 0.05) {
    const double gain = Gain(h, arma::vec{1.0}, f);
    EXPECT_GE(gain, 0.99946) << f;
    EXPECT_LE(gain, 1.0032) << f;
  }
  EXPECT_NEAR(Gain(h, arma::vec{1.0}, 1.9), 1.0, 1e-12);
}

// A smoothed rate of `n` samples at `level` (rad/s) over the given spans
// (first, last inclusive) and zero elsewhere.
arma::vec RateWithSpans(arma::uword n, const std::vector<std::pair<arma::uword, arma::uword>>& spans,
                        const std::vector<double>& levels) {
  arma::vec rate(n, arma::fill::zeros);
  // Both ends of a span are included, so {5, 10} fills six samples. There must be a level for each
  // span, and a later span overwrites an earlier one where they overlap.
  for (std::size_t k = 0; k < spans.size(); ++k) rate.subvec(spans[k].first, spans[k].second).fill(levels[k]);
  return rate;
}

struct CandidateCase {
  std::string name;
  arma::vec rate;
  std::vector<arma::uword> starts;
  // An end is the first sample back at or below the threshold, one past the last sample of the
  // movement: the span {5, 10} ends at 11.
  std::vector<arma::uword> ends;
};

TEST(LumbarTurnCandidates, StartsAboveAndEndsAtOrBelowTheThreshold) {
  // A start needs a sample before it, so a rate that is high from sample 0 starts at 1. An end
  // needs a sample after the movement, so the span 30..49 of 50 samples yields no turn. The
  // magnitude is compared, so negative rates count too.
  const std::vector<CandidateCase> cases = {
      {"a turn from the first sample starts at sample 1", RateWithSpans(50, {{0, 20}}, {1.0}), {1}, {21}},
      {"a turn open at the end is dropped", RateWithSpans(50, {{5, 10}, {30, 49}}, {1.0, -1.0}), {5}, {11}},
      {"exactly the threshold is below it", RateWithSpans(50, {{5, 10}, {20, 30}}, {kThreshold, -2.0}), {20}, {31}},
      {"either sign", RateWithSpans(60, {{5, 10}, {20, 30}}, {-1.0, 0.5}), {5, 20}, {11, 31}},
      {"nothing above", arma::vec(40, arma::fill::value(0.2)), {}, {}},
  };
  for (const CandidateCase& c : cases) {
    const LumbarTurnSpans spans = FindLumbarTurnCandidates(c.rate, kThreshold);
    EXPECT_EQ(spans.starts, c.starts) << c.name;
    EXPECT_EQ(spans.ends, c.ends) << c.name;
  }
}

struct MergeCase {
  std::string name;
  arma::uword gap;  // samples from the first end to the second start
  // Its sign sets the direction of the second turn; the first is at +1.0.
  double secondLevel;
  bool merged;
};

TEST(LumbarTurnCandidates, MergesSameDirectionTurnsLessThanAQuarterSecondApart) {
  // The limit is strict: 31 / 128 is 0.242 s and merges, while 32 / 128 is exactly 0.25 s and does
  // not.
  const std::vector<MergeCase> cases = {
      {"31 samples: merged", 31, 1.0, true},
      {"32 samples, exactly 0.25 s: two turns", 32, 1.0, false},
      {"opposite directions 10 samples apart: two turns", 10, -1.0, false},
  };
  for (const MergeCase& c : cases) {
    // First turn 10..99 (ends at 100), second from 100 + gap for 50 samples.
    const arma::uword second = 100 + c.gap;
    const arma::vec rate = RateWithSpans(400, {{10, 99}, {second, second + 49}}, {1.0, c.secondLevel});
    LumbarTurnSpans spans = FindLumbarTurnCandidates(rate, kThreshold);
    // Two candidates must exist before the merge; otherwise a single turn afterwards would prove
    // nothing about merging.
    ASSERT_EQ(spans.starts.size(), 2u) << c.name;
    MergeLumbarTurnCandidates(spans, rate, kStageRate, 0.25);
    // A merged turn keeps the first start and the second end, so the last end is second + 50
    // whether or not the two were joined.
    const std::vector<arma::uword> starts =
        c.merged ? std::vector<arma::uword>{10} : std::vector<arma::uword>{10, second};
    EXPECT_EQ(spans.starts, starts) << c.name;
    EXPECT_EQ(spans.ends.back(), second + 50) << c.name;
    EXPECT_EQ(spans.ends.size(), spans.starts.size()) << c.name;
  }
}

TEST(LumbarTurnCandidates, MergesAChainIntoOneTurnAndLeavesTheNextDirectionApart) {
  // The first three spans end at 50, 100 and 150 and are 10 samples apart, so the merge must go on
  // from the joined turn. The fourth is as close but turns the other way. The fifth shares the
  // fourth's direction but follows 200 samples, about 1.56 s, after its end.
  const arma::vec rate =
      RateWithSpans(600, {{10, 49}, {60, 99}, {110, 149}, {160, 199}, {400, 449}}, {1.0, 1.0, 1.0, -1.0, -1.0});
  LumbarTurnSpans spans = FindLumbarTurnCandidates(rate, kThreshold);
  MergeLumbarTurnCandidates(spans, rate, kStageRate, 0.25);
  EXPECT_EQ(spans.starts, (std::vector<arma::uword>{10, 160, 400}));
  EXPECT_EQ(spans.ends, (std::vector<arma::uword>{150, 200, 450}));
}

TEST(LumbarTurnDebias, RemovesTheMeanAroundTheStillestSecondOnlyWhenStillEnough) {
  arma::mat gyroscope(1280, 3);
  // A different offset on each axis shows that the mean is removed per column, not as one common
  // value.
  gyroscope.each_row() = arma::rowvec{0.01, -0.02, 0.03};
  // Movement everywhere but samples 600..800.
  for (arma::uword i = 0; i < 1280; ++i) {
    // The quiet stretch of 201 samples is longer than one second, so a whole window of stillness
    // fits inside it and its mean is the pure offset.
    if (i < 600 || i > 800) gyroscope.row(i) += 0.5 * std::sin(0.3 * static_cast<double>(i));
  }
  const LumbarTurnSettings settings;
  const LumbarTurnSamples samples = LumbarTurnSamples::Of(settings, kStageRate);
  const arma::mat debiased = DebiasAtStillestMoment(gyroscope, kStageRate, settings, samples);
  testing::ExpectNear(arma::mat(debiased.rows(650, 750)), arma::mat(101, 3, arma::fill::zeros), 1e-15);
  // The same offset is subtracted from each row, moving samples included, so the correction shifts
  // the signal without altering its shape.
  testing::ExpectNear(arma::mat(debiased - gyroscope), arma::repmat(arma::rowvec{-0.01, 0.02, -0.03}, 1280, 1), 1e-15);

  // The added oscillation has a period of about 20 samples and runs through the quiet stretch as
  // well. No second is then still enough, and the input must come back unchanged, offset included.
  arma::mat moving = gyroscope;
  moving.col(0) += 0.2 * arma::sin(arma::linspace(0.0, 400.0, 1280));
  EXPECT_EQ(arma::approx_equal(DebiasAtStillestMoment(moving, kStageRate, settings, samples), moving, "absdiff", 0.0),
            true);
}

TEST(LumbarTurnAcceleration, ConstantAccelerationHasNoRangeAndNoJerk) {
  // The levels are not zero, so the velocity grows and its energy is positive: the jerk measure is
  // a true 0 here, not the NaN of a turn without velocity.
  const arma::vec ml(129, arma::fill::value(0.4));
  const arma::vec ap(129, arma::fill::value(-0.2));
  const TurnAccelerationMeasures m = MeasureTurnAcceleration(ml, ap, kStageRate);
  EXPECT_EQ(m.mlTurnRange, 0.0);
  EXPECT_EQ(m.turnJerk, 0.0);
  EXPECT_EQ(m.mlTurnJerk, 0.0);
}

TEST(LumbarTurnAcceleration, JerkMeasuresFollowTheirClosedForms) {
  // A turn of samples 100..228: n = 129, T = 129/128 s. ml = c t (a ramp),
  // ap = 0: the jerk is c throughout, the velocity c/fs^2 * k(k+1)/2.
  const double c = 0.7;
  const arma::uword n = 129;
  arma::vec ml(n);
  for (arma::uword k = 0; k < n; ++k) ml(k) = c * static_cast<double>(k) / kStageRate;
  const arma::vec ap(n, arma::fill::zeros);
  TurnJerkSignals signals;
  const TurnAccelerationMeasures m = MeasureTurnAcceleration(ml, ap, kStageRate, &signals);
  const double duration = static_cast<double>(n) / kStageRate;
  // The n - 1 squared jerks are summed and multiplied by the sample interval: 0.49 * 128 / 128 =
  // 0.49.
  const double jerkEnergy = c * c * static_cast<double>(n - 1) / kStageRate;
  double velocityEnergy = 0.0;
  for (arma::uword k = 0; k < n; ++k) {
    // Velocity is the running sum of acceleration over the rate, including the current sample,
    // which gives the triangular number k(k + 1) / 2. A trapezoidal integral would give k * k / 2
    // and miss the tolerance.
    const double v = c / (kStageRate * kStageRate) * static_cast<double>(k * (k + 1)) / 2.0;
    // The velocity energy is a mean over n samples, unlike the jerk energy, which is an integral
    // over time. Swapping the two would change the result.
    velocityEnergy += v * v / static_cast<double>(n);
  }
  const double expected = std::sqrt(std::pow(duration, 3) * jerkEnergy / velocityEnergy);
  // The ramp runs from 0 to c * 128 / 128, so the range equals c, 0.7.
  EXPECT_NEAR(m.mlTurnRange, c * 128.0 / kStageRate, 1e-12);
  EXPECT_NEAR(m.mlTurnJerk, expected, 1e-9 * expected);
  // With ap at zero the combined measure reduces to the mediolateral one.
  EXPECT_NEAR(m.turnJerk, expected, 1e-9 * expected);
  // Differencing loses one sample, while the running sum keeps them all.
  EXPECT_EQ(signals.mlJerk.n_elem, n - 1);
  EXPECT_EQ(signals.apVelocity.n_elem, n);

  // Zero velocity energy: not a number rather than infinity.
  const TurnAccelerationMeasures still = MeasureTurnAcceleration(ap, ap, kStageRate);
  EXPECT_TRUE(std::isnan(still.turnJerk));
  EXPECT_TRUE(std::isnan(still.mlTurnJerk));
  // With the ramp moved to the ap argument the mediolateral velocity is zero, so its measure is
  // NaN, but the combined one still has velocity energy to divide by.
  const TurnAccelerationMeasures sideways = MeasureTurnAcceleration(ap, ml, kStageRate);
  EXPECT_TRUE(std::isnan(sideways.mlTurnJerk));
  EXPECT_TRUE(std::isfinite(sideways.turnJerk));
}

TEST(LumbarTurnAcceleration, MeasuresEqualNumpysOnRandomTurns) {
  testing::ReferenceMatrices reference("turning/reference/turn_jerk.txt");
  for (const std::string k : {"0", "1", "2"}) {
    const arma::vec expected = reference["measures" + k];
    const TurnAccelerationMeasures m = MeasureTurnAcceleration(reference["ml" + k], reference["ap" + k], kStageRate);
    // The order must match the reference file: range, combined jerk, mediolateral jerk. The
    // tolerance is relative, so that it scales with the size of each measure.
    testing::ExpectNearRelative(arma::vec{m.mlTurnRange, m.turnJerk, m.mlTurnJerk}, expected, 1e-9);
  }
}

TEST(LumbarTurnSettingsValidation, NamesTheSettingOutOfRange) {
  LumbarTurnSettings settings;
  // A negative gap is refused with a message that contains the field's name, so renaming the field
  // means changing that text and this test together.
  settings.mergeGap = -1.0;
  const Message message = testing::ThrownMessage([&] { settings.Validate(); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_NE(message.specificMessage.find("mergeGap"), std::string::npos);
}

}  // namespace
}  // namespace qumo
