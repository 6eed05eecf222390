// The selection steps of detection on hand-built velocities.
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "support/expect_near.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

using transitions::Segment;
constexpr double kSelectionRate = 128.0;

// Zeros with a half-sine bump of about `peak` over samples [first, last],
// tilted a little so that its maximum is a single sample.
arma::vec Bump(arma::uword n, arma::uword first, arma::uword last, double peak) {
  arma::vec v(n, arma::fill::zeros);
  // The sine's argument would reach 0 at first - 1 and pi at last + 1, so each sample from first
  // to last is nonzero. With 100 samples the two middle ones, at 50/101 and 51/101 of pi, have
  // equal sines; the tilt, which grows by less than 0.1 percent over the bump, breaks that tie.
  for (arma::uword i = first; i <= last; ++i) {
    const double tilt = 1.0 + 1e-3 * static_cast<double>(i - first) / static_cast<double>(last - first + 1);
    v(i) = tilt * peak * std::sin(kPi * (i - first + 1) / (last - first + 2));
  }
  return v;
}

TEST(FindCandidates, AVelocityOfZeroHasNone) {
  const arma::vec v(500, arma::fill::zeros);
  for (bool rising : {true, false}) {
    EXPECT_TRUE(transitions::FindCandidates(v, v, v, arma::vec(), kSelectionRate, rising).empty());
  }
  // Two samples are too few for a candidate, even though the velocity is positive throughout.
  const arma::vec two(2, arma::fill::ones);
  EXPECT_TRUE(transitions::FindCandidates(two, two, two, arma::vec(), kSelectionRate, true).empty());
}

TEST(FindCandidates, ABumpBetweenZerosReachesTwoSamplesBeyondIt) {
  const arma::vec v = Bump(400, 100, 199, 0.5);
  const std::vector<Segment> rises =
      transitions::FindCandidates(v, v, arma::vec(400, arma::fill::zeros), arma::vec(), kSelectionRate, true);
  ASSERT_EQ(rises.size(), 1u);
  // The bump covers samples 100 to 199, so the range takes in zeros at 98, 99, 200 and 201.
  EXPECT_EQ(rises[0].start, 98);
  EXPECT_EQ(rises[0].end, 201);
  // Without a trend the displacement is the velocity's sum over the bump.
  EXPECT_NEAR(rises[0].displacement, arma::accu(v.subvec(98, 200)) / kSelectionRate, 1e-15);
  // The velocity holds samples 98 to 200, without the end, which gives 201 - 98 = 103 values. The
  // lean angles have one more, for the end itself.
  EXPECT_EQ(rises[0].velocity.n_elem, 103u);
  EXPECT_EQ(rises[0].leanAngles.n_elem, 104u);
  // An empty lean vector is accepted and gives zeros of the full length, not empty angles.
  EXPECT_EQ(rises[0].leanAngle, 0.0);
  EXPECT_TRUE(arma::all(rises[0].leanAngles == 0.0));
  EXPECT_EQ(rises[0].falseStarts, 0);
  EXPECT_TRUE(transitions::FindCandidates(v, v, v, arma::vec(), kSelectionRate, false).empty());

  // Mirrored: a descent, whose displacement uses the velocity's own ends.
  const arma::vec down = -v;
  // The ones and v in the second and third places would change the displacement if a descent used
  // them. Its own velocity is zero at both ends, so the result is the exact mirror of the rise.
  const std::vector<Segment> descents =
      transitions::FindCandidates(down, arma::vec(400, arma::fill::ones), v, arma::vec(), kSelectionRate, false);
  ASSERT_EQ(descents.size(), 1u);
  EXPECT_EQ(descents[0].start, 98);
  EXPECT_EQ(descents[0].end, 201);
  EXPECT_NEAR(descents[0].displacement, -rises[0].displacement, 1e-15);
}

TEST(FindCandidates, ARiseLessTheTrendAtItsEnds) {
  const arma::vec v = Bump(400, 100, 199, 0.5);
  const arma::vec trend(400, arma::fill::value(0.01));
  const std::vector<Segment> rises = transitions::FindCandidates(v, v, trend, arma::vec(), kSelectionRate, true);
  ASSERT_EQ(rises.size(), 1u);
  // The constant trend is taken off each of the 103 samples from 98 to 200, which lowers the sum
  // by 103 * 0.01 before the division by the rate.
  EXPECT_NEAR(rises[0].displacement, (arma::accu(v.subvec(98, 200)) - 103 * 0.01) / kSelectionRate, 1e-15);
}

