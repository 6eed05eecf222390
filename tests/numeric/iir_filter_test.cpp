/*
 * Checks the recursive filters against scipy results read from a text file and against values
 * worked out by hand. IirReference hands out named columns, Sections turns one into a matrix of
 * second-order sections, and several tests loop over kFilters, adding a suffix to the filter's
 * name to find its coefficients and expected output. Much of the rest pins down the state vector,
 * which a call both reads as its start and overwrites with its end, so a test that needs the
 * starting state again has to copy it first.
 */
#include "numeric/iir_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
// A column of the reference file.
arma::vec IirReference(const std::string& name) {
  // Static, so the file is read on the first call only; the column is then returned by value, and
  // callers' const references keep that temporary alive.
  static const qumo::testing::ReferenceMatrices reference("numeric/reference/iir.txt");
  return reference[name];
}

arma::mat Sections(const std::string& name) {
  const arma::vec& flat = IirReference(name);
  // Armadillo fills column by column, so each run of six values first becomes a column; the
  // transpose makes it a row. 18 values give 6 x 3, then three sections of six.
  return arma::reshape(flat, 6, flat.n_elem / 6).t();
}

const char* const kFilters[] = {"butter2", "band8", "short_b", "short_a"};

TEST(IirFilter, SteadyStateMatchesScipy) {
  for (const char* name : kFilters) {
    SCOPED_TRACE(name);
    const std::string f = name;
    ExpectNear(qumo::getFilterIC(IirReference(f + "_b"), IirReference(f + "_a")), IirReference(f + "_zi"), 1e-9);
  }
  // The gain is 0.2 / (1 - 0.8) = 1, so a constant input of 1 must give 1 = 0.2 * 1 + z, hence the
  // state z = 0.8.
  ExpectNear(qumo::getFilterIC(arma::vec{0.2, 0.0}, arma::vec{1.0, -0.8}), arma::vec{0.8}, 1e-15);
  // The coefficients are rounded to seven decimals, which puts the gain near 1.000001 instead of
  // 1, so the tolerance is wider here. The first state value is 1 - 0.0200834 = 0.9799166.
  ExpectNear(qumo::getFilterIC(arma::vec{0.0200834, 0.0401667, 0.0200834}, arma::vec{1.0, -1.5610181, 0.6413515}),
             arma::vec{0.9799166, -0.6212682}, 5e-6);
}

TEST(IirFilter, SinglePassMatchesScipyLfilter) {
  const arma::vec& x = IirReference("x");
  for (const char* name : kFilters) {
    SCOPED_TRACE(name);
    const std::string f = name;
    ExpectNear(qumo::filt(IirReference(f + "_b"), IirReference(f + "_a"), x), IirReference(f + "_filt"), 1e-9);
  }
}

// Filtering a signal into itself, one pass or forward and backward, gives
// the two-buffer output to the bit and the same final state.
TEST(IirFilter, FilteringInPlaceEqualsFilteringIntoANewBuffer) {
  using Filter = void (*)(const arma::vec&, const arma::vec&, const arma::vec&, arma::vec&, arma::vec&);
  // The pointer type selects, from each overloaded name, the form that takes an output vector and
  // a state.
  const std::pair<const char*, Filter> kPasses[] = {{"filt", qumo::filt}, {"filtfilt", qumo::filtfilt}};
  const arma::vec& x = IirReference("x");
  for (const auto& [passName, pass] : kPasses) {
    for (const char* name : kFilters) {
      SCOPED_TRACE(std::string(passName) + " " + name);
      const std::string f = name;
      const arma::vec& b = IirReference(f + "_b");
      const arma::vec& a = IirReference(f + "_a");
      arma::vec separate;
      arma::vec separateState;
      pass(b, a, x, separate, separateState);
      arma::vec inPlace = x;
      arma::vec inPlaceState;
      // Input and output are the same vector here, so a sample overwritten before its last use
      // would change the result.
      pass(b, a, inPlace, inPlace, inPlaceState);
      // The length check has to stop the test, since memcmp would otherwise read past the end of a
      // shorter vector.
      ASSERT_EQ(inPlace.n_elem, separate.n_elem);
      EXPECT_EQ(std::memcmp(inPlace.memptr(), separate.memptr(), separate.n_elem * sizeof(double)), 0);
      ASSERT_EQ(inPlaceState.n_elem, separateState.n_elem);
      EXPECT_EQ(std::memcmp(inPlaceState.memptr(), separateState.memptr(), separateState.n_elem * sizeof(double)), 0);
    }
  }
}

