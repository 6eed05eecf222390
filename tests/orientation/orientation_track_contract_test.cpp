// The orientation tracker joins the analyser contract battery on the right
// ankle of a short simulated walk; the missing sensor is that ankle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orientation/orientation_track.h"
#include "support/analyser_contract.h"

namespace qumo::testing {
namespace {

struct OrientationTrackContract {
  using Analyser = OrientationTrack;
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = NoisyAnkleWalk(4);
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightAnkle) : Walk(), details);
  }
  static std::unique_ptr<OrientationTrack> Make(monitors::MonitorSet& set) {
    auto tracker = std::make_unique<OrientationTrack>(set);
    tracker->location = monitors::RightAnkle;
    return tracker;
  }
  static void Run(OrientationTrack& tracker) { tracker.Estimate(); }
  static std::vector<arma::mat> Results(const OrientationTrack& tracker) {
    std::vector<arma::mat> results = MetricResults(tracker.metrics);
    results.push_back(tracker.orientation);
    return results;
  }
  static void FillResults(OrientationTrack& tracker) { tracker.orientation = arma::mat{{1.0, 0.0, 0.0, 0.0}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(OrientationTrack, AnalyserContract, OrientationTrackContract);

}  // namespace
}  // namespace qumo::testing