TEST(FindCandidates, ABumpStillRisingAtTheLastSampleEndsThere) {
  // The full bump peaks near sample 299. Cut at sample 339 it is still about 0.4, so the velocity
  // does not return to zero and the candidate has to end on the last valid index.
  const arma::vec v = Bump(400, 200, 398, 0.5).head(340);
  const std::vector<Segment> rises =
      transitions::FindCandidates(v, v, arma::vec(340, arma::fill::zeros), arma::vec(), kSelectionRate, true);
  ASSERT_EQ(rises.size(), 1u);
  EXPECT_EQ(rises[0].end, 339);
}

TEST(FindCandidates, TheLeanOfEachSampleWithTheLastOneZero) {
  const arma::vec v = Bump(300, 100, 149, 0.5);
  // A lean that grows with the index gives each sample its own value, so a range shifted by one
  // sample would show.
  const arma::vec lean = arma::linspace<arma::vec>(0.0, 1.0, 300);
  const std::vector<Segment> rises =
      transitions::FindCandidates(v, v, arma::vec(300, arma::fill::zeros), lean, kSelectionRate, true);
  ASSERT_EQ(rises.size(), 1u);
  const Segment& r = rises[0];
  // The tolerance is zero because the angles are copied from the range, end excluded.
  testing::ExpectNear(arma::vec(r.leanAngles.head(r.end - r.start)), arma::vec(lean.subvec(r.start, r.end - 1)), 0.0);
  EXPECT_EQ(r.leanAngles(r.leanAngles.n_elem - 1), 0.0);
  // The lean grows, so the largest copied value is the one at end - 1. The zero stored for the end
  // does not count as a measured lean.
  EXPECT_EQ(r.leanAngle, lean(r.end - 1));
}

TEST(FindCandidates, TwoBumpsAreTwoCandidates) {
  // The three bumps do not overlap, so their sum keeps each shape. The subtracted one is the
  // single descent, and each range again reaches two samples beyond its bump, as in 448 to 551 for
  // 450 to 549.
  const arma::vec v = Bump(600, 100, 199, 0.5) + Bump(600, 300, 399, 0.4) - Bump(600, 450, 549, 0.3);
  const arma::vec zero(600, arma::fill::zeros);
  const std::vector<Segment> rises = transitions::FindCandidates(v, v, zero, arma::vec(), kSelectionRate, true);
  const std::vector<Segment> descents = transitions::FindCandidates(v, v, zero, arma::vec(), kSelectionRate, false);
  ASSERT_EQ(rises.size(), 2u);
  ASSERT_EQ(descents.size(), 1u);
  EXPECT_EQ(rises[1].start, 298);
  EXPECT_EQ(descents[0].start, 448);
  EXPECT_EQ(descents[0].end, 551);
}

// The narrowed range, found independently: the first sample whose ramp-
// corrected cumulative sum reaches the start share, the last below the end share.
TEST(NarrowTransitions, KeepsTheShareBetweenTheThresholds) {
  const arma::vec v = Bump(400, 100, 199, 0.5) + 0.02;  // ends off zero: the ramp matters
  for (bool rising : {true, false}) {
    SCOPED_TRACE(rising ? "rise" : "descent");
    // Negating the signal changes the sign of the cumulative sum and of its total alike, so the
    // shares, and with them the expected range, are the same for both directions.
    const arma::vec signal = rising ? v : arma::vec(-v);
    std::vector<Segment> list(1);
    list[0].start = 90;
    list[0].end = 210;
    // This value is unrelated to the signal. Narrowing moves the start and end but must leave the
    // displacement as it was.
    list[0].displacement = 0.3;
    transitions::NarrowTransitions(list, signal, kSelectionRate, 0.05, 0.95, rising);
    const arma::vec x = v.subvec(90, 210);
    // The ramp joins the first and last velocity of the range, so the corrected signal is zero at
    // both ends and the offset of 0.02 adds nothing to the sum.
    const arma::vec ramp = arma::linspace<arma::vec>(x(0), x(x.n_elem - 1), x.n_elem);
    const arma::vec c = arma::cumsum(x - ramp);
    const double total = c(c.n_elem - 1);
    // Both searches stop inside the range: the sum starts at 0, below the end share, and finishes
    // at the total, above the start share.
    int start = 90;
    while (c(start - 90) < 0.05 * total) ++start;
    int end = 210;
    while (c(end - 90) > 0.95 * total) --end;
    EXPECT_EQ(list[0].start, start);
    EXPECT_EQ(list[0].end, end);
    EXPECT_EQ(list[0].displacement, 0.3);
  }
}

