// One detector for two wrists in turn gives each wrist the results of a
// detector of its own, whether the location is set or assigned; and the
// detector joins the contract battery on a noisy two-wrist recording.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "upper_limb/tremor_detector.h"
#include "upper_limb/tremor_runs.h"

namespace qumo::testing {
namespace {

// Built on the first call and then shared, so the tests and contract runs in this program simulate
// it only once. The fields are frequency, displacement, rotation, voluntary amplitude, seed and
// noise: the left wrist trembles at 5.0 Hz and makes a 6 mm voluntary movement, the right trembles
// at 6.3 Hz and makes none. The checks below rely on both differences.
const SimulatedRecording& TwoWrists() {
  static const SimulatedRecording recording =
      SimulateTwoWrists({5.0, 1e-3, 0.03, 0.006, 1, true}, {6.3, 2e-3, 0.02, 0.0, 2, true});
  return recording;
}

// Assigning the field bypasses SetLocation, so DetectTremor itself has to notice the new location.
// The metrics are returned as a copy, which a later call on the same detector can't overwrite.
std::vector<Metric> DetectAt(TremorDetector& detector, monitors::Location location, bool assign) {
  if (assign) {
    detector.tremorLocation = location;
  } else {
    detector.SetLocation(location);
  }
  detector.DetectTremor();
  return detector.metrics;
}

TEST(TremorDetectorReuse, OneDetectorForBothWristsMatchesOneDetectorPerWrist) {
  const auto run = OpenSimulatedWalk(TwoWrists(), false);
  // Index 0 is the left wrist and 1 the right. Metric 2 holds the tremor frequency, so windows
  // with tremor on both wrists differ by about 1.3 Hz; a window that is NaN on either side
  // compares false and isn't counted.
  std::vector<std::vector<Metric>> fresh;
  for (const monitors::Location wrist : {monitors::LeftWrist, monitors::RightWrist}) {
    TremorDetector own(*run->monitorSet);
    own.estimateRateRequested = 1.0;
    fresh.push_back(DetectAt(own, wrist, false));
  }
  // The two wrists differ, so a reused search would show.
  ASSERT_GT(arma::accu(arma::abs(fresh[0][2].values - fresh[1][2].values) > 1.0), 10u);
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "location assigned" : "location set");
    // A new detector for each route, so that the assigned pass can't profit from a search made in
    // the pass before.
    TremorDetector reused(*run->monitorSet);
    reused.estimateRateRequested = 1.0;
    const std::vector<Metric> left = DetectAt(reused, monitors::LeftWrist, assign);
    const std::vector<Metric> right = DetectAt(reused, monitors::RightWrist, assign);
    ExpectSameResults(MetricResults(left), MetricResults(fresh[0]));
    ExpectSameResults(MetricResults(right), MetricResults(fresh[1]));
    // The identifier must follow the second location too; the left wrist's would be TRLWPMP.
    EXPECT_EQ(right[0].identifier, "TRRWPMP");
  }
}

TEST(TremorDetectorReuse, TheIntervalsHoldTheLastLocationsBoutsAndEachLocationKeepsItsOwn) {
  const auto run = OpenSimulatedWalk(TwoWrists());
  TremorDetector detector(*run->monitorSet);
  detector.estimateRateRequested = 1.0;
  DetectAt(detector, monitors::LeftWrist, false);
  DetectAt(detector, monitors::RightWrist, false);
  // The run still holds the file open for writing, so its buffers must reach the disk before the
  // file is opened again by name.
  run->details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details(run->details->getFileName(), H5F_ACC_RDONLY);
  const std::vector<double> intervals = DataSetDoubles(details, "/Intervals/Tremor/epochDays");
  const std::vector<double> right =
      DataSetDoubles(details, "/Algorithms/Tremor/Right Wrist/Tremor Detection/tremorBoutsEpochDays");
  const std::vector<double> left =
      DataSetDoubles(details, "/Algorithms/Tremor/Left Wrist/Tremor Detection/tremorBoutsEpochDays");
  EXPECT_EQ(intervals, right);
  EXPECT_FALSE(left.empty());
  // Only the left wrist moves voluntarily: its action bout stays in its own
  // group, the intervals hold the right wrist's none.
  EXPECT_FALSE(DataSetDoubles(details, "/Algorithms/Tremor/Left Wrist/Action Detection/actionBoutsEpochDays").empty());
  EXPECT_TRUE(DataSetDoubles(details, "/Algorithms/Tremor/Right Wrist/Action Detection/actionBoutsEpochDays").empty());
  EXPECT_TRUE(DataSetDoubles(details, "/Intervals/Action/epochDays").empty());
  EXPECT_TRUE(details.nameExists("/Metrics/Tremor/Left Wrist"));
  EXPECT_TRUE(details.nameExists("/Metrics/Tremor/Right Wrist"));
}

