// The ankle gait analyser joins the analyser contract battery on a short
// simulated walk; the missing sensor is the right ankle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "support/analyser_contract.h"

namespace qumo::testing {
namespace {

// Adapts AnkleTrack to the shared typed test suite, which reaches the analyser through these
// static members. Open loads a recording with or without the right ankle sensor, Make builds the
// analyser on a monitor set, Run analyses, and Results flattens the outcome into plain matrices.
// BrokenSettings lists the settings to spoil, and FillResults plants results without an analysis.
struct AnkleTrackContract {
  using Analyser = AnkleTrack;
  using Settings = AnkleTrackSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = AnkleTrackContract;
    // The name need not be the field that is changed: minimumStepToStep is provoked by lowering
    // the maximum of its range to 0.1.
    return {ChangedAfterBuilding<C>("templatePasses", [](Settings& s) { s.templatePasses = 0; }),
            ChangedAfterBuilding<C>("initialMinimaQuantile", [](Settings& s) { s.initialMinimaQuantile = 1.2; }),
            ChangedAfterBuilding<C>("minimumStepToStep", [](Settings& s) { s.maximumStepToStep = 0.1; }),
            ChangedAfterBuilding<C>("eventCutoffFrequency", [](Settings& s) { s.eventCutoffFrequency = std::nan(""); }),
            // Passes the check but is no count of samples at 128 Hz.
            ChangedAfterBuilding<C>("maximumExpectedStepInterval",
                                    [](Settings& s) { s.maximumExpectedStepInterval = 1e300; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Walk() {
    // Simulated once, on the first call, and shared from then on as a constant, so no test can
    // alter the walk another one uses.
    static const SimulatedRecording walk = NoisyAnkleWalk(10);
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightAnkle) : Walk(), details);
  }
  static std::unique_ptr<AnkleTrack> Make(monitors::MonitorSet& set) { return std::make_unique<AnkleTrack>(set); }
  static void Run(AnkleTrack& track) { track.Analyze(); }
  // The order is fixed: metrics, stride pairs, then two matrices per step, its six indices and its
  // positions, so three steps add six. A new field of Step stays uncompared until it is added
  // here.
  static std::vector<arma::mat> Results(const AnkleTrack& track) {
    std::vector<arma::mat> results = MetricResults(track.metrics);
    results.push_back(
        arma::conv_to<arma::mat>::from(std::vector<double>(track.stridePairs.begin(), track.stridePairs.end())));
    for (const auto& [side, legSteps] : track.steps) {
      for (const AnkleTrack::Step& step : legSteps) {
        results.push_back(arma::mat{double(side), double(step.iStep), double(step.iToeOff),
                                    double(step.iInitialContact), double(step.iMidSwing), double(step.iNextStep)});
        results.push_back(step.position);
      }
    }
    return results;
  }
  // One left step with two position rows and one stride pair are enough to give Results non-empty
  // entries; the metrics are left as they are.
  static void FillResults(AnkleTrack& track) {
    AnkleTrack::Step step;
    step.iStep = 12;
    step.position = arma::mat{{0.0, 0.0, 0.0}, {0.5, 0.0, 0.1}};
    track.steps[AnkleTrack::Left] = {step};
    track.stridePairs = {0};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(AnkleTrack, AnalyserContract, AnkleTrackContract);

}  // namespace
}  // namespace qumo::testing
