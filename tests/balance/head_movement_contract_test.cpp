// The head-movement analyser joins the analyser contract battery on a noisy
// simulated nodding trial; the missing sensor is the forehead. Its results
// are what it leaves in the output file and the count metrics it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "balance/head_movement.h"
#include "hdf/hdf_readers.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_head.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

// Ties the head-movement analyser to the typed battery instantiated below: the battery takes its
// types, constants and static functions from this struct, so their names and signatures have to
// stay as the battery expects them.
struct HeadMovementContract {
  using Analyser = tbi;
  using Settings = HeadMovementSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = HeadMovementContract;
    // Each entry changes one setting so that it breaks a rule: a longest cycle of half the
    // shortest leaves no spacing that could qualify, and a negative order gives the maximum search
    // no meaning.
    return {ChangedAfterBuilding<C>("shortestCycle", [](Settings& s) { s.longestCycle = s.shortestCycle / 2.0; }),
            ChangedAfterBuilding<C>("extremaOrder", [](Settings& s) { s.extremaOrder = -1; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static const SimulatedRecording& Nodding() {
    // The function-local static runs the simulation once, on first use, and later calls share that
    // recording. It is const, so a run without the forehead has to be built from it and not made
    // by changing it.
    static const SimulatedRecording nodding = [] {
      SimulationSettings settings;
      settings.errors = WalkNoise();
      return Simulate(HeadMovementScenario(NamedHeadMotion("nod")), settings);
    }();
    return nodding;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Nodding(), SensorSite::Forehead) : Nodding(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& analyser) {
    // Cycles go first, because the sway search starts at the first head minimum that this step
    // leaves in the output file.
    analyser.CalculateVerticalAngles({});
    analyser.CalculateSwayExtremes(true, 0, 0, true);
  }
  static std::vector<arma::mat> Results(Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.cycleCounts);
    for (const std::string path :
         {"/Events/mTBI/Head Rotation Minima", "/Processed/mTBI/Head Orientation", "/Processed/mTBI/Trunk Orientation",
          "/Processed/mTBI/Sternum ML Sway Angle", "/Processed/mTBI/Lumbar ML Sway Angle",
          "/Measures/mTBI/Forehead Sagittal ROM/values", "/Measures/mTBI/Sternum Sagittal Maximum Velocity/values",
          "/Measures/mTBI/Sternum ML Sway Angle Maxima/values", "/Measures/mTBI/Lumbar ML Sway Angle Minima/seconds"}) {
      results.push_back(hdf::ReadH5Matrix(analyser.outputFile, path, -1, -1));
    }
    return results;
  }
  static void FillResults(Analyser& analyser) {
    Metric count(Metric::Code(276), Metric::Location(26));
    // A made-up count under the code and location the nodding step uses, so the kept metrics are
    // not empty even without an analysis.
    count.values = arma::mat{3.0};
    analyser.cycleCounts = {count};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadMovement, AnalyserContract, HeadMovementContract);

}  // namespace
}  // namespace qumo::testing
