// The gait range-of-motion analyser joins the analyser contract battery on a
// short simulated walk with trunk and wrist sensors, given the stride pairs of
// the true contacts. Every sensor it uses is optional, so it has no missing
// sensor to report.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ankle_gait/gait_range_of_motion.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_scenarios.h"
#include "trunk_and_wrist_units.h"

namespace qumo::testing {
namespace {

struct GaitRangeOfMotionContract {
  using Analyser = GaitRangeOfMotion;
  using Settings = GaitRangeOfMotionSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = GaitRangeOfMotionContract;
    return {BuiltWith<C>("gravityXWarningLimit", [](Settings& s) { s.gravityXWarningLimit = 1.5; }),
            BuiltWith<C>("peakMismatch", [](Settings& s) { s.peakMismatch = -1.0; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NO_MESSAGE;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = [] {
      WalkingSettings walking;
      walking.passes = 1;
      walking.stridesPerPass = 6;
      walking.sternum = true;
      walking.forehead = true;
      walking.wrists = true;
      return Simulate(WalkingScenario(walking), {});
    }();
    return walk;
  }
  // Left contact, right contact, next left, next right from each left contact.
  static arma::umat StridePairs() {
    const std::vector<StepTruth>& steps = Walk().truth.steps;
    std::vector<arma::urowvec> rows;
    for (std::size_t j = 0; j + 4 < steps.size(); ++j) {
      if (steps[j].foot == Foot::Left) {
        arma::urowvec row(4);
        for (arma::uword k = 0; k < 4; ++k) {
          row(k) = static_cast<arma::uword>(std::llround(steps[j + k].initialContact * 128.0));
        }
        rows.push_back(row);
      }
    }
    arma::umat pairs(rows.size(), 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      pairs.row(i) = rows[i];
    }
    return pairs;
  }
  static void Open(ContractRun& run, bool details, bool) { run.OpenSimulation(Walk(), details); }
  static std::unique_ptr<GaitRangeOfMotion> Make(monitors::MonitorSet& set) {
    return std::make_unique<GaitRangeOfMotion>(set);
  }
  static void Run(GaitRangeOfMotion& analyser) {
    analyser.validStridePairEpochDays = EventsOnSamples(analyser.monitorSet.GetEpochDays(), StridePairs());
    analyser.Analyze();
  }
  static std::vector<arma::mat> Results(const GaitRangeOfMotion& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(arma::conv_to<arma::mat>::from(analyser.stridePairIndices));
    return results;
  }
  static void FillResults(GaitRangeOfMotion& analyser) { analyser.stridePairIndices = arma::umat{{1, 2, 3, 4}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(GaitRangeOfMotion, AnalyserContract, GaitRangeOfMotionContract);

}  // namespace
}  // namespace qumo::testing
