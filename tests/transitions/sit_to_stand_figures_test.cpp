// The five-times run on simulated recordings against their truth: seeds 1 to
// 3, the typical and the brisk variant, noise-free and with sensor noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "metrics/metric.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

struct FigureCase {
  std::uint64_t seed;
  bool brisk;
  bool noisy;
};

// Three seeds, two variants and two noise settings give twelve cases, with the seed changing
// slowest.
std::vector<FigureCase> AllFigureCases() {
  std::vector<FigureCase> cases;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    for (bool brisk : {false, true}) {
      for (bool noisy : {false, true}) cases.push_back({seed, brisk, noisy});
    }
  }
  return cases;
}

// An even count gives the mean of the two middle values, so ten errors give the mean of the fifth
// and sixth.
double Median(std::vector<double> values) { return arma::median(arma::vec(values)); }

// Returns the first metric with this code, or null, which the caller must test before reading
// values.
const Metric* FindMetric(const std::vector<Metric>& metrics, int code) {
  for (const Metric& metric : metrics) {
    if (static_cast<int>(metric.code) == code) return &metric;
  }
  return nullptr;
}

struct PooledErrors {
  std::vector<double> start;  // s
  std::vector<double> end;    // s
};

// One case's checks; the start and end errors join the pool, whose medians
// are checked over every case (the trend filter leaves a few transitions of
// a case up to half a second long, so a single case's median of ten is not
// the measure).
void CheckCase(const FigureCase& figureCase, PooledErrors& pool) {
  SCOPED_TRACE("seed " + std::to_string(figureCase.seed) + (figureCase.brisk ? " brisk" : " typical") +
               (figureCase.noisy ? " noisy" : " clean"));
  testing::SitToStandSettings settings;
  settings.seed = figureCase.seed;
  // The seed is set first because the brisk variant is built from these settings.
  if (figureCase.brisk) settings = testing::BriskSitToStand(settings);
  const auto run = testing::OpenSitToStand(settings, figureCase.noisy, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.Analyze5xSitStand();
  const double fs = 128.0;

  std::vector<testing::TransitionTruth> rises;
  std::vector<testing::TransitionTruth> descents;
  // The truth lists both kinds in one sequence. Splitting it keeps the order, so entry i of each
  // list belongs to repetition i.
  for (const auto& t : run->truth) (t.kind > 0 ? rises : descents).push_back(t);
  // A wrong count leaves this function before the lists are indexed. The remaining cases still
  // run, but this one adds nothing to the pool.
  ASSERT_EQ(analyzer.sitToStand.size(), 5u);
  ASSERT_EQ(analyzer.standToSit.size(), 5u);

  std::vector<double> startErrors, endErrors, displacementErrors;
  // First asks only that the two intervals overlap, then measures the start against start5 and the
  // end against end95. The displacement error is relative: 0.27 m found for a true 0.30 m gives
  // 0.10. Dividing by the absolute value keeps it positive for either sign.
  const auto compare = [&](const PosturalTransitionsAnalyzer::Segment& found, const testing::TransitionTruth& truth) {
    const double start = found.start / fs;
    const double end = found.end / fs;
    EXPECT_LT(start, truth.end);
    EXPECT_GT(end, truth.start);
    startErrors.push_back(std::abs(start - truth.start5));
    endErrors.push_back(std::abs(end - truth.end95));
    displacementErrors.push_back(std::abs(found.displacement - truth.displacement) / std::abs(truth.displacement));
  };
  // Transitions are paired by position, not by nearest time, so one extra and one missed
  // transition would show as large errors.
  for (std::size_t i = 0; i < 5; ++i) {
    compare(analyzer.sitToStand[i], rises[i]);
    compare(analyzer.standToSit[i], descents[i]);
  }
  const double trialTruth = descents.back().end95 - rises.front().start5;
  const double largest = std::max(*std::max_element(startErrors.begin(), startErrors.end()),
                                  *std::max_element(endErrors.begin(), endErrors.end()));
  std::cout << "[ figures  ] seed " << figureCase.seed << (figureCase.brisk ? " brisk  " : " typical")
            << (figureCase.noisy ? " noisy" : " clean") << ": median start " << Median(startErrors) * fs << " end "
            << Median(endErrors) * fs << " samples, largest " << largest << " s, displacement "
            << Median(displacementErrors) * 100.0 << " %, trial " << analyzer.trialDuration - trialTruth << " s\n";
  // The worst of the ten starts and ten ends may be 64 samples off, while the displacement is
  // judged by its median.
  EXPECT_LE(largest, 0.5);
  EXPECT_LE(Median(displacementErrors), 0.10);
  EXPECT_NEAR(analyzer.trialDuration, trialTruth, 0.1);
  // The pool is filled before the lean checks, so a missing lean metric does not take this case
  // out of the pooled medians.
  pool.start.insert(pool.start.end(), startErrors.begin(), startErrors.end());
  pool.end.insert(pool.end.end(), endErrors.begin(), endErrors.end());

  // Codes 36 and 41 carry the lean of the rises and of the descents, one value for each transition
  // in time order.
  const Metric* riseLean = FindMetric(analyzer.metrics, 36);
  const Metric* descentLean = FindMetric(analyzer.metrics, 41);
  ASSERT_NE(riseLean, nullptr);
  ASSERT_NE(descentLean, nullptr);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(riseLean->values(i), rises[i].leanAngle, 0.5);
    EXPECT_NEAR(descentLean->values(i), descents[i].leanAngle, 0.5);
  }
  // These settings ask for no attempts, so any count above zero is a false detection.
  for (std::uint64_t count : analyzer.sitToStandFalseStarts) EXPECT_EQ(count, 0u);
}

TEST(SitToStandFigures, SeedsVariantsAndNoiseMatchTheTruth) {
  PooledErrors pool;
  for (const FigureCase& figureCase : AllFigureCases()) CheckCase(figureCase, pool);
  std::cout << "[ figures  ] every case: median start " << Median(pool.start) * 128.0 << " end "
            << Median(pool.end) * 128.0 << " samples\n";
  // The pool holds seconds. Ten samples at 128 Hz are about 0.078 s, far tighter than the half
  // second allowed to a single transition.
  EXPECT_LE(Median(pool.start) * 128.0, 10.0);
  EXPECT_LE(Median(pool.end) * 128.0, 10.0);
}

}  // namespace
}  // namespace qumo
