// The location detector joins the analyser contract battery on three noisy
// simulated sensors turning at different rates. Every sensor is optional to
// it, so the two missing-sensor cases are skipped; its result is the
// location it decides on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "support/motion_simulator_limb_movement.h"
#include "upper_limb/location_detector.h"

namespace qumo::testing {
namespace {

struct LocationDetectorContract {
  using Analyser = LocationDetector;
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NO_MESSAGE;

  static const SimulatedRecording& Movement() {
    static const SimulatedRecording movement = [] {
      LimbMovementSettings settings;
      settings.motionDuration = 10.0;
      for (const auto& [site, rate] : {std::pair{SensorSite::LeftWrist, 2.0}, std::pair{SensorSite::RightWrist, 1.0},
                                       std::pair{SensorSite::LumbarSpine, 0.3}}) {
        LimbMovement sensor;
        sensor.site = site;
        sensor.rotationRate = rate;
        sensor.rotationFrequency = 1.0;
        settings.sensors.push_back(sensor);
      }
      return SimulateLimbMovement(settings, 1, true);
    }();
    return movement;
  }
  static void Open(ContractRun& run, bool details, bool) { run.OpenSimulation(Movement(), details); }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set, 1.0, 1.0); }
  static void Run(Analyser& analyser) { analyser.Detect(); }
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(arma::mat{static_cast<double>(analyser.detectedLocation)});
    return results;
  }
  static void FillResults(Analyser& analyser) { analyser.detectedLocation = monitors::RightWrist; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(LocationDetector, AnalyserContract, LocationDetectorContract);

}  // namespace
}  // namespace qumo::testing
