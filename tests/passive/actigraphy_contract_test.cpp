// The actigraphy analyser joins the contract every analyser keeps, on twenty
// minutes of a wrist with bursts of movement and a step train.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hdf/hdf_file.h"
#include "passive/actigraphy.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_activity.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

// Adapter through which the typed suite drives Actigraphy: Open prepares the recording, Make
// builds the analyser on it, Run analyses, and Results gathers what can be compared.
struct ActigraphyContract {
  using Analyser = Actigraphy;
  using Settings = ActigraphySettings;
  // Each entry spoils one setting. The step entry makes the longest period equal to the shortest,
  // leaving no range between them.
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = ActigraphyContract;
    return {
        ChangedAfterBuilding<C>("clipLevel", [](Settings& s) { s.clipLevel = 0.0; }),
        ChangedAfterBuilding<C>("stepShortestPeriod", [](Settings& s) { s.stepLongestPeriod = s.stepShortestPeriod; }),
        ChangedAfterBuilding<C>("wearSpikeWindow", [](Settings& s) { s.wearSpikeWindow = 0; })};
  }
  // NO_MESSAGE declares that a second run is not refused.
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  // A missing sensor is staged by labelling the only unit "Lumbar" while Run still asks for the
  // left wrist.
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    ActivitySettings settings;
    settings.duration = 1200.0;
    settings.units[0].label = missingSensor ? "Lumbar" : "Left Wrist";
    settings.units[0].blocks = {{120.0, 300.0, 0, 0.5, 1.0}, {600.0, 240.0, 1, 0.3, 1.5}};
    settings.units[0].steps = {{900.0, 60}};
    const std::string input = run.folder.File("input.h5");
    // With the sensor's noise: sinusoids of whole cycles in samples reach the
    // same level up and down many times, as only a clipped accelerometer reads.
    Recording recording = ActivityRecording(settings);
    // Must come before the recording is written, or the file would hold the bare sinusoids.
    AddSensorNoise(recording.units[0], 1);
    WriteRecording(input, recording);
    // The details file is optional; a null handle stands for none.
    run.set = std::make_unique<monitors::MonitorSet>(
        hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(run.OutputPath(), H5F_ACC_TRUNC),
        details ? hdf::H5OpenFile(run.DetailsPath(), H5F_ACC_TRUNC) : nullptr);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Actigraphy>(set); }
  // The location is set first because Analyze works on the chosen sensor; an absent one already
  // throws in SetLocation.
  static void Run(Analyser& analyser) {
    analyser.SetLocation(monitors::LeftWrist);
    analyser.Analyze();
  }
  // Integer series are converted to double so that one vector holds all results in a fixed order.
  static std::vector<arma::mat> Results(Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(analyser.counts);
    results.push_back(analyser.countsPerMinute);
    results.push_back(analyser.weartime);
    results.push_back(arma::conv_to<arma::mat>::from(analyser.sleepDetected));
    results.push_back(arma::conv_to<arma::mat>::from(analyser.iSteps));
    results.push_back(arma::conv_to<arma::mat>::from(analyser.iHourIntervals));
    return results;
  }
  // Plants values that a real run could not leave: 1200 s of recording give about 1200 rows of
  // counts, not 4.
  static void FillResults(Analyser& analyser) {
    analyser.counts = arma::mat(4, 3, arma::fill::value(7.0));
    analyser.countsPerMinute = arma::mat(2, 3, arma::fill::value(420.0));
    analyser.weartime = arma::mat(2, 3, arma::fill::ones);
    analyser.iSteps = {30, 45};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Actigraphy, AnalyserContract, ActigraphyContract);

}  // namespace
}  // namespace qumo::testing
