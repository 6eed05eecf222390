// The Madgwick filter joins the analyser contract battery on the right ankle
// of a short noisy simulated walk; the missing sensor is that ankle. A caller
// names the location (which checks the requirements) and estimates; the
// result is the orientation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orientation/madgwick_ahrs.h"
#include "support/analyser_contract.h"

namespace qumo::testing {
namespace {

struct MadgwickAHRSContract {
  using Analyser = MadgwickAHRS;
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = NoisyAnkleWalk(4);
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightAnkle) : Walk(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& filter) {
    filter.SetLocation(monitors::RightAnkle);
    filter.Estimate();
  }
  static std::vector<arma::mat> Results(const Analyser& filter) {
    std::vector<arma::mat> results = MetricResults(filter.metrics);
    results.push_back(filter.orientation);
    return results;
  }
  static void FillResults(Analyser& filter) { filter.orientation = arma::mat{{1.0, 0.0, 0.0, 0.0}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(MadgwickAHRS, AnalyserContract, MadgwickAHRSContract);

}  // namespace
}  // namespace qumo::testing
