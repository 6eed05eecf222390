/*
 * Narrows the parsed locations to wrists, runs one shared analyser over them and keeps each
 * wrist's results in memory. When both are kept, their metrics and event onsets are gathered from
 * those results and written again as one combined output.
 */
#include "application/analyze_actigraphy.h"

#include <set>
#include <string>
#include <vector>

#include "application/test_frame.h"
#include "foundation/message.h"
#include "metrics/combined_output_writer.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"

namespace qumo {

void AnalyzeActigraphy::Analyze() {
  static const std::string kAnalyzeActigraphyName = "qumo::AnalyzeActigraphy::Analyze()";
  TestFrame frame(*this, kAnalyzeActigraphyName);
  Actigraphy actigraphy(frame.Recording());
  // A set, so a wrist listed twice is analysed once and the left and right results cannot number
  // more than two.
  std::set<monitors::Location> wrists;
  for (const monitors::Location location : frame.Recording().ParseLocations(sensorLocation)) {
    if (location == monitors::LeftWrist || location == monitors::RightWrist) wrists.insert(location);
  }
  const auto results = frame.ForEachLocation(wrists, actigraphy, [](Actigraphy& analyser) { analyser.Analyze(); });
  if (wrists.empty()) {
    Raise(kAnalyzeActigraphyName, h5Output, h5Details, NEEDED_SENSOR_MISSING,
          "Recording does not contain wrist sensor data required for actigraphy analysis.");
  }
  // Each wrist's run wrote its rows at the same paths as the other's: with
  // both done, write them side by side instead of the last one alone.
  if (results.size() > 1) {
    std::vector<Metric> metrics;
    std::vector<LocationEvents> onsets;
    for (const auto& [location, result] : results) {
      metrics.insert(metrics.end(), result.metrics.begin(), result.metrics.end());
      for (const auto& [identifier, event] : result.events) {
        // An event without start times adds no entry: if the left wrist has three onsets and the
        // right none, only the left is pushed.
        if (event.startTimes.is_empty()) continue;
        onsets.push_back({GetMetricLocation(location), event.startTimes, event.durations, event.path});
      }
    }
    // As a stage, a failed combined write is kept for Finish() like a wrist's own failure.
    frame.Stage([&] {
      WriteCombinedOutput(h5Output, metrics);
      WriteCombinedEvents(h5Output, onsets);
    });
  }
  frame.Finish();
}

}  // namespace qumo
