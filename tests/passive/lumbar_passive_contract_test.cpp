// The passive lumbar analyser's whole run joins the contract every analyser
// keeps, on a noisy simulated day of three walking bouts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "passive/lumbar_passive.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_lumbar_day.h"

namespace qumo::testing {
namespace {

// Adapts the lumbar analyser to the typed test suite that checks the common rules of analysers.
// The suite takes everything it needs from this type: the codes to expect, a way to open a
// recording with or without the needed sensor, and functions to build, run and read the analyser.
// Results of different kinds are flattened into one list of matrices so that the suite can handle
// them without knowing the analyser's types. The instantiation at the end connects the two.
struct LumbarPassiveContract {
  using Analyser = LumbarPassive;
  using Settings = LumbarPassiveSettings;
  // Each entry spoils a single setting, so a refusal can be traced to that name. The turn boundary
  // rate is broken relative to another setting: at twice the peak rate, the boundary lies above
  // the peak it should enclose.
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = LumbarPassiveContract;
    return {BuiltWith<C>("uprightMean", [](Settings& s) { s.uprightMean = 1.0; }),
            BuiltWith<C>("turnBoundaryRate", [](Settings& s) { s.turnBoundaryRate = 2.0 * s.turnPeakRate; }),
            BuiltWith<C>("minimumBoutSteps", [](Settings& s) { s.minimumBoutSteps = 0; })};
  }
  // No message code is expected for a second run, so running the analyser twice is not treated as
  // an error.
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  // Both variants simulate the same noisy day and differ only in where the sensor is said to be
  // worn, so a failure with the missing sensor comes from the lookup and not from the signals.
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    const LumbarDaySettings settings = ThreeBoutDay(2, true);
    SimulatedRecording simulation = LumbarDaySimulation(SimulateLumbarDay(settings), settings);
    if (missingSensor) {
      // The same signals worn elsewhere: the recording has no lumbar sensor.
      simulation.sensors[0].site = SensorSite::Sternum;
      // The label is derived from the new site, so site and label agree and neither still points
      // to the lumbar position.
      simulation.sensors[0].label = SensorSiteLabel(SensorSite::Sternum);
    }
    run.OpenSimulation(simulation, details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<LumbarPassive>(set); }
  // Goes through the whole analysis with one fixed choice for each selectable method; the other
  // choices are not exercised here.
  static void Run(Analyser& analyser) {
    analyser.Analyze(LumbarPassive::GSDA, LumbarPassive::HKLeeImproved, LumbarPassive::KFactor4587,
                     LumbarPassive::MobiliseD, LumbarPassive::GyroscopeZ);
  }
  // The order is fixed: sequences, then turns, then metrics, each with its parts in the same
  // sequence. Lists from two runs can thus be compared position by position, and a new result
  // field is only covered once it is added here.
  static std::vector<arma::mat> Results(Analyser& analyser) {
    std::vector<arma::mat> results;
    for (const LumbarPassive::GaitSequence& sequence : analyser.gaitSequences) {
      results.push_back(arma::mat{sequence.start, sequence.end});
      results.push_back(sequence.initialContacts);
      results.push_back(sequence.cadencePerSecond);
      results.push_back(sequence.strideLengthPerSecond);
    }
    for (const LumbarPassive::Turn& turn : analyser.turns) {
      results.push_back(arma::mat{turn.start, turn.end, turn.angle});
    }
    for (const Metric& metric : analyser.metrics) {
      results.push_back(metric.values);
      // The flags are converted to double so they fit in the same list as the values.
      results.push_back(arma::conv_to<arma::mat>::from(metric.validityFlags));
    }
    return results;
  }
  // Plants a plausible sequence by hand, with both contacts inside its 1 s to 9 s span, without
  // running the analysis. Turns and metrics are left as they are.
  static void FillResults(Analyser& analyser) {
    LumbarPassive::GaitSequence sequence;
    sequence.start = 1.0;
    sequence.end = 9.0;
    sequence.initialContacts = {1.5, 2.0};
    analyser.SetGaitSequences({sequence});
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(LumbarPassive, AnalyserContract, LumbarPassiveContract);

}  // namespace
}  // namespace qumo::testing
