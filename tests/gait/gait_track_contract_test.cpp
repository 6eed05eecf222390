// The foot gait analyser joins the analyser contract battery through its
// public interface on a short simulated walk; the missing sensor is the right
// foot, which the analyser refuses when it is built.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gait/gait_track.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {
namespace {

struct GaitTrackContract {
  using Analyser = gt::GaitTrack;
  using Settings = gt::GaitTrackSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = GaitTrackContract;
    return {ChangedAfterBuilding<C>("edgeCutoff", [](Settings& s) { s.edgeCutoff = -4.0; }),
            ChangedAfterBuilding<C>("stepDurationMin", [](Settings& s) { s.stepDurationMax = s.stepDurationMin; }),
            ChangedAfterBuilding<C>("templateIterations", [](Settings& s) { s.templateIterations = 0; }),
            // Valid durations, but beyond an int of samples at the upsampled rate.
            ChangedAfterBuilding<C>("shiftMargin", [](Settings& s) { s.shiftMargin = 1e300; }),
            ChangedAfterBuilding<C>("dwellDurationMin", [](Settings& s) { s.dwellDurationMin = 1e300; }),
            ChangedAfterBuilding<C>("burstMargin", [](Settings& s) { s.burstMargin = 1e300; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = [] {
      WalkingSettings walking;
      walking.passes = 1;
      walking.stridesPerPass = 10;
      return Simulate(WalkingScenario(walking), {});
    }();
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightFoot) : Walk(), details);
  }
  static std::unique_ptr<gt::GaitTrack> Make(monitors::MonitorSet& set) { return std::make_unique<gt::GaitTrack>(set); }
  static void Run(gt::GaitTrack& track) { track.ProcessData(); }
  static std::vector<arma::mat> Results(gt::GaitTrack& track) {
    std::vector<arma::mat> results = MetricResults(track.metrics);
    results.push_back(track.GetStepEpochDays());
    results.push_back(track.GetValidStridePairEpochDays());
    return results;
  }
  static void FillResults(gt::GaitTrack&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(GaitTrack, AnalyserContract, GaitTrackContract);

}  // namespace
}  // namespace qumo::testing
