// The rotation-test analyser and the arm coordination analysis join the
// analyser contract battery: the rotation test of both wrists, and a short
// walk with swinging wrists given its true steps. The missing sensor is the
// left wrist.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "support/motion_simulator_rotation.h"
#include "support/sensor_noise.h"
#include "support/truth_step_epoch_days.h"
#include "turning/coordination_analysis.h"
#include "turning/rotation_analyzer.h"

namespace qumo::testing {
namespace {

struct RotationAnalyzerContract {
  using Analyser = RotationAnalyzer;
  using Settings = RotationAnalyzerSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = RotationAnalyzerContract;
    return {ChangedAfterBuilding<C>("smoothedReduction", [](Settings& s) { s.smoothedReduction = 1.0; }),
            ChangedAfterBuilding<C>("initialCutoff", [](Settings& s) { s.maxSmoothingPasses = 1000; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  // Without the left wrist the analyser is built on the right one; the
  // left one fails when the test sets it.
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Test() {
    static const SimulatedRecording test = [] {
      SimulationSettings settings;
      settings.errors = WalkNoise();
      return Simulate(RotationTestScenario(NamedRotationTestSettings()), settings);
    }();
    return test;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Test(), SensorSite::LeftWrist) : Test(), details);
  }
  static std::unique_ptr<RotationAnalyzer> Make(monitors::MonitorSet& set) {
    return std::make_unique<RotationAnalyzer>(set);
  }
  // What the rotation test does: each location in turn on one analyser.
  static void Run(RotationAnalyzer& analyzer) {
    for (const monitors::Location wrist : {monitors::LeftWrist, monitors::RightWrist}) {
      analyzer.SetLocation(wrist);
      analyzer.Analyze();
    }
  }
  static std::vector<arma::mat> Results(const RotationAnalyzer& analyzer) {
    std::vector<arma::mat> results = MetricResults(analyzer.metrics);
    results.push_back(analyzer.rotationRate);
    results.push_back(analyzer.rotation);
    results.push_back(analyzer.translation);
    results.push_back(arma::conv_to<arma::mat>::from(analyzer.rateMaxima));
    results.push_back(arma::conv_to<arma::mat>::from(analyzer.rotationMaxima));
    return results;
  }
  static void FillResults(RotationAnalyzer& analyzer) {
    analyzer.rotationRate = arma::vec{1.0, 2.0};
    analyzer.rotationMaxima = {4, 9};
  }
};

struct CoordinationAnalysisContract {
  using Analyser = CoordinationAnalysis;
  using Settings = CoordinationAnalysisSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = CoordinationAnalysisContract;
    return {ChangedAfterBuilding<C>("sampleRate", [](Settings& s) { s.sampleRate = 0.0; }),
            ChangedAfterBuilding<C>("secondsAfterStep", [](Settings& s) { s.secondsAfterStep = -1.0; }),
            // Passes the check but is no count of samples at 128 Hz.
            ChangedAfterBuilding<C>("secondsBeforeStep", [](Settings& s) { s.secondsBeforeStep = 1e300; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = [] {
      WalkingSettings walking;
      walking.passes = 1;
      walking.stridesPerPass = 6;
      walking.wrists = true;
      SimulationSettings settings;
      settings.errors = WalkNoise();
      return Simulate(WalkingScenario(walking), settings);
    }();
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::LeftWrist) : Walk(), details);
  }
  static std::unique_ptr<CoordinationAnalysis> Make(monitors::MonitorSet& set) {
    auto analysis = std::make_unique<CoordinationAnalysis>(set);
    analysis->stepEpochDays = TruthStepEpochDays(Walk().truth, set.GetEpochDays()(0));
    return analysis;
  }
  // What the walk test does: each wrist in turn.
  static void Run(CoordinationAnalysis& analysis) {
    for (const monitors::Location wrist : {monitors::LeftWrist, monitors::RightWrist}) {
      analysis.analysisLocation = wrist;
      analysis.Analyze();
    }
  }
  static std::vector<arma::mat> Results(const CoordinationAnalysis& analysis) {
    return MetricResults(analysis.metrics);
  }
  static void FillResults(CoordinationAnalysis& analysis) {
    Metric metric(Metric::Code(87), Metric::Location(0));
    metric.values = arma::mat{{50.0, 60.0}};
    analysis.metrics = {metric};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(RotationAnalyzer, AnalyserContract, RotationAnalyzerContract);
INSTANTIATE_TYPED_TEST_SUITE_P(CoordinationAnalysis, AnalyserContract, CoordinationAnalysisContract);

}  // namespace
}  // namespace qumo::testing
