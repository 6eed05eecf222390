/*
 * Runs one shared analyser over the parsed locations and writes the metrics of those that
 * completed together.
 */
#include "application/analyze_rotation.h"

#include <set>

#include "application/test_frame.h"
#include "metrics/combined_output_writer.h"
#include "recording/monitor_set.h"
#include "turning/rotation_analyzer.h"

namespace qumo {

void AnalyzeRotation::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeRotation::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  // Parsed before the sensor data is written, so an invalid location code fails the test first.
  // The set drops duplicates.
  const std::set<monitors::Location> locations = recording.ParseLocations(sensorLocation);
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  RotationAnalyzer analyser(recording);
  const auto kept = frame.ForEachLocation(locations, analyser, [](RotationAnalyzer& rotation) { rotation.Analyze(); });
  // Written also for one location, so that a reader always finds
  // "locations".
  WriteCombinedOutput(h5Output, TestFrame::AllMetrics(kept));
  // Comes after the combined write because it throws any kept failure, which would otherwise lose
  // the completed locations' joint output.
  frame.Finish();
}

}  // namespace qumo
