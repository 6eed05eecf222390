// The sway analyser joins the analyser contract battery on a noisy simulated
// quiet stance of 16 s; the missing sensors are both trunk sensors (either
// one alone is enough for the analyser). Its results are the metrics of its
// last location, the undisturbed samples and the three angle maps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "balance/sway_analyzer.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_sway.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

// Plugs SwayAnalyzer into the typed AnalyserContract suite through static hooks and constants, so
// the struct itself is not instantiated here. Open hands a run its recording, Make builds the
// analyser on a monitor set, Run performs the analysis, and Results flattens the public outputs
// into one list of matrices. FillResults plants outputs without any analysis. The only state
// shared between calls is the recording that Stance keeps.
struct SwayAnalyzerContract {
  using Analyser = SwayAnalyzer;
  using Settings = SwayAnalyzerSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = SwayAnalyzerContract;
    // The second entry names the minimum although it changes the maximum, because what breaks is
    // the order of the pair.
    return {ChangedAfterBuilding<C>("thresholdPercentile", [](Settings& s) { s.thresholdPercentile = 1.5; }),
            ChangedAfterBuilding<C>("accelerationThresholdMin",
                                    [](Settings& s) { s.accelerationThresholdMax = s.accelerationThresholdMin / 2.0; }),
            ChangedAfterBuilding<C>("trendCutoff", [](Settings& s) { s.trendCutoff = std::nan(""); })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Stance() {
    // The static local is simulated on the first call and reused afterwards, so the returned
    // reference stays valid for later cases.
    static const SimulatedRecording stance = [] {
      SwaySettings sway;
      sway.duration = 16.0;
      SimulationSettings settings;
      settings.errors = WalkNoise();
      return Simulate(SwayScenario(sway), settings);
    }();
    return stance;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(
        missingSensor ? WithoutSensor(WithoutSensor(Stance(), SensorSite::LumbarSpine), SensorSite::Sternum) : Stance(),
        details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& analyser) { analyser.Analyze(); }
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(arma::conv_to<arma::mat>::from(analyser.bUndisturbed));
    results.push_back(arma::conv_to<arma::mat>::from(analyser.iUndisturbed));
    for (const auto* angles : {&analyser.swayAngles, &analyser.trendAngles, &analyser.inclinometerAngles}) {
      for (const auto& [location, values] : *angles) {
        // The location goes in as a 1 by 1 matrix before its angles, so equal angles filed under
        // another location still give different results.
        results.push_back(arma::mat{static_cast<double>(location)});
        results.push_back(values);
      }
    }
    return results;
  }
  static void FillResults(Analyser& analyser) {
    Metric rms(Metric::Code(95), Metric::Location(16));
    rms.values = arma::mat{1.0, 2.0};
    analyser.metrics = {rms};
    // The planted outputs agree with each other: flags 1, 1, 0 select exactly the indices 0 and 1.
    analyser.bUndisturbed = arma::uvec{1, 1, 0};
    analyser.iUndisturbed = arma::uvec{0, 1};
    analyser.swayAngles[monitors::LumbarSpine] = arma::mat{{0.5, -0.5}};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(SwayAnalyzer, AnalyserContract, SwayAnalyzerContract);

}  // namespace
}  // namespace qumo::testing
