// The older transition detector joins the contract every analyser keeps, on
// a noisy five-times sit-to-stand recording.
#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_contract.h"

namespace qumo::testing {
namespace {

struct LegacyTransitionsContract : SitToStandContractRecording {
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
