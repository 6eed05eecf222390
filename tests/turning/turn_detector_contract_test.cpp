// The heading-rate turn detector joins the analyser contract battery on a
// noisy simulated walk with turns; the missing sensor is the lumbar one,
// which the detector refuses when it is built. Its results are its metrics,
// the turn intervals and the heading rates it found them on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "turning/turn_detector.h"
#include "turning/turning_runs.h"

namespace qumo::testing {
namespace {

struct TurnDetectorContract {
  using Analyser = TurnDetector;
  using Settings = TurnDetectorSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = TurnDetectorContract;
    return {BuiltWith<C>("smoothingCutoff", [](Settings& s) { s.smoothingCutoff = 0.0; }),
            BuiltWith<C>("dipDepth", [](Settings& s) { s.dipDepth = -0.1; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = MISSING_LUMBAR_FOR_TURN_DETECTION;
  static constexpr bool kChecksWhenBuilt = true;

  static const SimulatedRecording& Turns() {
    static const SimulatedRecording turns = SimulateTurningCase({"turns", 1, true});
    return turns;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Turns(), SensorSite::LumbarSpine) : Turns(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& analyser) {
    analyser.DetectTurns();
    analyser.Analyze();
  }
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(analyser.GetTurnEpochDays());
    results.push_back(analyser.headingRotationRate);
    results.push_back(analyser.yawUnwrapped);
    return results;
  }
  static void FillResults(Analyser& analyser) {
    analyser.turns.assign(1, TurnDetector::Turn{});
    analyser.headingRotationRate = arma::vec{0.1, 0.2};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(TurnDetector, AnalyserContract, TurnDetectorContract);

}  // namespace
}  // namespace qumo::testing
