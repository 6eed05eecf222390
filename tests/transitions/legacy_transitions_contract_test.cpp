// The older transition detector joins the contract every analyser keeps, on
// a noisy five-times sit-to-stand recording.
#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo::testing {
namespace {

struct LegacyTransitionsContract {
  using Analyser = PosturalTransitionsAnalyzer;
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;  // it runs again
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static void Open(ContractRun& run, bool details, bool missingSensor) {
    const SimulatedRecording recording = SimulateSitToStand(SitToStandSettings{}, true);
    run.OpenSimulation(missingSensor ? WithoutSensor(recording, SensorSite::LumbarSpine) : recording, details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& analyser) { analyser.FindTransitionsLegacy(); }
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    return {analyser.sitToStandStartTimes,
            analyser.sitToStandDurations,
            analyser.sitToStandDisplacements,
            analyser.sitToStandLeanAngles,
            arma::conv_to<arma::mat>::from(analyser.sitToStandFalseStarts),
            analyser.standToSitStartTimes,
            analyser.standToSitDurations,
            analyser.standToSitDisplacements,
            analyser.standToSitLeanAngles};
  }
  static void FillResults(Analyser& analyser) {
    analyser.sitToStandStartTimes = arma::vec{1.0, 2.0};
    analyser.standToSitDurations = arma::vec{0.5};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(LegacyTransitions, AnalyserContract, LegacyTransitionsContract);

}  // namespace qumo::testing
