// The gait bout detector joins the analyser contract battery, once for each
// sensor pair, on a short noisy walk; the missing sensor is the pair's right
// one. A run is what a caller does first: find the potential bouts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "support/analyser_contract.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

// What both pairs share: making the detector, its run and its results.
template <typename Watch>
struct GaitWatchContractCommon {
  using Analyser = Watch;
  using Settings = GaitWatchSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = GaitWatchContractCommon;
    return {BuiltWith<C>("stillAccelerationMin", [](Settings& s) { s.stillAccelerationMax = 1.0; }),
            BuiltWith<C>("boutGap", [](Settings& s) { s.boutGap = 0.0; }),
            // Passes the check; beyond what a sample index can be moved by.
            BuiltWith<C>("boutMargin", [](Settings& s) { s.boutMargin = 1e300; })};
  }
  static std::unique_ptr<Watch> Make(monitors::MonitorSet& set) { return std::make_unique<Watch>(set); }
  static void Run(Watch& watch) { watch.FindPotentialBouts(); }
  static std::vector<arma::mat> Results(const Watch& watch) {
    arma::mat bouts(watch.potentialBouts.size(), 2);
    for (std::size_t b = 0; b < watch.potentialBouts.size(); ++b) {
      bouts(b, 0) = watch.potentialBouts[b].iStart;
      bouts(b, 1) = watch.potentialBouts[b].nSamples;
    }
    return {bouts};
  }
  static void FillResults(Watch& watch) { watch.potentialBouts = {GaitWatch::BoutSegment{400, 12}}; }
};

struct GaitWatchFeetContract : GaitWatchContractCommon<GaitWatchFeet> {
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = [] {
      WalkingSettings walking;
      walking.stridesPerPass = 10;
      SimulationSettings settings;
      settings.sampling.minimumInternalRate = 128.0;
      settings.errors = DayNoise();
      return Simulate(WalkingScenario(walking), settings);
    }();
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightFoot) : Walk(), details);
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(GaitWatchFeet, AnalyserContract, GaitWatchFeetContract);

// The ankle pair on a noisy walk of ankle sensors; the missing sensor is the
// right ankle.
struct GaitWatchAnklesContract : GaitWatchContractCommon<GaitWatchAnkles> {
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = NoisyAnkleWalk(10);
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightAnkle) : Walk(), details);
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(GaitWatchAnkles, AnalyserContract, GaitWatchAnklesContract);

}  // namespace
}  // namespace qumo::testing
