// The pieces the gait sequence detectors are built of: peak counting after
// Iluz, bouts of regularly spaced peaks, overlaps of two bout lists and the
// walking mask of detector A's windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/peaks.h"
#include "passive/gait_bouts.h"
#include "passive/gait_windows.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"

namespace qumo {
namespace {

// An analyser on a short lying recording, for the members that read no state.
class LumbarPassiveBouts : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = testing::OpenLumbarDay(testing::LyingDay(10.0), false);
    lumbar_ = std::make_unique<LumbarPassive>(*run_->set);
  }
  // Declared before the analyser and so destroyed after it, since the analyser is built on this
  // run's sample set.
  std::unique_ptr<testing::LumbarRun> run_;
  std::unique_ptr<LumbarPassive> lumbar_;
};

// A 300-sample window that starts low (-0.4) and changes sign at each
// crossing, high lobes at 1: with the threshold -0.5 every cycle counts,
// so the count is the number of cycles.
arma::vec Lobes(const std::vector<arma::uword>& crossings, arma::uword n = 300) {
  arma::vec x(n);
  bool high = false;
  std::size_t next = 0;
  for (arma::uword i = 0; i < n; ++i) {
    // A crossing is the first sample of the new level: {100, 110} is low up to 99, high from 100
    // to 109 and low again from 110. The list must ascend, because an entry that is never met
    // blocks those after it.
    if (next < crossings.size() && crossings[next] == i) {
      high = !high;
      ++next;
    }
    x(i) = high ? 1.0 : -0.4;
  }
  return x;
}

struct IluzCase {
  std::string name;
  arma::vec x;
  double threshold;
  std::uint32_t peaks;
};

TEST_F(LumbarPassiveBouts, CountPeaksIluzCutsCyclesAndCountsTheirPeaks) {
  // Below both levels, so even a piece that lies wholly in a low lobe (-0.4) counts and the result
  // depends on the cuts alone.
  const double cycles = -0.5;
  // Every second kept crossing is a cut, and the window's end closes the last cycle if it is far
  // enough away. {100, 111, 160} cuts at 100 and 160, giving 100 to 160 and 160 to 300, so 2; with
  // 110 dropped only 100 is left as a cut, so 1. In the case with 60 the cuts 20, 60, 100, 140,
  // 200 and the end make five cycles, and cutting the 60 makes six. The closing cycle of 100
  // samples is not cut, or there would be seven.
  const std::vector<IluzCase> cases = {
      {"constant", arma::vec(300, arma::fill::ones), cycles, 0},
      {"crossing before index 10 only", Lobes({5}), cycles, 0},
      {"first crossing at 9", Lobes({9}), cycles, 0},
      {"first crossing at 10", Lobes({10}), cycles, 1},
      {"second crossing 10 after the first is dropped", Lobes({100, 110, 160}), cycles, 1},
      {"second crossing 11 after the first stays", Lobes({100, 111, 160}), cycles, 2},
      {"a dropped crossing is still the predecessor", Lobes({20, 25, 33, 60}), cycles, 1},
      {"single crossing above the threshold", Lobes({100}), 0.5, 1},
      {"single crossing below the threshold", Lobes({100}), 2.0, 0},
      {"a sample equal to the threshold is no peak", Lobes({100}), 1.0, 0},
      {"last cut at 296 adds the end of the window", Lobes({100, 200, 296}), cycles, 2},
      {"last cut at 297 adds nothing", Lobes({100, 200, 297}), cycles, 1},
      {"cycles 40, 40, 40, 60: the long one is cut", Lobes({20, 40, 60, 80, 100, 120, 140, 170, 200}), cycles, 6},
      {"cycles 40, 40, 40, 51: no cut", Lobes({20, 40, 60, 80, 100, 120, 140, 165, 191}), cycles, 5},
      {"cycles 40, 40, 40, 52: the last is cut", Lobes({20, 40, 60, 80, 100, 120, 140, 166, 192}), cycles, 6},
      {"a constant added shifts every maximum", Lobes({100}) + 5.0, 5.5, 1},
      {"a constant added shifts every maximum, below", Lobes({100}) + 5.0, 6.0, 0},
  };
  for (const IluzCase& c : cases) {
    EXPECT_EQ(lumbar_->CountPeaksIluz(c.x, 10.0, c.threshold), c.peaks) << c.name;
  }
  // The minimum distance is truncated: 10.9 acts as 10.
  EXPECT_EQ(lumbar_->CountPeaksIluz(Lobes({100, 111, 160}), 10.9, cycles), 2u);
  // A window of a single sample is refused with an exception rather than counted as 0.
  EXPECT_THROW(lumbar_->CountPeaksIluz(arma::vec{1.0}, 10.0, 0.0), std::logic_error);
}

