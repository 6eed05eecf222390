// The orientation tracker and the Madgwick filter join the analyser contract
// battery on the right ankle of a short simulated walk; the missing sensor is
// that ankle. Their result is the orientation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orientation/madgwick_ahrs.h"
#include "orientation/orientation_track.h"
#include "support/analyser_contract.h"

namespace qumo::testing {
namespace {

// The recording both estimators join on.
struct RightAnkleOfAWalk {
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = NoisyAnkleWalk(4);
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightAnkle) : Walk(), details);
  }
};

struct OrientationTrackContract : RightAnkleOfAWalk {
  using Analyser = OrientationTrack;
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

// A caller names the location, which checks the requirements, and estimates.
struct MadgwickAHRSContract : RightAnkleOfAWalk {
  using Analyser = MadgwickAHRS;
  static std::unique_ptr<MadgwickAHRS> Make(monitors::MonitorSet& set) { return std::make_unique<MadgwickAHRS>(set); }
  static void Run(MadgwickAHRS& filter) {
    filter.SetLocation(monitors::RightAnkle);
    filter.Estimate();
  }
  static std::vector<arma::mat> Results(const MadgwickAHRS& filter) {
    std::vector<arma::mat> results = MetricResults(filter.metrics);
    results.push_back(filter.orientation);
    return results;
  }
  static void FillResults(MadgwickAHRS& filter) { filter.orientation = arma::mat{{1.0, 0.0, 0.0, 0.0}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(OrientationTrack, AnalyserContract, OrientationTrackContract);
INSTANTIATE_TYPED_TEST_SUITE_P(MadgwickAHRS, AnalyserContract, MadgwickAHRSContract);

}  // namespace
}  // namespace qumo::testing