TEST(IirFilter, ZeroPhaseMatchesScipyOnReversedSignal) {
  const arma::vec& x = IirReference("x");
  for (const char* name : kFilters) {
    SCOPED_TRACE(name);
    const std::string f = name;
    ExpectNear(qumo::filtfilt(IirReference(f + "_b"), IirReference(f + "_a"), x), IirReference(f + "_filtfilt"), 1e-9);
    arma::vec y;
    arma::vec zi;
    qumo::filtfilt(IirReference(f + "_b"), IirReference(f + "_a"), x, y, zi);
    ExpectNear(y, IirReference(f + "_filtfilt"), 1e-9);
    // The state went in empty and comes back with one value per delay: the longer coefficient
    // vector's length minus one.
    EXPECT_EQ(zi.n_elem, std::max(IirReference(f + "_b").n_elem, IirReference(f + "_a").n_elem) - 1);
  }
}

TEST(IirFilter, ZeroPhaseStartsFromAGivenStateAndReturnsTheForwardPassState) {
  const arma::vec& x = IirReference("x");
  const arma::vec& b = IirReference("butter2_b");
  const arma::vec& a = IirReference("butter2_a");
  // The reversed signal filtered from the given state, then the reversed
  // result filtered forwards from the steady state of its first value.
  arma::vec first{0.3, -0.1};
  const arma::vec backward = qumo::filt(b, a, arma::vec(arma::reverse(x)), first);
  // Left empty so that filt fills in the steady state itself; after the call it holds the end
  // state that filtfilt must hand back. No last reversal is needed, because two reversals restore
  // time order.
  arma::vec second;
  const arma::vec expected = qumo::filt(b, a, arma::vec(arma::reverse(backward)), second);
  for (const arma::vec& given : {arma::vec{0.3, -0.1}, arma::vec{0.3, -0.1, 42.0}}) {
    // A copy, because filtfilt writes its end state over the one it was given. The 42.0 lies
    // beyond the two values this filter uses and must not matter.
    arma::vec zi = given;
    ExpectNear(qumo::filtfilt(b, a, x, zi), expected, 1e-12);
    ExpectNear(zi, second, 1e-12);
  }
  // Started from its own steady state instead, the output differs.
  EXPECT_GT(arma::abs(qumo::filtfilt(b, a, x) - expected).max(), 1e-6);
}

TEST(IirFilter, SecondOrderSectionsMatchScipy) {
  const arma::vec& x = IirReference("x");
  ExpectNear(qumo::sosfiltfilt(Sections("sos6"), x), IirReference("sos6_sosfiltfilt"), 1e-9);
  ExpectNear(qumo::sosfiltfilt(Sections("sosband"), x), IirReference("sosband_sosfiltfilt"), 1e-9);
  // Extra columns are ignored.
  const arma::mat wide = arma::join_rows(Sections("sos6"), arma::mat(3, 2, arma::fill::value(99.0)));
  ExpectNear(qumo::sosfiltfilt(wide, x), IirReference("sos6_sosfiltfilt"), 1e-9);
}

TEST(IirFilter, ConstantPassesWithoutTransient) {
  const arma::vec b{0.2, 0.0};
  const arma::vec a{1.0, -0.8};
  const arma::vec five(50, arma::fill::value(5.0));
  // Gain 1 and a steady-state start give 5 from the first sample on; a start from zero state would
  // give 0.2 * 5 = 1 there.
  ExpectNear(qumo::filt(b, a, five), five, 1e-13);
  ExpectNear(qumo::filtfilt(b, a, five), five, 1e-13);
  ExpectNear(qumo::sosfiltfilt(Sections("sos6"), five), five, 1e-10);
}

