// Recordings for the foot gait analyser's tests: still foot units (with or
// without a lumbar unit) or a simulated walk, written with the test recording
// writer and opened as a MonitorSet with fresh output and details files.
#pragma once

#include <memory>
#include <string>

#include "recording/monitor_set.h"
#include "support/motion_simulator_scenarios.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace H5 {
class H5File;
}

namespace qumo::testing {

// One run's files and recording model; the folder outlives the files.
struct GaitRun {
  TempDirectory folder;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;
  std::unique_ptr<monitors::MonitorSet> monitorSet;
};

// Still foot units "Left Foot" and "Right Foot" (and "Lumbar" when asked),
// `samples` long at `rate` Hz, in one radio group.
Recording StillFeetRecording(std::size_t samples, int rate = 128, bool lumbar = false);

// Writes the recording and opens it; without `files` the run has neither
// output nor details file.
std::unique_ptr<GaitRun> OpenGaitRun(const Recording& recording, bool files = true);

// A simulated recording written and opened.
std::unique_ptr<GaitRun> OpenSimulatedWalk(const SimulatedRecording& walk, bool files = true);

}  // namespace qumo::testing
