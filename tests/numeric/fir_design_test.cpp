/*
 * Checks the taps and windows that the design functions return, mostly against reference columns
 * looked up by name and otherwise against properties that follow from the formulas, such as
 * symmetry and unit gain. The window functions are tested alone and are also passed by pointer
 * into WindowFIR, so an error in the Hamming window shows up in both places. Refused arguments go
 * through ThrownMessage, which gives access to the code and texts of the message. The tests share
 * no changing state and can run in any order.
 */
#include "numeric/fir_design.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/bessel.hpp>
#include <cmath>
#include <stdexcept>
#include <string>

#include "reference_files.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::FirReference;
// A column of the reference file.
// Zero-phase response of taps h at f (fraction of Nyquist), centred on the middle tap.
double Response(const arma::vec& h, double f) {
  // Offsets of the taps from the centre: -2 to 2 for five taps, and -31.5 to 31.5 for 64 taps,
  // where no tap sits on the centre itself.
  const arma::vec m = arma::regspace(0.0, h.n_elem - 1.0) - (h.n_elem - 1) / 2.0;
  // The cosine sum is the whole response only for symmetric taps, whose sine parts cancel in
  // pairs. Taps without that symmetry would need the complex sum.
  return arma::accu(h % arma::cos(M_PI * f * m));
}

TEST(FirDesign, HammingWindowMatchesScipy) {
  const arma::vec five = qumo::HammingWindow(5);
  // The values follow 0.54 - 0.46 cos(2 pi k / (N - 1)): 0.08 at k = 0, 0.54 at k = 1 and 1 at k =
  // 2. Dividing by N instead would give the periodic window, whose last value differs from its
  // first.
  ExpectNear(five, arma::vec{0.08, 0.54, 1, 0.54, 0.08}, 1e-15);
  for (int n : {2, 8, 201}) {
    SCOPED_TRACE(n);
    ExpectNear(qumo::HammingWindow(n), FirReference("hamming_" + std::to_string(n)), 1e-15);
  }
}

TEST(FirDesign, KaiserWindowMatchesScipy) {
  struct Case {
    int n;
    double beta;
    const char* name;
  };
  // The list covers odd and even lengths, and a beta of 0, for which the window is flat.
  for (const Case& c : {Case{7, 5.0, "kaiser_7_5"}, Case{41, 5.0, "kaiser_41_5"}, Case{10, 2.5, "kaiser_10_2.5"},
                        Case{6, 0.0, "kaiser_6_0"}}) {
    SCOPED_TRACE(c.name);
    ExpectNear(qumo::KaiserWindow(c.n, c.beta), FirReference(c.name), 1e-14);
  }
  const arma::vec w = qumo::KaiserWindow(9, 3.0);
  EXPECT_EQ(w[4], 1.0);
  // At the ends the Bessel argument is 0 and I0(0) = 1, which leaves 1 / I0(3), about 0.205. The
  // middle value is I0(3) / I0(3), exactly 1.
  EXPECT_DOUBLE_EQ(w[0], 1.0 / boost::math::cyl_bessel_i(0, 3.0));
  EXPECT_EQ(w[8], w[0]);
  // I0(800) grows roughly like e^800 and exceeds the largest double, near e^709.8. The failure
  // arrives as std::overflow_error, not as a qumo::Message, so callers must catch it separately.
  EXPECT_THROW(qumo::KaiserWindow(11, 800.0), std::overflow_error);
}

TEST(FirDesign, WindowsOfOneValueAreOneAndEmptyOnesAreRejected) {
  // The window formulas divide by N - 1, which is 0 here, so a single value needs a case of its
  // own.
  EXPECT_TRUE(arma::approx_equal(qumo::HammingWindow(1), arma::vec{1.0}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(qumo::KaiserWindow(1, 5.0), arma::vec{1.0}, "absdiff", 0.0));
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::HammingWindow(0); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::KaiserWindow(-3, 1.0); }).code, qumo::INVALID_ARGUMENT);
}

