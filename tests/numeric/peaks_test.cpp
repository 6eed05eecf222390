// Peaks, extrema, segments and positions in ascending columns: worked cases,
// and strict local extrema against scipy.signal.argrelmin/argrelmax
// (reference/make_calculus.py), which never lists the end samples.
#include "numeric/peaks.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/log_capture.h"
#include "support/non_finite.h"
#include "support/reference_matrices.h"

namespace {

using qumo::testing::ReferenceMatrices;
using Indices = std::vector<unsigned int>;
using Segments = std::vector<std::pair<int, int> >;

using qumo::testing::kInf;
using qumo::testing::kNaN;

// Puts results returned as arma::uvec into the type that FindMaxima and FindMinima return, so that
// both compare with == against the same expected lists.
Indices ToIndices(const arma::uvec& v) { return Indices(v.begin(), v.end()); }

TEST(DetectExtrema, ExtremeSampleOfEachExcursion) {
  // A run lies above +threshold for maxima and below -threshold for minima. In the first case 2,
  // 3, 2 gives index 2, the 0 ends that run, -2, -1.5, -3 gives index 7 although -1.5 rises in
  // between, and the final 5 gives index 9.
  const struct {
    arma::vec signal;
    double threshold;
    Indices minima, maxima;
  } cases[] = {
      {{0, 2, 3, 2, 0, -2, -1.5, -3, 0, 5}, 1.0, {7}, {2, 9}},  // a run still open at the end counts
      {{2, -2}, 1.0, {1}, {0}},                                 // one sample ends a run and starts the other
      {{2, 1, 2}, 1.0, {}, {0}},              // equal to the threshold does not end; first equal extreme wins
      {{2, kNaN, 3, 0, kNaN}, 1.0, {}, {2}},  // NaN neither ends nor updates
      {{kNaN, -2, -2.5, 1}, 1.0, {2}, {}},    //
      {{0, 0.5}, -1.0, {0}, {1}},             // a negative threshold: both trackers inside at once
      {{}, 1.0, {}, {}},                      //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signal.t());
    // The outputs start with leftovers of different lengths, so the test also shows that they are
    // replaced, down to empty when nothing is found.
    arma::uvec minima{99, 98, 97};
    arma::uvec maxima{96};
    qumo::DetectExtrema(c.signal, c.threshold, minima, maxima);
    EXPECT_EQ(ToIndices(minima), c.minima);
    EXPECT_EQ(ToIndices(maxima), c.maxima);
  }
}

TEST(DetectPeaks, WindowedStrictPeaks) {
  // In the first case 5 at index 0 is compared with the samples to its right alone, and 6 at index
  // 3 beats 1, 2 on the left and 2, 1 on the right. Raising the threshold to 5.5 then drops the 5.
  const struct {
    arma::vec signal;
    double threshold;
    int halfWidth;
    Indices expected;
  } cases[] = {
      {{5, 1, 2, 6, 2, 1, 7}, 0.0, 2, {0, 3}},  // the last sample is never examined
      {{1, 3, 3, 1}, 0.0, 1, {}},               // equal neighbours
      {{5, 1, 2, 6, 2, 1, 7}, 5.5, 2, {3}},     //
      {{1, 4, 2, 5, 1, 0}, 0.0, 1, {1, 3}},     //
      {{1, 4, 2, 5, 1, 0}, 0.0, 2, {3}},        // 4 no longer beats 5 two samples away
      {{1, 4, kNaN, 5, 1, 0}, 0.0, 1, {}},      // NaN in the window of both candidates
      {{kNaN, 0, 1, 0}, 0.0, 1, {2}},           //
      {{3}, 0.0, 1, {}},                        //
      {{}, 0.0, 1, {}},                         //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signal.t());
    EXPECT_EQ(ToIndices(qumo::DetectPeaks(c.signal, c.threshold, c.halfWidth)), c.expected);
  }
  // The window is used once a sample exceeds the threshold: 2 is above 0, so the bad half width
  // raises an error. With a threshold of 5 no sample gets that far and the same half width goes
  // unnoticed.
  EXPECT_THROW(qumo::DetectPeaks(arma::vec{0, 2, 1, 0}, 0.0, 0), std::logic_error);
  EXPECT_THROW(qumo::DetectPeaks(arma::vec{0, 2, 1, 0}, 0.0, -2), std::logic_error);
  EXPECT_TRUE(qumo::DetectPeaks(arma::vec{0, 2, 1, 0}, 5.0, 0).is_empty());  // nothing above the threshold
}

TEST(LocalExtrema, InteriorMatchesScipyAndEndsFollowTheirOneNeighbour) {
  const ReferenceMatrices reference("numeric/reference/calculus_reference.txt");
  const arma::vec x = reference["extrema_signal"];
  // With three samples or more the two ends are distinct and have an interior between them; the
  // table below reads x(1) and x(n - 2).
  ASSERT_GT(x.n_rows, 2u);
  const arma::uword n = x.n_rows;
  // The infinite thresholds let every finite sample through, so the results can be compared with
  // scipy, which applies none. An end sample qualifies by beating its one neighbour, which is
  // worked out here from the signal itself.
  const struct {
    Indices found;
    const char* reference;
    bool endsQualify[2];
  } cases[] = {
      {qumo::FindMaxima(x, -kInf), "argrelmax", {x(0) > x(1), x(n - 1) > x(n - 2)}},
      {qumo::FindMinima(x, kInf), "argrelmin", {x(0) < x(1), x(n - 1) < x(n - 2)}},
      {ToIndices(qumo::DetectMaxima(x, -kInf)), "argrelmax", {x(0) > x(1), x(n - 1) > x(n - 2)}},
      {ToIndices(qumo::DetectMaxima(x)), "argrelmax", {x(0) > x(1), x(n - 1) > x(n - 2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    // Built in the order first end, interior, last end, because the comparison is on ordered lists
    // and the routines report ascending indices.
    Indices expected;
    if (c.endsQualify[0]) {
      expected.push_back(0);
    }
    // The reference file holds its numbers as doubles, so the indices are converted back to
    // integers.
    for (const double i : arma::vec(reference[c.reference])) {
      expected.push_back(static_cast<unsigned int>(i));
    }
    if (c.endsQualify[1]) {
      expected.push_back(static_cast<unsigned int>(n - 1));
    }
    EXPECT_EQ(c.found, expected);
  }
}

TEST(LocalExtrema, ThresholdsPlateausAndShortSignals) {
  // The plateau 2, 2 yields nothing, as neither sample is strictly above the other. The ends 3 and
  // 4 count against their single neighbours.
  EXPECT_EQ(qumo::FindMaxima({3, 1, 2, 2, 1, 4}, 0.0), (Indices{0, 5}));
  // For minima the threshold is an upper limit: 1 lies below 2.5 and below both neighbours, while
  // the pair of zeros is a plateau.
  EXPECT_EQ(qumo::FindMinima({3, 1, 2, 0, 0, 4}, 2.5), (Indices{1}));
  EXPECT_EQ(qumo::FindMaxima({3, 1, 5, 2, 6, 4}, 4.0), (Indices{2, 4}));
  EXPECT_EQ(qumo::FindMaxima({3, 1, 5, 2, 6, 4}, 5.0), (Indices{4}));  // strictly above the threshold
  EXPECT_EQ(qumo::FindMinima({1, kNaN, 2, 0, 1}, 5.0), (Indices{3}));  // nothing is beyond a NaN neighbour
  // A lone sample has no neighbour to beat, so 7 is not a maximum although it is above the
  // threshold.
  EXPECT_TRUE(qumo::FindMaxima({7}, 0.0).empty());
  EXPECT_TRUE(qumo::FindMinima({}, 0.0).empty());
  EXPECT_TRUE(qumo::DetectMaxima(arma::vec{7}, 0.0).is_empty());
}

// -5 is above the threshold and above -7, but it stands next to the NaN and therefore does not
// count.
TEST(LocalExtrema, DetectMaximaWithoutThresholdSkipsNaN) {
  // The smallest sample is -8, not NaN, so the threshold is -9 and -6 counts.
  EXPECT_EQ(ToIndices(qumo::DetectMaxima(arma::vec{kNaN, -5, -7, -6, -8})), (Indices{3}));
  // All NaN gives an empty result, whereas an empty signal is an error, with or without a
  // threshold.
  EXPECT_TRUE(qumo::DetectMaxima(arma::vec{kNaN, kNaN}).is_empty());
  EXPECT_THROW(qumo::DetectMaxima(arma::vec()), std::logic_error);
  EXPECT_THROW(qumo::DetectMaxima(arma::vec(), 0.0), std::logic_error);
}

TEST(LocalExtrema, DetectMaximaLogsItsCount) {
  // The capture has to be in place before the call whose log line it checks. The two maxima are 2
  // at index 1 and 3 at index 3.
  const qumo::testing::LogCapture log(1);
  qumo::DetectMaxima(arma::vec{0, 2, 0, 3, 1}, 0.5);
  EXPECT_TRUE(log.Contains("Found 2 maxima above 0.5 out of 5 samples")) << log.Text();
}

TEST(FindZeroCrossings, IndexAfterEachCrossing) {
  // In the first case the sign changes between samples 0 and 1, giving 1. The zeros at 2 and 3
  // give nothing until the signal leaves them at 4, and 3 to -1 gives 6.
  const struct {
    arma::vec signal;
    arma::vec expected;
  } cases[] = {
      {{1, -1, 0, 0, 2, 3, -1}, {1, 4, 6}},
      {{1, 0, 1}, {2}},  // touching zero counts where it leaves zero
      {{1, 0}, {}},      // arriving on zero does not count by itself
      {{0, 1}, {1}},
      {{2, 3}, {}},
      {{}, {}},
  };
  // The case is copied so that the routine receives a column it could write to; the copy taken
  // beforehand then shows that the signal comes back unaltered.
  for (auto c : cases) {
    const arma::vec before = c.signal;
    const arma::vec crossings = qumo::FindZeroCrossings(c.signal);
    EXPECT_TRUE(arma::approx_equal(crossings, c.expected, "absdiff", 0.0)) << c.signal.t() << crossings.t();
    EXPECT_TRUE(arma::approx_equal(c.signal, before, "absdiff", 0.0));
  }
}

TEST(GetSegments, RunsOfSetFlags) {
  // Segments hold the first and last index, both inclusive, so a single flag at 4 gives {4, 4}. A
  // nonzero value of whatever size counts as set, as the 3 and the 7s show.
  const struct {
    arma::uvec flags;
    Segments expected;
  } cases[] = {
      {{0, 3, 1, 0, 1}, {{1, 2}, {4, 4}}},    {{1, 1}, {{0, 1}}}, {{0, 0, 0}, {}},
      {{1, 0, 0, 7, 7, 0}, {{0, 0}, {3, 4}}}, {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qumo::GetSegments(c.flags), c.expected) << c.flags.t();
  }
}

TEST(ExtractSegments, SamplesInListOrder) {
  const arma::vec x{10, 11, 12, 13};
  // The list order decides, not the position in the signal: samples 2 to 3 come first and sample 0
  // last.
  EXPECT_TRUE(arma::approx_equal(qumo::ExtractSegments(x, {{2, 3}, {0, 0}}), arma::vec{12, 13, 10}, "absdiff", 0.0));
  EXPECT_TRUE(qumo::ExtractSegments(x, {}).is_empty());
  // A negative start after a valid segment, an end before its start, and an end one past the last
  // index, 3.
  for (const Segments& bad : {Segments{{0, 1}, {-1, 2}}, Segments{{3, 2}}, Segments{{2, 4}}}) {
    EXPECT_THROW(qumo::ExtractSegments(x, bad), std::logic_error);
  }
}

TEST(FindElement, PositionsInAnAscendingColumn) {
  // Values outside the column are held to its first or last index. In a run of equal elements the
  // two functions may land on different ones, even with before greater than after, as 2.0 in {2,
  // 2, 3} gives 1 and 0; callers cannot rely on before <= after.
  const struct {
    arma::vec v;
    double value;
    unsigned int before, after;
  } cases[] = {
      {{1, 2, 3}, 2.5, 1, 2},        // between two elements
      {{1, 2, 3}, 0.0, 0, 0},        // below the first
      {{1, 2, 3}, 9.0, 2, 2},        // above the last
      {{1, 2, 3}, 3.0, 2, 2},        //
      {{1, 2, 3}, 1.0, 0, 0},        //
      {{2, 2, 3}, 2.0, 1, 0},        // a run of equal elements: where the bisection lands
      {{1, 2, 2, 2, 3}, 2.0, 1, 1},  //
      {{1, 2, 3}, kNaN, 0, 1},       //
      {{5}, 5.0, 0, 0},              //
      {{5}, 6.0, 0, 0},              //
      {{0, 10, 20, 30, 40, 50, 60, 70, 80}, 55.0, 5, 6},
      {{0, 10, 20, 30, 40, 50, 60, 70, 80}, 70.0, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v.t() << " value " << c.value);
    EXPECT_EQ(qumo::FindElementOrBefore(c.v, c.value), c.before);
    EXPECT_EQ(qumo::FindElementOrAfter(c.v, c.value), c.after);
  }
  // An empty column has no index to return, so both functions throw.
  EXPECT_THROW(qumo::FindElementOrBefore(arma::vec(), 1.0), std::logic_error);
  EXPECT_THROW(qumo::FindElementOrAfter(arma::vec(), 1.0), std::logic_error);
}

// Bad arguments end in the matrix library's own errors; callers may tell them
// apart by their texts.
TEST(Peaks, BadArgumentsRaiseTheMatrixLibraryErrors) {
  // These are Armadillo's own messages, compared in full. A library release that words them
  // differently fails this test although the routines are unchanged.
  const std::string subvec = "Col::subvec(): indices out of bounds or incorrectly used";
  const std::string element = "Mat::operator(): index out of bounds";
  const arma::vec x{10, 11, 12, 13};
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[] {
         qumo::DetectPeaks(arma::vec{0, 2, 1, 0}, 0.0, 0);
       },
       subvec},
      {[] {
         qumo::DetectPeaks(arma::vec{0, 2, 1, 0}, 0.0, -2);
       },
       subvec},
      {[&x] {
         qumo::ExtractSegments(x, {{0, 1}, {-1, 2}});
       },
       subvec},
      {[&x] {
         qumo::ExtractSegments(x, {{3, 2}});
       },
       subvec},
      {[&x] {
         qumo::ExtractSegments(x, {{2, 4}});
       },
       subvec},
      {[] { qumo::DetectMaxima(arma::vec(), 0.0); }, element},
      {[] { qumo::DetectMaxima(arma::vec()); }, "Mat::min(): object has no elements"},
      {[] { qumo::FindElementOrBefore(arma::vec(), 1.0); }, element},
      {[] { qumo::FindElementOrAfter(arma::vec(), 1.0); }, element},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached when the call returns normally. It records a failure without throwing, so the
      // handler below does not swallow it.
      ADD_FAILURE() << "no error, expected " << c.text;
    } catch (const std::logic_error& e) {
      // c.text is a std::string, so this compares the characters and not two pointers.
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

}  // namespace