TEST(IirFilter, LeadingDenominatorIsNeverRead) {
  const arma::vec& x = IirReference("x");
  const arma::vec b{0.2, 0.0};
  const arma::vec one{1.0, -0.8};
  // Dividing by this 2 would change the gain from 1 to 0.1 / (1 - 0.4) = 1/6. The results must
  // instead equal those for a leading 1, so callers have to pass coefficients already normalised.
  const arma::vec two{2.0, -0.8};
  ExpectNear(qumo::getFilterIC(b, two), qumo::getFilterIC(b, one), 0.0);
  ExpectNear(qumo::filt(b, two, x), qumo::filt(b, one, x), 0.0);
  ExpectNear(qumo::filtfilt(b, two, x), qumo::filtfilt(b, one, x), 0.0);
}

TEST(IirFilter, StateCarriesAcrossCalls) {
  const arma::vec& x = IirReference("x");
  const arma::vec& b = IirReference("band8_b");
  const arma::vec& a = IirReference("band8_a");
  arma::vec whole = qumo::getFilterIC(b, a) * 1.5;
  // Taken before the first filt call, which overwrites whole with its end state.
  arma::vec split = whole;
  const arma::vec yWhole = qumo::filt(b, a, x, whole);
  const arma::vec y1 = qumo::filt(b, a, arma::vec(x.head(150)), split);
  // Continues from the state the first 150 samples left in split. The two pieces must meet without
  // overlap, which needs a signal of 400 samples.
  const arma::vec y2 = qumo::filt(b, a, arma::vec(x.tail(250)), split);
  ExpectNear(arma::join_cols(y1, y2), yWhole, 0.0);
  ExpectNear(split, whole, 0.0);
}

TEST(IirFilter, LongerStateUsesOnlyItsHead) {
  const arma::vec& x = IirReference("x");
  const arma::vec& b = IirReference("butter2_b");
  const arma::vec& a = IirReference("butter2_a");
  arma::vec exact{0.3, -0.1};
  arma::vec longer{0.3, -0.1, 42.0, -7.0};
  const arma::vec y = qumo::filt(b, a, x, exact);
  ExpectNear(qumo::filt(b, a, x, longer), y, 0.0);
  ExpectNear(longer.head(2), exact, 0.0);
  EXPECT_EQ(longer[2], 42.0);
  EXPECT_EQ(longer[3], -7.0);
  // A shorter one is replaced by the steady state of x[0].
  arma::vec shorter{1.0};
  ExpectNear(qumo::filt(b, a, x, shorter), IirReference("butter2_filt"), 1e-9);
}

TEST(IirFilter, OneSampleGivesZeroFrequencyGain) {
  const arma::vec b{0.3, 0.1};
  const arma::vec a{1.0, -0.9, 0.2};
  // Sum of b over sum of a: 0.4 / 0.3, so an input of 2.5 gives about 3.333 at once.
  const double gain = 0.4 / (1.0 - 0.9 + 0.2);
  ExpectNear(qumo::filt(b, a, arma::vec{2.5}), arma::vec{gain * 2.5}, 1e-14);
}

TEST(IirFilter, RejectsDegenerateInputs) {
  const arma::vec b{0.2, 0.0};
  const arma::vec a{1.0, -0.8};
  const arma::vec x{1, 2, 3};
  // Without a given state the start is derived from x[0], which an empty signal does not have.
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::filt(b, a, arma::vec()); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::filtfilt(b, a, arma::vec()); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::sosfiltfilt(Sections("sos6"), arma::vec()); }).code,
            qumo::INVALID_ARGUMENT);
  // Two single coefficients leave max(1, 1) - 1 = 0 state values, and such a filter is refused.
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::getFilterIC(arma::vec{1.0}, arma::vec{1.0}); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::filt(arma::vec{1.0}, arma::vec{1.0}, x); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::filt(arma::vec(), a, x); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::filt(b, arma::vec(), x); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::sosfiltfilt(arma::mat(2, 5, arma::fill::ones), x); }).code,
            qumo::INVALID_ARGUMENT);
  // With a usable state an empty signal is simply empty.
  arma::vec zi{0.5};
  EXPECT_EQ(qumo::filt(b, a, arma::vec(), zi).n_elem, 0u);
  EXPECT_EQ(zi[0], 0.5);
}

}  // namespace
