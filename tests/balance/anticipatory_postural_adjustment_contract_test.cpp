// The postural-adjustment analyser joins the analyser contract battery on a
// noisy walk start; the missing sensor is the left foot.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "balance/anticipatory_postural_adjustment.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_walk_start.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

// The hooks that plug the postural-adjustment analyser into the typed suite AnalyserContract. Open
// puts a simulated walk start into a run, with or without the left foot's sensor, Make builds the
// analyser on a monitor set, Run analyses, and Results flattens what the analyser holds into a
// plain list of matrices. All walks come from one shared recording, so the feet and the noise are
// the same wherever it is used.
struct AnticipatoryPosturalAdjustmentContract {
  using Analyser = AnticipatoryPosturalAdjustment;
  using Settings = AnticipatoryPosturalAdjustmentSettings;
  // The second entry goes under shortestCandidate although it changes longestCandidate: a longest
  // duration of 0 leaves no room above the shortest one.
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = AnticipatoryPosturalAdjustmentContract;
    return {ChangedAfterBuilding<C>("swingThresholdShare", [](Settings& s) { s.swingThresholdShare = 1.0; }),
            ChangedAfterBuilding<C>("shortestCandidate", [](Settings& s) { s.longestCandidate = 0.0; }),
            ChangedAfterBuilding<C>("mostCandidates", [](Settings& s) { s.mostCandidates = 0; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  // Simulated on the first call and kept for the whole test program, since it is a function-local
  // static. Callers share it by const reference.
  static const SimulatedRecording& WalkStart() {
    static const SimulatedRecording walk = [] {
      SimulationSettings settings;
      settings.errors = WalkNoise();
      return Simulate(NamedWalkStartScenario("walk-start", 1), settings);
    }();
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(WalkStart(), SensorSite::LeftFoot) : WalkStart(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& apa) { apa.Analyze(); }
  // The order is fixed and the candidates add one matrix each, so a different number of candidates
  // also changes the length of the list.
  static std::vector<arma::mat> Results(const Analyser& apa) {
    std::vector<arma::mat> results = MetricResults(apa.apaMetrics);
    results.push_back(arma::mat{double(apa.firstTurnStart), double(apa.leftFootLeads)});
    for (const Analyser::StepSegment& s : {apa.leftFirstStep, apa.rightFirstStep}) {
      results.push_back(arma::mat{double(s.start), double(s.preSwingPeak), double(s.swingStart), double(s.swingEnd),
                                  double(s.postSwingPeak), double(s.end)});
    }
    for (const Analyser::Candidate& c : apa.candidates) {
      results.push_back(arma::mat{double(c.start), double(c.end)});
    }
    // A missing adjustment still takes its place in the list, as an empty matrix, so the signals
    // after it do not move up.
    results.push_back(apa.apa ? arma::mat{double(apa.apa->start), double(apa.apa->end)} : arma::mat());
    results.push_back(apa.signals.accML);
    results.push_back(apa.signals.gyroAPRight);
    return results;
  }
  // Plants the same made-up interval, samples 10 to 40, as candidate and as adjustment without
  // running the analysis.
  static void FillResults(Analyser& apa) {
    apa.candidates = {{10, 40}};
    apa.apa = Analyser::Candidate{10, 40};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(AnticipatoryPosturalAdjustment, AnalyserContract,
                               AnticipatoryPosturalAdjustmentContract);

}  // namespace
}  // namespace qumo::testing
