// The older transition detector joins the contract every analyser keeps, on
// a noisy five-times sit-to-stand recording. Its settings come from the
// configuration file the run reads, so a broken setting is a file.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/analyser_contract.h"
#include "support/temp_directory.h"
#include "transitions/legacy_transition_steps.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_contract.h"

namespace qumo::testing {
namespace {

struct LegacyTransitionsContract : SitToStandContractRecording {
  using Settings = LegacyTransitionSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    return {ConfiguredWith("falseStartWindowDuration", "falseStartWindowDuration = 1e300\n")};
  }
  // The analyser reading `text` as its configuration file.
  static BrokenSetting<Analyser> ConfiguredWith(const std::string& name, const std::string& text) {
    static const TempDirectory folder;
    const std::string path = folder.File(name + ".cfg");
    std::ofstream(path) << text;
    return {name, [path](monitors::MonitorSet& set) {
              auto analyser = Make(set);
              analyser->configFilePath = path;
              return analyser;
            }};
  }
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
