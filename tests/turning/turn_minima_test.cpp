// Minima of a rate with exactly still pauses, and the heading rates of every
// sensor written for the details file.
#include "turning/turn_minima.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "turning/turn_detector.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// The expected minima are sample indices into x, in ascending order.
struct MinimaCase {
  std::string name;
  arma::vec x;
  std::vector<unsigned> minima;
};

// A run of equal samples counts once, when the samples beside it are higher, and the index
// reported is its middle rounded down. In {3, 1, 1, 1, 1, 2} the run covers indices 1 to 4, the
// middle is 2.5 and the expected index is 2. The first and last samples need only one higher
// neighbour, but a signal that is flat throughout has no higher sample and gives nothing.
TEST(StillRunMinima, CountsStrictMinimaAndLowRunsOnceAtTheirMiddle) {
  const double nan = arma::datum::nan;
  const std::vector<MinimaCase> cases = {
      {"strict minima and the ends", {1.0, 2.0, 0.5, 3.0, 2.0}, {0, 2, 4}},
      {"a flat run between higher samples", {3.0, 1.0, 1.0, 1.0, 1.0, 2.0}, {2}},
      {"a flat run at the start", {0.0, 0.0, 0.0, 1.0, 2.0}, {1}},
      {"a flat run at the end", {2.0, 1.0, 0.0, 0.0}, {2}},
      {"a flat shoulder is no minimum", {3.0, 1.0, 1.0, 0.0, 2.0}, {3}},
      {"one flat signal has none", {1.0, 1.0, 1.0}, {}},
      {"NaN never counts", {2.0, nan, 2.0, 1.0, 3.0}, {3}},
      {"empty", arma::vec(), {}},
  };
  for (const MinimaCase& c : cases) {
    EXPECT_EQ(FindMinimaOrStillRuns(c.x), c.minima) << c.name;
  }
}

// Each dataset must have one entry per sample of the monitor set, so that a rate can be matched to
// its sample by index alone.
TEST(MonitorHeadingRates, WritesEverySensorsVerticalRateAndSkipsNothingWithoutADetailsFile) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turn-360", 1, false});
  const auto run = testing::OpenSimulatedWalk(recording);
  WriteMonitorHeadingRates(*run->monitorSet, run->details);
  const std::size_t n = run->monitorSet->GetNoSamples();
  for (const std::string location : {"Left Foot", "Right Foot", "Lumbar Spine", "Sternum"}) {
    const std::string group = "/Algorithms/Heading Rates/" + location;
    EXPECT_EQ(testing::DataSetDims(*run->details, group + "/rotationalRateVertical").front(), n) << location;
    EXPECT_EQ(testing::DataSetDims(*run->details, group + "/rotationalRateVerticalSmoothed").front(), n) << location;
  }
  const std::vector<double> lumbar =
      testing::DataSetDoubles(*run->details, "/Algorithms/Heading Rates/Lumbar Spine/rotationalRateVertical");
  // Adding rate / 128 integrates rad/s over samples 1/128 s apart. One full turn must come to 2
  // pi, about 6.283 rad, within 0.01 rad, and with a positive sign.
  double turned = 0.0;
  for (const double rate : lumbar) turned += rate / 128.0;
  EXPECT_NEAR(turned, 2.0 * arma::datum::pi, 0.01);

  // There is nothing to read back here: this part passes if the call with a null file returns
  // without throwing.
  const auto noDetails = testing::OpenSimulatedWalk(recording, false);
  WriteMonitorHeadingRates(*noDetails->monitorSet, nullptr);
}

}  // namespace
}  // namespace qumo