// Peaks and bout limits are sample positions; steps runs parallel to bouts, one entry for each.
struct BoutCase {
  std::string name;
  std::vector<arma::uword> peaks;
  std::vector<std::pair<double, double>> bouts;
  std::vector<std::int32_t> steps;
};

// At 40.0 a gap links up to 139 samples, and 140, which is 3.5 times 40, breaks the bout. A bout
// needs four peaks. One closed by a gap ends at the peak before its last, so it takes five linked
// peaks to give four steps, whereas one that reaches the end of the list keeps its last peak and
// four are enough.
TEST_F(LumbarPassiveBouts, MergePeaksIntoBoutsLinksRegularPeaks) {
  const std::vector<BoutCase> cases = {
      {"no peaks", {}, {}, {}},
      {"one peak", {5}, {}, {}},
      {"139 samples apart link", {0, 139, 179, 219}, {{0, 219}}, {4}},
      {"140 samples apart do not", {0, 140, 180, 220}, {}, {}},
      {"five then a gap end one peak early", {0, 40, 80, 120, 160, 460}, {{0, 120}}, {4}},
      {"five at the end", {0, 40, 80, 120, 160}, {{0, 160}}, {5}},
      {"four then a gap", {0, 40, 80, 120, 420}, {}, {}},
      {"four at the end", {0, 40, 80, 120}, {{0, 120}}, {4}},
      {"two bouts", {0, 40, 80, 120, 160, 500, 540, 580, 620}, {{0, 120}, {500, 620}}, {4, 4}},
  };
  for (const BoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LumbarPassive::GaitSequence> bouts = lumbar_->MergePeaksIntoBouts(arma::uvec(c.peaks), 40.0);
    // Stops the test before the loop can index past either list.
    ASSERT_EQ(bouts.size(), c.bouts.size());
    for (std::size_t i = 0; i < bouts.size(); ++i) {
      EXPECT_EQ(bouts[i].start, c.bouts[i].first);
      EXPECT_EQ(bouts[i].end, c.bouts[i].second);
      EXPECT_EQ(bouts[i].numberOfSteps, c.steps[i]);
      EXPECT_TRUE(bouts[i].valid);
      // Step times are still empty at this stage; WidenBouts fills them from the maxima.
      EXPECT_TRUE(bouts[i].stepTimes.is_empty());
    }
  }
}

struct IntersectionCase {
  std::string name;
  std::vector<std::pair<double, double>> a;
  std::vector<std::pair<double, double>> b;
  std::vector<std::pair<double, double>> overlaps;
};

// An overlap runs from the later start to the earlier end, both included, so bouts that only touch
// at 200 give a bout of zero length. One bout can overlap several of the other list and yields one
// result for each.
TEST_F(LumbarPassiveBouts, BoutIntersectionKeepsTheOverlaps) {
  const std::vector<IntersectionCase> cases = {
      {"nested", {{100, 400}}, {{120, 380}}, {{120, 380}}},
      {"touching", {{100, 200}}, {{200, 300}}, {{200, 200}}},
      {"touching, other order", {{200, 300}}, {{100, 200}}, {{200, 200}}},
      {"one list empty", {}, {{0, 100}}, {}},
      {"one across two", {{0, 100}, {200, 300}}, {{50, 250}}, {{50, 100}, {200, 250}}},
      {"equal starts", {{10, 50}}, {{10, 40}}, {{10, 40}}},
      {"apart", {{0, 10}}, {{20, 30}}, {}},
  };
  for (const IntersectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LumbarPassive::GaitSequence> overlaps =
        lumbar_->BoutIntersection(testing::Sequences(c.a), testing::Sequences(c.b));
    ASSERT_EQ(overlaps.size(), c.overlaps.size());
    for (std::size_t i = 0; i < overlaps.size(); ++i) {
      EXPECT_EQ(overlaps[i].start, c.overlaps[i].first);
      EXPECT_EQ(overlaps[i].end, c.overlaps[i].second);
      // Step counts are not carried over from either list.
      EXPECT_EQ(overlaps[i].numberOfSteps, 0);
    }
  }
}

// A bout over sample positions with `steps` steps.
LumbarPassive::GaitSequence Bout(double start, double end, std::int32_t steps = 0) {
  LumbarPassive::GaitSequence bout;
  bout.start = start;
  bout.end = end;
  bout.numberOfSteps = steps;
  // The times are placeholders; what matters is that there are as many as steps, so that merging
  // can be checked to join the vectors as well as add the counts.
  bout.stepTimes = arma::vec(static_cast<arma::uword>(steps), arma::fill::value(start / 40.0));
  return bout;
}

