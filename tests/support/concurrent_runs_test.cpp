/*
 * Checks the count of ConcurrentRunsThatDiffer with jobs whose differences are known beforehand,
 * and that HostProducts repeats for a seed.
 */
#include "support/concurrent_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

using qumo::testing::ConcurrentRunsThatDiffer;
using qumo::testing::RunNumbers;

TEST(ConcurrentRuns, JobsThatDependOnTheirIndexOnlyNeverDiffer) {
  EXPECT_EQ(ConcurrentRunsThatDiffer(8, 3, [](int j) { return RunNumbers{1.0 * j, std::sqrt(2.0 + j)}; }), 0);
}

// Every concurrent run of a job whose numbers change from call to call
// counts; so does one that throws, and one whose NaN has other bits.
TEST(ConcurrentRuns, EveryConcurrentRunWithOtherBitsCounts) {
  std::atomic<int> calls{0};
  // The runs alone take 0 to 3 and the two rounds 4 to 11, so all 4 * 2 concurrent runs differ.
  EXPECT_EQ(ConcurrentRunsThatDiffer(4, 2, [&](int) { return RunNumbers{1.0 * calls++}; }), 8);
  std::atomic<int> runs{0};
  // Runs 0 to 3 are those made alone, so only the concurrent run of job 2 throws.
  EXPECT_EQ(ConcurrentRunsThatDiffer(4, 1,
                                     [&](int j) {
                                       if (runs++ >= 4 && j == 2) {
                                         throw std::runtime_error("gives no numbers");
                                       }
                                       return RunNumbers{1.0};
                                     }),
            1);
  std::atomic<int> nans{0};
  // The first two calls are the runs alone, so both concurrent runs get the other NaN.
  EXPECT_EQ(ConcurrentRunsThatDiffer(2, 1, [&](int) { return RunNumbers{nans++ < 2 ? std::nan("1") : std::nan("2")}; }),
            2);
  EXPECT_EQ(ConcurrentRunsThatDiffer(2, 1, [](int) { return RunNumbers{0.0}; }), 0);
  std::atomic<int> zeros{0};
  // The zeros are equal under == but differ in the sign bit, so the one concurrent run counts.
  EXPECT_EQ(ConcurrentRunsThatDiffer(1, 1, [&](int) { return RunNumbers{zeros++ == 0 ? 0.0 : -0.0}; }), 1);
}

TEST(ConcurrentRuns, HostProductsDependOnTheSeedOnly) {
  EXPECT_EQ(qumo::testing::HostProducts(3, 2), qumo::testing::HostProducts(3, 2));
  EXPECT_NE(qumo::testing::HostProducts(3, 2), qumo::testing::HostProducts(4, 2));
  EXPECT_EQ(qumo::testing::HostProducts(3, 2).size(), 80u * 80u);
}

}  // namespace
