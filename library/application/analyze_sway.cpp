#include "application/analyze_sway.h"

#include <set>
#include <vector>

#include "application/kinematics_step.h"
#include "application/sway_window.h"
#include "application/test_frame.h"
#include "foundation/units.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// Lumbar Spine then Sternum, those the recording has, without -x; else the
// -x locations in ascending order.
std::vector<monitors::Location> SwayLocations(monitors::MonitorSet& recording, const Application& test) {
  std::vector<monitors::Location> locations;
  if (test.sensorLocation.empty()) {
    for (const monitors::Location trunk : {monitors::LumbarSpine, monitors::Sternum}) {
      if (recording.IncludesMonitorLocation(trunk)) {
        locations.push_back(trunk);
      }
    }
    return locations;
  }
  const std::set<monitors::Location> parsed = recording.ParseLocations(test.sensorLocation);
  return {parsed.begin(), parsed.end()};
}

}  // namespace

void AnalyzeSway::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeSway::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  const std::vector<monitors::Location> locations = SwayLocations(recording, *this);
  recording.SetStartDelay(startDelay);
  recording.SetEndDelay(endDelay);
  // Every sway metric covers the trial alone: the segment is narrowed to the
  // samples between the delays, which the legacy measures also read.
  const double trialStart = recording.GetInitialEpochDay() + startDelay / kSecondsPerDay;
  const double trialEnd = recording.GetLastEpochDay() - endDelay / kSecondsPerDay;
  frame.Stage([&] { AnalyseSwayWindow(recording, trialStart, trialEnd, locations); });
  frame.Finish();
}

}  // namespace qumo