// WidenBouts counts the maxima from start to end inclusive, moves both limits outwards by 0.75 of
// their mean spacing, rounded up, and keeps them within the first and last sample. The first two
// bouts each hold seven maxima over 160 samples, a mean of 26.7 and a shift of about 20: 280 would
// pass 290, and 10 would fall below 0.
TEST(GaitBouts, WidenByThreeQuartersOfAStepInsideTheSignal) {
  const arma::uvec maxima{10, 50, 90, 120, 130, 160, 170, 200, 240, 280, 400, 440};
  std::vector<LumbarPassive::GaitSequence> bouts = {Bout(120, 280), Bout(10, 170), Bout(400, 440)};
  WidenBouts(bouts, maxima, 40.0, 290.0);
  // 120 ... 280 holds 120, 130, 160, 170, 200, 240, 280.
  const double mu = arma::mean(arma::diff(arma::vec{120, 130, 160, 170, 200, 240, 280}));
  EXPECT_EQ(bouts[0].numberOfSteps, 7);
  // Calculated like this and not written as 100, because 160 / 6 is not exact and the rounding up
  // could turn a last-bit excess over 20 into 21.
  EXPECT_EQ(bouts[0].start, 120.0 - std::ceil(mu * 0.75));
  // The end is kept at the last sample.
  EXPECT_EQ(bouts[0].end, 290.0);
  // Step times are the maxima themselves divided by 40, unaffected by the widening: 130 / 40 =
  // 3.25.
  testing::ExpectNear(bouts[0].stepTimes, arma::vec{3.0, 3.25, 4.0, 4.25, 5.0, 6.0, 7.0}, 0.0);
  // A widened start before the signal is its first sample.
  EXPECT_EQ(bouts[1].start, 0.0);
  // Two steps: the span stays.
  EXPECT_EQ(bouts[2].numberOfSteps, 2);
  EXPECT_EQ(bouts[2].start, 400.0);
  EXPECT_EQ(bouts[2].end, 440.0);

  // Evenly spaced maxima, 40 apart, give a shift of exactly 30 on both sides, with the limits of
  // the signal out of reach.
  std::vector<LumbarPassive::GaitSequence> even = {Bout(120, 280)};
  WidenBouts(even, arma::uvec{120, 160, 200, 240, 280}, 40.0, 1000.0);
  EXPECT_EQ(even[0].start, 90.0);
  EXPECT_EQ(even[0].end, 310.0);
}

// The second bout lies inside the first and the third reaches beyond it. Steps are added up even
// where the bouts overlap: 6 + 5 + 7 = 18.
TEST(GaitBouts, MergedBoutsEndAtTheLaterEnd) {
  std::vector<LumbarPassive::GaitSequence> bouts = {Bout(0, 300, 6), Bout(200, 250, 5), Bout(240, 500, 7)};
  MergeOverlappingBouts(bouts);
  ASSERT_EQ(bouts.size(), 1u);
  EXPECT_EQ(bouts[0].start, 0.0);
  EXPECT_EQ(bouts[0].end, 500.0);
  EXPECT_EQ(bouts[0].numberOfSteps, 18);
  EXPECT_EQ(bouts[0].stepTimes.n_elem, 18u);

  // Without a third bout, taking the end of the bout merged last would show as 250.
  std::vector<LumbarPassive::GaitSequence> inside = {Bout(0, 300, 6), Bout(200, 250, 5)};
  MergeOverlappingBouts(inside);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].end, 300.0);
}

// The limit itself still merges: 222 - 100 = 122 joins, 223 - 100 = 123 does not. The minimum
// number of steps is inclusive too, so 5 stays and 4 goes.
TEST(GaitBouts, CloseBoutsMergeAndShortOnesGo) {
  std::vector<LumbarPassive::GaitSequence> close = {Bout(0, 100, 5), Bout(222, 400, 6)};
  MergeBoutsWithin(close, 122.0);
  ASSERT_EQ(close.size(), 1u);
  EXPECT_EQ(close[0].numberOfSteps, 11);
  std::vector<LumbarPassive::GaitSequence> apart = {Bout(0, 100, 5), Bout(223, 400, 6)};
  MergeBoutsWithin(apart, 122.0);
  EXPECT_EQ(apart.size(), 2u);

  std::vector<LumbarPassive::GaitSequence> bouts = {Bout(0, 100, 4), Bout(200, 300, 5), Bout(400, 500, 0)};
  DropShortBouts(bouts, 5);
  ASSERT_EQ(bouts.size(), 1u);
  EXPECT_EQ(bouts[0].start, 200.0);
}