// Tells the shared contract battery how to open a recording, then build, break, run and read a
// tremor detector.
struct TremorDetectorContract {
  using Analyser = TremorDetector;
  using Settings = TremorDetectorSettings;
  // Built as Make builds it, with one setting broken.
  template <typename Change>
  static BrokenSetting<Analyser> Broken(std::string name, Change change) {
    // The change is captured by value because the builder runs after Broken has returned.
    return {std::move(name), [change](monitors::MonitorSet& set) {
              Settings settings;
              change(settings);
              auto detector = std::make_unique<TremorDetector>(set, settings);
              detector->estimateRateRequested = 1.0;
              return detector;
            }};
  }
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    // Moving the upper edge onto the lower leaves an action band of zero width, listed under the
    // lower edge's name.
    return {Broken("actionBandLow", [](Settings& s) { s.actionBandHigh = s.actionBandLow; }),
            Broken("gaitHarmonics", [](Settings& s) { s.gaitHarmonics = 0; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  // Removes the wrist that Run asks for but leaves the right one, so the constructor still finds a
  // wrist and the refusal has to come from the run.
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(TwoWrists(), SensorSite::LeftWrist) : TwoWrists(), details);
  }
  static std::unique_ptr<TremorDetector> Make(monitors::MonitorSet& set) {
    auto detector = std::make_unique<TremorDetector>(set);
    detector->estimateRateRequested = 1.0;
    return detector;
  }
  // As the daily reports do: the location assigned, then one call.
  static void Run(TremorDetector& detector) {
    detector.tremorLocation = monitors::LeftWrist;
    detector.DetectTremor();
  }
  static std::vector<arma::mat> Results(const TremorDetector& detector) {
    std::vector<arma::mat> results = MetricResults(detector.metrics);
    // Bumps are compared as well as metrics, one row each; with no bumps the matrix is 0 by 5.
    arma::mat bumps(detector.allBumps.size(), 5);
    for (arma::uword b = 0; b < bumps.n_rows; ++b) {
      const TremorDetector::Bump& bump = detector.allBumps[b];
      // The cast is needed because braces don't allow an integer variable to narrow to double.
      bumps.row(b) = arma::rowvec{double(bump.window), bump.frequency, bump.powerEA, bump.powerRV, bump.powerFraction};
    }
    results.push_back(bumps);
    return results;
  }
  // Stands in for a search with two windows, at 2 and 3 s. FindTremor checks its band against the
  // frequency grid, so that must be filled first, and CollectMetrics reads what FindTremor leaves.
  static void FillResults(TremorDetector& detector) {
    detector.times = {2.0, 3.0};
    detector.epochDays = 18262.0 + detector.times / 86400.0;
    detector.frequencies = arma::regspace<arma::vec>(0.0, 512.0) / 32.0;
    detector.gaitDetected = {false, true};
    detector.actionDetected = {true, false};
    detector.tremorDetected = {false, false};
    TremorDetector::Bump bump;
    bump.frequency = 5.0;
    bump.powerFraction = 0.5;
    bump.powerEA = 1.0;
    detector.allBumps = {bump};
    detector.FindTremor();
    detector.CollectMetrics();
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(TremorDetector, AnalyserContract, TremorDetectorContract);

}  // namespace qumo::testing
