// The leg agility analyser joins the contract every analyser keeps, on the
// left foot of a heel-tapping recording.
#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "support/heel_tap_recording.h"
#include "support/recording_writer.h"
#include "transitions/leg_agility.h"

namespace qumo::testing {
namespace {

// Turns an index list into a one-column matrix so that it can stand in the same result list as the
// signals; an empty list becomes a matrix of 0 rows.
arma::mat IndexColumn(const std::vector<unsigned>& indices) {
  arma::mat column(indices.size(), 1);
  for (std::size_t i = 0; i < indices.size(); ++i) column(i, 0) = indices[i];
  return column;
}

// Supplies the types, expected codes and static functions through which the typed suite drives
// this analyser; the suite finds them by name, so renaming one breaks its compilation.
struct LegAgilityContract {
  using Analyser = LegAgility;
  using Settings = LegAgilitySettings;
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = LegAgilityContract;
    // Each entry pairs a setting's name with a change that makes its value unusable, one setting
    // at a time.
    return {ChangedAfterBuilding<C>("integrationCutoff", [](Settings& s) { s.integrationCutoff = 0.0; }),
            ChangedAfterBuilding<C>("smoothingSpreadRatio", [](Settings& s) { s.smoothingSpreadRatio = 1.5; }),
            ChangedAfterBuilding<C>("smoothingPassesAtMost", [](Settings& s) { s.smoothingPassesAtMost = 0; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;  // it runs again
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  // Leaving out the sensor drops only the left foot, the one Run selects. The right foot stays, so
  // the recording still holds a unit and only the needed location is absent.
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    Recording recording;
    if (!missingSensor) {
      recording.units.push_back(
          VerticallyMovingFoot("SI-000001", "Left Foot", TapTrainAcceleration(12, 2.0, 0.1, 3.0, 3.0)));
    }
    recording.units.push_back(
        VerticallyMovingFoot("SI-000002", "Right Foot", TapTrainAcceleration(12, 2.0, 0.1, 3.0, 3.0)));
    // The recording has to be written before the monitor set opens the same path read-only.
    const std::string input = run.folder.File("input.h5");
    WriteRecording(input, recording);
    // The details file is optional: without it the set receives a null handle.
    run.set = std::make_unique<monitors::MonitorSet>(
        hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(run.OutputPath(), H5F_ACC_TRUNC),
        details ? hdf::H5OpenFile(run.DetailsPath(), H5F_ACC_TRUNC) : nullptr);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  // The location comes first, because the analysis works on the sensor it selects.
  static void Run(Analyser& analyser) {
    analyser.SetLocation(monitors::LeftFoot);
    analyser.Analyze();
  }
  // Gathers metrics, signals and index lists in a fixed order, so that two runs can be compared
  // entry by entry.
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(analyser.velocity);
    results.push_back(analyser.velocitySmoothed);
    results.push_back(analyser.height);
    for (const std::vector<unsigned>* indices :
         {&analyser.iVelocityMaxima, &analyser.iVelocityMinima, &analyser.iHeightMinima, &analyser.iHeightMaxima}) {
      results.push_back(IndexColumn(*indices));
    }
    return results;
  }
  // Places non-empty values in one signal and one index list without running an analysis.
  static void FillResults(Analyser& analyser) {
    analyser.velocity = arma::ones<arma::vec>(4);
    analyser.iHeightMaxima = {1, 3};
  }
};

}  // namespace

// Runs every test registered for the AnalyserContract suite with LegAgilityContract as its type.
INSTANTIATE_TYPED_TEST_SUITE_P(LegAgility, AnalyserContract, LegAgilityContract);

}  // namespace qumo::testing
