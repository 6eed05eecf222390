/*
 * Selects the feet from the parsed locations, analyses them in turn with one shared analyser and
 * joins the metrics of those that completed into a single write. The analyser is built only after
 * bias removal is set on the recording.
 */
#include "application/analyze_leg_agility.h"

#include <set>
#include <vector>

#include "application/test_frame.h"
#include "foundation/message.h"
#include "metrics/combined_output_writer.h"
#include "recording/monitor_set.h"
#include "transitions/leg_agility.h"

namespace qumo {

void AnalyzeLegAgility::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeLegAgility::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  LegAgility analyser(recording);
  std::set<monitors::Location> feet;
  for (const monitors::Location location : recording.ParseLocations(sensorLocation)) {
    if (location == monitors::LeftFoot || location == monitors::RightFoot) {
      feet.insert(location);
    }
  }
  // Checked before the loop, so a recording without a foot never reaches the combined write.
  if (feet.empty()) {
    Raise(frame.FunctionName(), h5Output, h5Details, NEEDED_SENSOR_MISSING,
          "At least one foot sensor required for leg agility analysis.");
  }
  const auto kept = frame.ForEachLocation(feet, analyser, [](LegAgility& foot) { foot.Analyze(); });
  // Written also for one foot, so that a reader always finds "locations".
  std::vector<Metric> bothFeet;
  // Only completed feet are in kept: if the left fails and the right succeeds, bothFeet holds the
  // right foot's metrics alone.
  for (const auto& [foot, results] : kept) {
    bothFeet.insert(bothFeet.end(), results.metrics.begin(), results.metrics.end());
  }
  WriteCombinedOutput(h5Output, bothFeet);
  frame.Finish();
}

}  // namespace qumo
