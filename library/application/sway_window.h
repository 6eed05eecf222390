// Analyses that the test classes run on a window of the recording: the
// segment is narrowed to the window for the analysis and reset to the whole
// recording afterwards, also when the analysis fails, so that the later
// stages see the whole recording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

// Runs `analysis` on the samples from the one at or before `startEpochDay`
// to the one at or after `endEpochDay`, then resets the segment; the
// analysis's failure leaves after the reset. `analysis` receives the index,
// in the whole recording, of the window's first sample.
void InWindow(monitors::MonitorSet& recording, double startEpochDay, double endEpochDay,
              const std::function<void(std::uint32_t firstSample)>& analysis);

// The sway analyser in a window, on `locations` when given (else the
// analyser's own choice, the trunk sensors present).
void AnalyseSwayWindow(monitors::MonitorSet& recording, double startEpochDay, double endEpochDay,
                       const std::optional<std::vector<monitors::Location>>& locations = std::nullopt);

}  // namespace qumo