TEST(FirDesign, DesignLowpassTapCountsAndShape) {
  struct Case {
    double duration;
    arma::uword taps;
  };
  // The counts fit 2 floor(rate * duration / 2) + 1, which is always odd: 20 samples give 21 taps,
  // 21.5 also give 21, and 23.5 give 23.
  for (const Case& c : {Case{0.2, 21}, Case{0.215, 21}, Case{0.235, 23}}) {
    SCOPED_TRACE(c.duration);
    const arma::vec h = qumo::DesignLowpass(100, 10, c.duration);
    ASSERT_EQ(h.n_elem, c.taps);
    EXPECT_NEAR(arma::accu(h), 1.0, 1e-15);
    EXPECT_TRUE(h.is_finite());
    // Symmetry about a middle tap is what lets the filter be applied centred, without shifting the
    // signal.
    EXPECT_LT(arma::abs(h - arma::flipud(h)).max(), 1e-15);
    EXPECT_EQ(h.index_max(), (c.taps - 1) / 2);
  }
}

TEST(FirDesign, DesignLowpassMatchesScipyWithExactBlackman) {
  ExpectNear(qumo::DesignLowpass(100, 10, 0.2), FirReference("lowpass_100_10_0.2"), 1e-15);
  ExpectNear(qumo::DesignLowpass(100, 10, 0.235), FirReference("lowpass_100_10_0.235"), 1e-15);
  ExpectNear(qumo::DesignLowpass(128, 3, 1.0), FirReference("lowpass_128_3_1"), 1e-15);
}

TEST(FirDesign, DesignLowpassDegenerateLengths) {
  // Too short for two taps: one tap of unit gain, not a NaN.
  EXPECT_TRUE(arma::approx_equal(qumo::DesignLowpass(100, 10, 0.015), arma::vec{1.0}, "absdiff", 0.0));
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::DesignLowpass(100, 10, -1.0); }).code, qumo::INVALID_ARGUMENT);
  // Every ordered comparison with NaN is false, so a test for a negative duration alone would let
  // this one through.
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::DesignLowpass(100, 10, NAN); }).code, qumo::INVALID_ARGUMENT);
}

TEST(FirDesign, WindowFIRMatchesScipyFirwin) {
  ExpectNear(qumo::WindowFIR(201, arma::vec{0.01, 0.06}, qumo::HammingWindow), FirReference("windowfir_201_lumbar"),
             1e-14);
  ExpectNear(qumo::WindowFIR(31, arma::vec{0.0, 0.3}, qumo::HammingWindow), FirReference("windowfir_31_low"), 1e-15);
  // The number of taps is odd for a reason: symmetric taps of even count have zero response at
  // Nyquist and could not pass a band that ends there.
  ExpectNear(qumo::WindowFIR(31, arma::vec{0.3, 1.0}, qumo::HammingWindow), FirReference("windowfir_31_high"), 1e-15);
  ExpectNear(qumo::WindowFIR(40, arma::vec{0.1, 0.2, 0.5, 0.6}, qumo::HammingWindow), FirReference("windowfir_40_two"),
             1e-15);
}

TEST(FirDesign, WindowFIRUnitResponseAtItsScalingFrequency) {
  // The frequency with unit gain depends on the band: 0 when the band starts at 0, Nyquist when it
  // ends at 1, and otherwise its centre, here (0.2 + 0.5) / 2 = 0.35.
  EXPECT_NEAR(arma::accu(qumo::WindowFIR(51, arma::vec{0.0, 0.25}, qumo::HammingWindow)), 1.0, 1e-14);
  EXPECT_NEAR(Response(qumo::WindowFIR(51, arma::vec{0.4, 1.0}, qumo::HammingWindow), 1.0), 1.0, 1e-14);
  EXPECT_NEAR(Response(qumo::WindowFIR(64, arma::vec{0.2, 0.5}, qumo::HammingWindow), 0.35), 1.0, 1e-14);
}

// Returns one value too few, so WindowFIR with 21 taps receives 20 and must refuse them. It is a
// plain function because WindowFIR takes a function pointer.
arma::vec ShortWindow(int n) { return arma::vec(n - 1, arma::fill::ones); }

TEST(FirDesign, WindowFIRRejectsBadBandsAndWindows) {
  const qumo::Message odd = qumo::testing::ThrownMessage([] {
    qumo::WindowFIR(21, arma::vec{0.1, 0.2, 0.3}, qumo::HammingWindow);
  });
  EXPECT_EQ(odd.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(odd.specificMessage, "Assertion check failed.");
  EXPECT_EQ(odd.origination,
            "arma::vec qumo::WindowFIR(int N, const arma::vec &passBands, arma::vec (*windowFunction)(int))");
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::WindowFIR(21, arma::vec(), qumo::HammingWindow); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([] {
              qumo::WindowFIR(21, arma::vec{0.0, 0.5}, ShortWindow);
            }).code,
            qumo::INVALID_ARGUMENT);
}

