/*
 * Builds still recordings in memory and turns these or simulated walks into an opened GaitRun;
 * every run goes through OpenGaitRun, which writes the input file into the run's own folder before
 * the MonitorSet is made on it.
 */
#include "support/gait_recording.h"

#include <H5Cpp.h>

#include "hdf/hdf_file.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"

namespace qumo::testing {

Recording StillFeetRecording(std::size_t samples, int rate, bool lumbar) {
  Recording recording;
  recording.units.push_back(StillUnit("SI-000001", "Left Foot", samples, rate));
  recording.units.push_back(StillUnit("SI-000002", "Right Foot", samples, rate));
  if (lumbar) {
    recording.units.push_back(StillUnit("SI-000003", "Lumbar", samples, rate));
  }
  return recording;
}

std::unique_ptr<GaitRun> OpenGaitRun(const Recording& recording, bool files) {
  auto run = std::make_unique<GaitRun>();
  const std::shared_ptr<H5::H5File> input = WriteAndOpen(run->folder, "input.h5", recording);
  if (files) {
    run->output = CreateFile(run->folder, "output.h5");
    run->details = CreateFile(run->folder, "details.h5");
  }
  // Without `files`, `output` and `details` are still null here, and the MonitorSet is given those
  // null pointers.
  run->monitorSet = std::make_unique<monitors::MonitorSet>(input, run->output, run->details);
  return run;
}

std::unique_ptr<GaitRun> OpenSimulatedWalk(const SimulatedRecording& walk, bool files) {
  return OpenGaitRun(ToRecording(walk), files);
}

}  // namespace qumo::testing
