// What the contract traits of the two transition detectors share: the
// analyser, built on a noisy five-times sit-to-stand recording (without its
// lumbar sensor for the missing-sensor case), checks its sensors when built,
// and runs again on a second call.
#pragma once

#include <memory>

#include "support/analyser_contract.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo::testing {

struct SitToStandContractRecording {
  using Analyser = PosturalTransitionsAnalyzer;
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;  // it runs again
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static constexpr bool kChecksWhenBuilt = true;

  static void Open(ContractRun& run, bool details, bool missingSensor) {
    const SimulatedRecording recording = SimulateSitToStand(SitToStandSettings{}, true);
    run.OpenSimulation(missingSensor ? WithoutSensor(recording, SensorSite::LumbarSpine) : recording, details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
};

}  // namespace qumo::testing
