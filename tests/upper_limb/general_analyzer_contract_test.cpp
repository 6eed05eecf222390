// The general movement analyser and the three tests built on it join the
// contract every analyser keeps, on a left wrist tapping and turning for 8 s
// between 1 s at rest.
#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "support/motion_simulator_limb_movement.h"
#include "upper_limb/finger_and_heel_analyzers.h"
#include "upper_limb/general_analyzer.h"

namespace qumo::testing {
namespace {

// Tells the typed AnalyserContract suite how to build, run and read one kind of analyser. One
// template serves all four kinds because it uses only members they share with GeneralAnalyzer. A
// kind that lacked one of those members would not compile here.
template <typename GeneralKind>
struct GeneralMovementContract {
  using Analyser = GeneralKind;
  using Settings = GeneralAnalyzerSettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = GeneralMovementContract;
    // Each entry spoils one setting relative to the others, so it stays wrong if the defaults
    // change: a reduced rate of twice the sample rate, and a band whose low edge lies 1.0 above
    // its high edge. The third asks for 2 frequencies.
    return {ChangedAfterBuilding<C>("reducedRateTarget", [](Settings& s) { s.reducedRateTarget = 2.0 * s.sampleRate; }),
            ChangedAfterBuilding<C>("lowBand.low", [](Settings& s) { s.lowBand.low = s.lowBand.high + 1.0; }),
            ChangedAfterBuilding<C>("frequenciesRequested", [](Settings& s) { s.frequenciesRequested = 2; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;  // it runs again
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  // The right wrist is always in the recording, so leaving out the left one gives a recording that
  // lacks the needed sensor but is not empty. The left wrist's movement sets no site and relies on
  // the default of LimbMovement being the left wrist, which Run selects.
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    LimbMovementSettings settings;
    settings.stillBefore = 1.0;
    settings.stillAfter = 1.0;
    settings.motionDuration = 8.0;
    LimbMovement wrist;
    wrist.rotationRate = 1.0;
    wrist.translation = 0.01;
    LimbMovement other = wrist;
    other.site = SensorSite::RightWrist;
    settings.sensors = {other};
    if (!missingSensor) settings.sensors.push_back(wrist);
    run.OpenSimulation(SimulateLimbMovement(settings, 1, true), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  // The location is set explicitly because the constructor picks a limb that is present. Without
  // the left wrist it would settle on the right one, and the missing sensor would go unnoticed.
  static void Run(Analyser& analyser) {
    analyser.SetLocation(monitors::LeftWrist);
    analyser.Analyze();
  }
  // Gathers the metrics' matrices and a selection of the public fields into one list of copies, in
  // a fixed order, so that two runs can be compared entry by entry.
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(analyser.earthPosition);
    for (const arma::vec* field :
         {&analyser.rotationRateRMS, &analyser.rotationRatePeakFrequency, &analyser.positionRMS,
          &analyser.positionPeakToAverageRatio, &analyser.spectrogramTimes, &analyser.spectrogramEpochDays}) {
      results.push_back(*field);
    }
    return results;
  }
  // Puts values into two of the fields that Results collects without running the analyser.
  static void FillResults(Analyser& analyser) {
    analyser.earthPosition = arma::ones<arma::mat>(4, 3);
    analyser.rotationRateRMS = arma::vec{1.0, 2.0};
  }
};

}  // namespace

// The first argument becomes the prefix of the test names, so it has to differ between the four
// instantiations.
INSTANTIATE_TYPED_TEST_SUITE_P(GeneralAnalyzer, AnalyserContract, GeneralMovementContract<GeneralAnalyzer>);
INSTANTIATE_TYPED_TEST_SUITE_P(FingerTap, AnalyserContract, GeneralMovementContract<FingerTap>);
INSTANTIATE_TYPED_TEST_SUITE_P(FingerToNose, AnalyserContract, GeneralMovementContract<FingerToNose>);
INSTANTIATE_TYPED_TEST_SUITE_P(HeelShin, AnalyserContract, GeneralMovementContract<HeelShin>);

}  // namespace qumo::testing