TEST(FirDesign, LeastSquaresFIRMatchesScipyFirls) {
  const arma::vec empty;
  ExpectNear(qumo::LeastSquaresFIR(41, arma::vec{0, 0.5, 0.5, 1}, arma::vec{1, 1, 0, 0}, empty),
             FirReference("firls_41"), 1e-12);
  ExpectNear(qumo::LeastSquaresFIR(61, arma::vec{0, 1.0 / 3, 1.0 / 3, 1}, arma::vec{1, 1, 0, 0}, empty),
             FirReference("firls_61"), 1e-12);
  // Edges and desired values go in pairs, one weight per pair. The first band slopes from 1 to
  // 0.5, and the gaps 0.2 to 0.3 and 0.6 to 0.7 belong to no band.
  ExpectNear(qumo::LeastSquaresFIR(31, arma::vec{0, 0.2, 0.3, 0.6, 0.7, 1}, arma::vec{1, 0.5, 0, 0, 0.8, 0.8},
                                   arma::vec{1, 3, 2}),
             FirReference("firls_31_sloped"), 1e-12);
}

TEST(FirDesign, LeastSquaresFIRRejectsBadSpecifications) {
  const std::string origination =
      "arma::vec qumo::LeastSquaresFIR(int N, const arma::vec &frequencyRanges, const arma::vec &desired, const "
      "arma::vec &weight)";
  struct Bad {
    const char* what;
    int n;
    arma::vec f;
    arma::vec d;
    arma::vec w;
    qumo::MessageCode code;
  };
  const arma::vec d4{1, 1, 0, 0};
  // The negative length is odd, so a check for even lengths alone would miss it; likewise the
  // single tap is odd but still too short. The zero-width case has a middle band that runs from
  // 0.5 to 0.5. An empty weight is valid and is not what gets these cases refused.
  const Bad cases[] = {
      {"one edge", 21, arma::vec{0}, arma::vec{1}, {}, qumo::INVALID_ARGUMENT},
      {"desired size", 21, arma::vec{0, 0.5, 0.5, 1}, arma::vec{1, 1, 0}, {}, qumo::INVALID_ARGUMENT},
      {"not from 0", 21, arma::vec{0.1, 0.5, 0.5, 1}, d4, {}, qumo::INVALID_ARGUMENT},
      {"not to 1", 21, arma::vec{0, 0.5, 0.5, 0.9}, d4, {}, qumo::INVALID_ARGUMENT},
      {"decreasing", 21, arma::vec{0, 0.5, 0.3, 1}, d4, {}, qumo::UNKNOWN_ERROR},
      {"even N", 20, arma::vec{0, 0.5, 0.5, 1}, d4, {}, qumo::INVALID_ARGUMENT},
      {"negative N", -21, arma::vec{0, 0.5, 0.5, 1}, d4, {}, qumo::INVALID_ARGUMENT},
      {"odd edges", 21, arma::vec{0, 0.5, 1}, arma::vec{1, 1, 0}, {}, qumo::INVALID_ARGUMENT},
      {"few weights", 21, arma::vec{0, 0.5, 0.5, 1}, d4, arma::vec{1}, qumo::INVALID_ARGUMENT},
      {"one tap", 1, arma::vec{0, 0.5, 0.5, 1}, d4, {}, qumo::INVALID_ARGUMENT},
      {"zero width", 21, arma::vec{0, 0.5, 0.5, 0.5, 0.6, 1}, arma::vec{1, 1, 0, 0, 0, 0}, {}, qumo::INVALID_ARGUMENT},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    const qumo::Message m = qumo::testing::ThrownMessage([&] { qumo::LeastSquaresFIR(c.n, c.f, c.d, c.w); });
    EXPECT_EQ(m.code, c.code);
    // Decreasing edges are reported by a different route, with UNKNOWN_ERROR and no origination,
    // so only the other cases can be compared with the signature.
    EXPECT_EQ(m.origination, c.code == qumo::UNKNOWN_ERROR ? std::string() : origination);
  }
}

}  // namespace
