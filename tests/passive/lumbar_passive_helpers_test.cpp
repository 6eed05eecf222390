// The passive lumbar analyser's small helpers: the 40 Hz low-pass taps and
// drift filter, medians, padding, the outlier filter, group-name formatting
// and the resampling factors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/resample.h"
#include "passive/lumbar_passive.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Tests the analyser's static helpers one by one, without a recording or an analyser object. Most
// tests walk a table of small inputs whose results can be checked by hand; the filter tests
// compare against a reference file or a known decay. Refused input is checked by the message code
// that is thrown, since callers can tell failures apart by it. The last test joins two steps,
// feeding the resampling factors into the resampler to show that time is kept.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LumbarPassiveLowpass, HasSymmetricTapsWithTheKnownSum) {
  const arma::vec& taps = LumbarPassive::filterCoefs();
  ASSERT_EQ(taps.n_elem, 102u);
  // With 102 taps, tap k mirrors tap 101 - k exactly. The symmetry gives the filter a linear
  // phase, so all frequencies are delayed equally and events keep their spacing.
  for (arma::uword k = 0; k < taps.n_elem; ++k) EXPECT_EQ(taps(k), taps(101 - k)) << "tap " << k;
  // The sum of the taps is the gain at 0 Hz. It is about 1.073, or +0.61 dB, so the filter
  // slightly amplifies a constant and the taps must not be assumed to be normalised to 1.
  EXPECT_NEAR(arma::accu(taps), 1.072771095050835, 1e-14);
  // Two calls return the same object, so the reference can be held and the taps are not built anew
  // for each call.
  EXPECT_EQ(&LumbarPassive::filterCoefs(), &taps);
}

TEST(LumbarPassiveLowpass, ResponseAgreesWithTheReferenceAt40Hz) {
  const testing::ReferenceMatrices reference("passive/reference/lumbar_passive_filters.txt");
  const arma::vec& taps = LumbarPassive::filterCoefs();
  const arma::vec frequencies = arma::vec(reference["frequencies"]);
  const arma::vec expected = arma::vec(reference["gainDb"]);
  ASSERT_EQ(frequencies.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < frequencies.n_elem; ++i) {
    std::complex<double> h(0.0, 0.0);
    for (arma::uword k = 0; k < taps.n_elem; ++k) {
      // Sums the taps against a rotating unit vector, which is the frequency response at 40 Hz
      // sampling. The magnitude in dB is then compared with the reference.
      h += taps(k) * std::polar(1.0, -2.0 * kPi * frequencies(i) / 40.0 * static_cast<double>(k));
    }
    EXPECT_NEAR(20.0 * std::log10(std::abs(h)), expected(i), 1e-9) << frequencies(i) << " Hz";
  }
  // The figures the analysis was designed for.
  EXPECT_NEAR(reference["gainDbAt3Hz"](0), -0.66, 0.01);
  EXPECT_NEAR(reference["gainDbAt3p5Hz"](0), -15.0, 0.5);
  // These figures come from the reference file alone and tie to the taps through the loop above. A
  // gain of 1.3e-4 is about -78 dB, so what lies from 4 Hz upwards is practically gone.
  EXPECT_LE(reference["largestGainFrom4Hz"](0), 1.3e-4);
}

TEST(LumbarPassiveDrift, RemovesAConstantAndTurnsAStepIntoADecayingPulse) {
  testing::ExpectNear(LumbarPassive::RemoveDrift40Hz(arma::vec(200, arma::fill::value(3.5))),
                      arma::vec(200, arma::fill::zeros), 1e-12);
  // Samples 0 to 199 are zero and 200 to 399 are one, so the jump lies between 199 and 200 and the
  // largest output may fall on either of them.
  arma::vec step(400, arma::fill::zeros);
  step.subvec(200, 399).fill(1.0);
  const arma::vec pulse = LumbarPassive::RemoveDrift40Hz(step);
  ASSERT_EQ(pulse.n_elem, step.n_elem);
  const arma::uword peak = arma::index_max(arma::abs(pulse));
  EXPECT_NEAR(static_cast<double>(peak), 199.5, 0.5);
  // Away from the step each side decays by 0.9748 per sample.
  EXPECT_NEAR(pulse(250) / pulse(251), 1.0 / 0.9748, 1e-4);
  // The output also decays backwards in time, before the step has happened. A filter run forwards
  // only would give zero there, so this shows that the signal is processed in both directions. At
  // 0.9748 per sample the pulse halves in about 27 samples, or 0.7 s at 40 Hz.
  EXPECT_NEAR(pulse(150) / pulse(149), 1.0 / 0.9748, 1e-4);
}

