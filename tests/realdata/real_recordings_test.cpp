// The analyses on the real recordings of ../shared/realdata (skipped where
// the folder is absent): every target marked as checked is met.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/real_recording_figures.h"

namespace qumo::testing {
namespace {

void ExpectCheckedTargetsMet(const std::vector<RealFigure>& figures) {
  for (const RealFigure& figure : figures) {
    const std::string line = figure.recording + ": " + FigureLine(figure);
    std::cout << line << "\n";
    if (figure.checked) {
      EXPECT_TRUE(MeetsTarget(figure)) << line;
    }
  }
}

TEST(RealRecordings, FootGaitTargetsHoldAgainstTruth) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  ExpectCheckedTargetsMet(FootGaitFigures(folder));
}

TEST(RealRecordings, LumbarGaitTargetsHoldAgainstTruth) {
  const std::string folder = RealDataDirectory();
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  ExpectCheckedTargetsMet(LumbarGaitFigures(folder));
}

}  // namespace
}  // namespace qumo::testing