TEST(ResolveOverlaps, ARiseReachingIntoADescentIsCutWhereTheVelocityStopsBeingPositive) {
  // The velocity is positive up to sample 27, zero at 28 and negative from 29. The rise 10 to 35
  // and the descent 25 to 60 overlap; going on from the descent's start at 25, the first sample
  // that is not positive is 28. The rise then ends one before it and the descent starts one after
  // it.
  arma::vec v(100, arma::fill::value(0.1));
  v.subvec(28, 99).fill(-0.1);
  v(28) = 0.0;
  std::vector<Segment> rises(1);
  rises[0].start = 10;
  rises[0].end = 35;
  std::vector<Segment> descents(1);
  descents[0].start = 25;
  descents[0].end = 60;
  transitions::ResolveOverlaps(rises, descents, v);
  ASSERT_EQ(rises.size(), 1u);
  ASSERT_EQ(descents.size(), 1u);
  EXPECT_EQ(rises[0].end, 27);
  EXPECT_EQ(descents[0].start, 29);

  // Mirrored: a descent reaching into a rise.
  std::vector<Segment> laterRises(1);
  laterRises[0].start = 40;
  laterRises[0].end = 80;
  std::vector<Segment> earlierDescents(1);
  earlierDescents[0].start = 20;
  earlierDescents[0].end = 50;
  // With the signs turned, w is already positive at the rise's start of 40, so the cut falls there
  // at once and leaves ends of 39 and 41.
  const arma::vec w = -v;
  transitions::ResolveOverlaps(laterRises, earlierDescents, w);
  EXPECT_EQ(earlierDescents[0].end, 39);  // w(40) is not negative
  EXPECT_EQ(laterRises[0].start, 41);
}

TEST(ResolveOverlaps, ATransitionCutToNothingIsRemoved) {
  // The velocity is negative everywhere, so the cut falls on the descent's start, 11. The second
  // rise overlaps nothing and shows that removal takes out the right entry.
  const arma::vec v(100, arma::fill::value(-0.1));
  std::vector<Segment> rises(2);
  rises[0].start = 10;
  rises[0].end = 40;
  rises[1].start = 70;
  rises[1].end = 90;
  std::vector<Segment> descents(1);
  descents[0].start = 11;
  descents[0].end = 60;
  transitions::ResolveOverlaps(rises, descents, v);
  // The rise ends at k - 1 = 10, its start.
  ASSERT_EQ(rises.size(), 1u);
  EXPECT_EQ(rises[0].start, 70);
  ASSERT_EQ(descents.size(), 1u);
  // The descent keeps its shortened start even though the rise it was cut against is gone.
  EXPECT_EQ(descents[0].start, 12);
}

TEST(UpdateLeanAngles, TakesTheLargestOverTheFinalRange) {
  std::vector<Segment> list(1);
  list[0].start = 2;
  list[0].end = 5;
  // The old value is larger than any lean in the vector, so it would survive if the update took
  // the maximum with it instead of replacing it.
  list[0].leanAngle = 9.0;
  // Samples 2 to 4 hold 0.2, 0.4 and 0.3. The 0.9 before the start and the 0.8 at the end itself
  // are larger and must not be taken, so the end is excluded.
  const arma::vec lean{0.9, 0.1, 0.2, 0.4, 0.3, 0.8};
  transitions::UpdateLeanAngles(list, lean);
  EXPECT_EQ(list[0].leanAngle, 0.4);
}

}  // namespace
}  // namespace qumo