// The deviation is the plain median of the distances from the median, without a scale factor. For
// {1, 2, 3, 4, 100} the median is 3, the distances are 2, 1, 0, 1, 97 and their median is 1. An
// even count averages the two middle values: {4, 1, 3, 2} gives 2.5.
struct MedianCase {
  std::vector<double> x;
  double median;
  double mad;
};

TEST(LumbarPassiveMedian, MediansAndDeviationsOfTheExamples) {
  const std::vector<MedianCase> cases = {
      {{3, 1, 2}, 2.0, 1.0},         {{4, 1, 3, 2}, 2.5, 1.0}, {{7}, 7.0, 0.0},
      {{1, 2, 3, 4, 100}, 3.0, 1.0}, {{1, 1, 1}, 1.0, 0.0},    {{-2, 10}, 4.0, 6.0},
  };
  for (const MedianCase& c : cases) {
    const arma::vec x(c.x);
    EXPECT_EQ(LumbarPassive::Median(x), c.median) << x.t();
    EXPECT_EQ(LumbarPassive::MedianAbsoluteDev(x), c.mad) << x.t();
  }
}

TEST(LumbarPassiveMedian, RefusesAnEmptyVectorOrNaNWithACode) {
  // An empty vector has no middle value, and NaN cannot be ordered, so a median taken with it
  // would depend on where it happened to stand.
  for (const arma::vec& x : {arma::vec(), arma::vec{1.0, kNaN, 3.0}}) {
    EXPECT_EQ(testing::ThrownMessage([&] { LumbarPassive::Median(x); }).code, INVALID_ARGUMENT);
    EXPECT_EQ(testing::ThrownMessage([&] { LumbarPassive::MedianAbsoluteDev(x); }).code, INVALID_ARGUMENT);
  }
}

// Type 0 continues the data as a circle and type 1 reflects it through its end values. Reflecting
// {1, 2, 4, 7} by two gives 2*1 - 4 = -2 and 2*1 - 2 = 0 in front, and 2*7 - 4 = 10 and 2*7 - 2 =
// 12 behind. Circular padding may be longer than the data and then wraps repeatedly, as {1, 2}
// padded by three shows.
struct PadCase {
  std::vector<double> x;
  int length;
  int type;
  std::vector<double> padded;
};

TEST(LumbarPassivePadding, CircularAndOddReflection) {
  const std::vector<PadCase> cases = {
      {{1, 2, 4, 7}, 2, 0, {4, 7, 1, 2, 4, 7, 1, 2}},
      {{1, 2, 4, 7}, 2, 1, {-2, 0, 1, 2, 4, 7, 10, 12}},
      {{1, 2}, 3, 0, {2, 1, 2, 1, 2, 1, 2, 1}},
      {{5}, 2, 0, {5, 5, 5, 5, 5}},
      {{1, 2, 4, 7}, 3, 1, {-5, -2, 0, 1, 2, 4, 7, 10, 12, 13}},
  };
  for (const PadCase& c : cases) {
    testing::ExpectNear(LumbarPassive::PadArray(arma::vec(c.x), c.length, c.type), arma::vec(c.padded), 0.0);
  }
  const arma::vec ten = arma::linspace(1.0, 10.0, 10);
  // Nine is the longest reflection ten samples allow, because the end value itself is not
  // repeated. The result has 10 + 2 * 9 = 28 samples.
  EXPECT_EQ(LumbarPassive::PadArray(ten, 9, 1).n_elem, 28u);
}

