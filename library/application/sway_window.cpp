/*
 * Runs an analysis with the recording's segment set to a time window, and resets the segment on
 * both the normal and the failing path. AnalyseSwayWindow passes such an analysis and ignores the
 * sample index.
 */
#include "application/sway_window.h"

#include <armadillo>

#include "balance/sway_analyzer.h"
#include "recording/monitor_set.h"

namespace qumo {

void InWindow(monitors::MonitorSet& recording, double startEpochDay, double endEpochDay,
              const std::function<void(std::uint32_t firstSample)>& analysis) {
  try {
    const arma::vec whole = recording.GetEpochDays();
    recording.SetSegmentEpochDayStart(startEpochDay);
    recording.SetSegmentEpochDayEnd(endEpochDay);
    // Counts the samples before the segment's start: with days 1, 2, 3 and a start at 3, the index
    // is 2.
    const arma::uvec before = arma::find(whole < recording.GetInitialEpochDay());
    analysis(static_cast<std::uint32_t>(before.n_elem));
  } catch (...) {
    recording.ResetSegment();
    throw;
  }
  recording.ResetSegment();
}

void AnalyseSwayWindow(monitors::MonitorSet& recording, double startEpochDay, double endEpochDay,
                       const std::optional<std::vector<monitors::Location>>& locations) {
  InWindow(recording, startEpochDay, endEpochDay, [&](std::uint32_t) {
    SwayAnalyzer sway(recording);
    if (locations) {
      sway.swayLocations = *locations;
    }
    sway.Analyze();
  });
}

}  // namespace qumo
