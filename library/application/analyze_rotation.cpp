#include "application/analyze_rotation.h"

#include <set>
#include <vector>

#include "application/test_frame.h"
#include "metrics/combined_output_writer.h"
#include "recording/monitor_set.h"
#include "turning/rotation_analyzer.h"

namespace qumo {

void AnalyzeRotation::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeRotation::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  const std::set<monitors::Location> locations = recording.ParseLocations(sensorLocation);
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  RotationAnalyzer analyser(recording);
  const auto kept = frame.ForEachLocation(locations, analyser, [](RotationAnalyzer& rotation) { rotation.Analyze(); });
  // Written also for one location, so that a reader always finds
  // "locations".
  std::vector<Metric> everyLocation;
  for (const auto& [location, results] : kept) {
    everyLocation.insert(everyLocation.end(), results.metrics.begin(), results.metrics.end());
  }
  WriteCombinedOutput(h5Output, everyLocation);
  frame.Finish();
}

}  // namespace qumo