TEST(LumbarPassivePadding, RefusesWhatItCannotPad) {
  const arma::vec ten = arma::linspace(1.0, 10.0, 10);
  // Reflection by the full length fails for want of one more sample; the other cases are an
  // unknown type, a length of zero or below, and empty data with either type.
  const std::vector<std::tuple<arma::vec, int, int>> refused = {{ten, 10, 1}, {ten, 2, 2},         {ten, 0, 0},
                                                                {ten, -1, 1}, {arma::vec(), 3, 0}, {arma::vec(), 1, 1}};
  for (const auto& [x, length, type] : refused) {
    const Message message = testing::ThrownMessage([&] { LumbarPassive::PadArray(x, length, type); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT) << "length " << length << ", type " << type;
    // The origin is compared as the full signature text, so changing the function's name,
    // parameter names or types also means changing this string.
    EXPECT_EQ(message.origination,
              "arma::vec qumo::LumbarPassive::PadArray(const arma::vec &x, int padLength, int padType)");
  }
}

struct HampelCase {
  std::string name;
  std::vector<double> x;
  int k;
  std::vector<double> filtered;
};

// In the noisy case the window around 20 is {1, 2, 20, 1, 2}, whose median 2 replaces it, while
// the ordinary swings between 1 and 2 stay. In the constant case the deviation is zero and nothing
// may be replaced; in the single-spike case it is also zero, yet the 30 must go. A NaN is neither
// repaired nor spread to its neighbours.
TEST(LumbarPassiveHampel, ReplacesOnlyOutliersByTheirWindowMedian) {
  const std::vector<HampelCase> cases = {
      {"window of one", {1, 50, 2, -40}, 0, {1, 50, 2, -40}},
      {"constant", {3, 3, 3, 3, 3}, 2, {3, 3, 3, 3, 3}},
      {"single spike", {3, 3, 3, 30, 3, 3, 3}, 2, {3, 3, 3, 3, 3, 3, 3}},
      {"noisy spike", {1, 2, 1, 2, 20, 1, 2, 1}, 2, {1, 2, 1, 2, 2, 1, 2, 1}},
      {"NaN kept", {1, 1, kNaN, 1, 1}, 1, {1, 1, kNaN, 1, 1}},
      {"NaN window", {kNaN, kNaN, kNaN}, 1, {kNaN, kNaN, kNaN}},
      {"empty", {}, 3, {}},
  };
  for (const HampelCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectNear(LumbarPassive::Hampel(arma::vec(c.x), c.k), arma::vec(c.filtered), 0.0);
  }
}

// The width is a minimum: short numbers are filled with zeros, but 1234 keeps all its digits.
// Group names therefore stay distinct beyond 999, though they no longer sort by text.
TEST(LumbarPassiveFormat, FormatsOneValueWithMinimumWidth) {
  EXPECT_EQ(string_format("/GS%03d", 1), "/GS001");
  EXPECT_EQ(string_format("/GS%03d", 7), "/GS007");
  EXPECT_EQ(string_format("/GS%03d", 1234), "/GS1234");
  EXPECT_EQ(string_format("/T%03dAngularVelocity", 12u), "/T012AngularVelocity");
  EXPECT_EQ(string_format("", 5), "");
}

// The factors are target over rate in lowest terms: 100 / 128 is 25 / 32, and 100 / 102.4 is 1000
// / 1024, or 125 / 128. The rate 102.4000001 gives the same pair as 102.4, so a tiny error in a
// stored rate does no harm.
struct FactorCase {
  double rate;
  double target;
  int up;
  int down;
};

TEST(LumbarPassiveResampling, FactorsAreTheReducedFractionOfTheRoundedRate) {
  const std::vector<FactorCase> cases = {
      {128.0, 100.0, 25, 32}, {100.0, 100.0, 1, 1},           {102.4, 100.0, 125, 128},
      {120.0, 100.0, 5, 6},   {102.4000001, 100.0, 125, 128}, {128.0, 40.0, 5, 16},
  };
  for (const FactorCase& c : cases) {
    EXPECT_EQ(LumbarPassive::ResamplingFactors(c.rate, c.target), std::make_pair(c.up, c.down)) << c.rate << " Hz";
  }
  // 100.37 is positive and finite but is refused all the same, with the same code as zero, a
  // negative rate and NaN, instead of being silently replaced by a nearby rate.
  for (const double rate : {100.37, 0.0, -128.0, std::numeric_limits<double>::quiet_NaN()}) {
    const Message message = testing::ThrownMessage([&] { LumbarPassive::ResamplingFactors(rate, 100.0); });
    EXPECT_EQ(message.code, INVALID_SAMPLE_RATE) << rate;
  }
}

// A 102.4 Hz signal brought to 100 Hz keeps its timing: the factors are
// 125/128, not those of 102 Hz, which would stretch every time by 0.4 %.
TEST(LumbarPassiveResampling, AFractionalRateKeepsItsTiming) {
  const double rate = 102.4;
  const std::pair<int, int> factors = LumbarPassive::ResamplingFactors(rate, 100.0);
  // 6144 samples at 102.4 Hz last exactly 60 s, and 6144 * 125 / 128 gives the 6000 samples
  // expected at 100 Hz.
  const arma::vec t = arma::regspace(0.0, 6143.0) / rate;  // 60 s
  const arma::mat x = arma::sin(2.0 * kPi * 0.5 * t);
  const arma::vec y = ResamplePolyphase(x, factors.first, factors.second, nullptr, "");
  ASSERT_EQ(y.n_elem, 6000u);
  const arma::vec expected = arma::sin(2.0 * kPi * 0.5 * arma::regspace(0.0, 5999.0) / 100.0);
  // The first and last 2 s are left out, as the resampling filter lacks neighbours there. A 0.4 %
  // stretch would grow to about 0.24 s by the end of the minute, far more than the 1e-3 tolerance
  // allows for a 0.5 Hz sine.
  testing::ExpectNear(arma::vec(y.subvec(200, 5799)), arma::vec(expected.subvec(200, 5799)), 1e-3);
}

}  // namespace
}  // namespace qumo