TEST(GaitBouts, PositionsBecomeSecondsFromTheNextSample) {
  std::vector<LumbarPassive::GaitSequence> bouts = {Bout(39, 439), Bout(0, 10)};
  // Called first because it fills the step times. The first span holds a single maximum and the
  // second none, so neither is widened.
  WidenBouts(bouts, arma::uvec{39}, 40.0, 1000.0);
  BoutsToSeconds(bouts, 40.0);
  // Start and end are taken one sample later, (39 + 1) / 40 = 1 and (439 + 1) / 40 = 11, while the
  // step time stays at 39 / 40 = 0.975.
  EXPECT_DOUBLE_EQ(bouts[0].start, 1.0);
  EXPECT_DOUBLE_EQ(bouts[0].end, 11.0);
  testing::ExpectNear(bouts[0].stepTimes, arma::vec{0.975}, 0.0);
  EXPECT_DOUBLE_EQ(bouts[1].start, 0.025);
}

// Window k holds the 300 samples from 150 * (k - 1) on, so window 0 starts 150 samples before the
// signal. The count is the length over 150, rounded up: 901 samples need a seventh window for the
// last one.
TEST(GaitWindows, CoverTheSignalWithHalfOverlappingZeroPaddedWindows) {
  EXPECT_EQ(GaitWindowCount(901), 7u);
  EXPECT_EQ(GaitWindowCount(900), 6u);
  // Each value is its index plus 1, never 0, so that padding can be told from signal.
  const arma::vec x = arma::regspace(1.0, 901.0);
  const arma::vec first = GaitWindow(x, 0);
  EXPECT_TRUE(arma::all(first.head(150) == 0.0));
  EXPECT_EQ(first(150), 1.0);
  const arma::vec last = GaitWindow(x, 6);
  // Window 6 starts at index 750, value 751. The last sample, index 900, falls on its position 150
  // and leaves 149 zeros.
  EXPECT_EQ(last(0), 751.0);
  EXPECT_EQ(last(150), 901.0);
  EXPECT_TRUE(arma::all(last.tail(149) == 0.0));
  // Window 9 would start at index 1200, past the end, and is all padding instead of an error.
  EXPECT_TRUE(arma::all(GaitWindow(x, 9) == 0.0));
}

// The runs are the marked stretches of samples, first and last included.
struct MaskCase {
  std::string name;
  std::vector<arma::uword> windows;
  arma::vec vertical;
  std::vector<std::pair<arma::uword, arma::uword>> runs;
  double tolerance = 0.15;
};

arma::vec Upright(arma::uword n) { return arma::vec(n, arma::fill::ones); }

// Upright, then `level` from sample `from` on.
arma::vec PostureChange(arma::uword n, arma::uword from, double level) {
  arma::vec v = Upright(n);
  // The change must start inside the signal, as the filled range ends at n - 1.
  v.subvec(from, n - 1).fill(level);
  return v;
}

// Overlapping windows join into one run: 3 covers 300 to 599 and 4 covers 450 to 749. A window is
// marked only if the change in it is below the tolerance, so 0.14 passes against 0.15 and 0.2 does
// not. The equality case uses 0.5, which binary holds exactly. Windows reaching beyond the signal
// are clipped and skip the test, so window 6 is marked in spite of a drop of 0.8.
TEST(GaitWindows, MarkTheirOwnSamplesUnlessThePostureChanges) {
  const std::vector<MaskCase> cases = {
      {"window 0, clipped, untested", {0}, Upright(1000), {{0, 149}}},
      {"windows 3 and 4", {3, 4}, Upright(1000), {{300, 749}}},
      {"windows 3 to 5", {3, 4, 5}, Upright(1000), {{300, 899}}},
      {"a change of posture inside window 3", {3}, PostureChange(1000, 450, 0.8), {}},
      {"a change of exactly the tolerance", {3}, PostureChange(1000, 450, 0.5), {}, 0.5},
      {"a change just below the tolerance", {3}, PostureChange(1000, 450, 0.86), {{300, 599}}},
      {"a window past the end is untested", {6}, PostureChange(1000, 900, 0.2), {{750, 999}}},
      {"a window wholly past the end", {8}, Upright(1000), {}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::uvec mask = MarkGaitWindows(c.windows, c.vertical, c.tolerance);
    // The mask has one entry for each sample of the signal, not for each window.
    ASSERT_EQ(mask.n_elem, c.vertical.n_elem);
    const std::vector<std::pair<int, int>> runs = GetSegments(mask);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(static_cast<arma::uword>(runs[i].first), c.runs[i].first);
      EXPECT_EQ(static_cast<arma::uword>(runs[i].second), c.runs[i].second);
    }
  }
}

}  // namespace
}  // namespace qumo
