// qumo::realtime::mtbi::ProcessMTBIRecording: replays a whole recorded head
// movement trial through the real-time head-movement engine exactly as a
// live caller would, at 128 Hz, and writes what the engine hands out to the
// recording's output file. The head-movement test uses it for its real-time
// branch.
#pragma once

#include <memory>
#include <string>

#include "realtime/mtbi.h"

namespace H5 {
class H5File;
}

namespace qumo::realtime::mtbi {

// Builds a recording model from the three files and runs the engine over the
// whole recording. The forehead, sternum and lumbar sensors are required at
// exactly 128 Hz, each with accelerometer, gyroscope, magnetometer,
// orientation and radio. `swayWindowDuration` (s) is the engine's sway
// window; `isHorizontalMovement` selects head turning instead of nodding and
// `doTurnDetection` discards the cycles during a trunk turn.
//
// Feedback is drained every 64 samples and once more after the last one.
// Writes to the output file five N x 2 data sets (value, time in seconds),
// one row per entry, a metric without entries being an empty data set:
// "/Measures/mTBI/Head RoM", "/Measures/mTBI/Head Velocity",
// "/Measures/mTBI/Trunk RoM", "/Measures/mTBI/Trunk Velocity" (one row per
// head cycle) and "/Processed/mTBI/swayML" (one row per calibrated sample).
//
// With a details file named D, the engine's own details ("/headAngle") go to
// the companion file D + ".realtime.h5" (re-created for each run; an existing
// one is replaced, with an info line).
//
// `settings` tune the engine. One out of range, or one that gives no count
// of samples at 128 Hz, is refused by name with INVALID_ARGUMENT before any
// file is touched.
//
// Throws the coded message of a sensor that fails its requirements (nothing
// written by the replay then); INVALID_ARGUMENT when the companion would be
// the input, output or details file or names something other than a regular
// file (nothing is deleted then), or for a sway window the engine refuses;
// INVALID_OBJECT when the loaded signals differ in length. Samples the
// engine refuses (values that are not finite) are counted and reported as
// one warning in both files.
// The name of the companion details file of a run whose details file is
// named `detailsPath`: that name + ".realtime.h5".
std::string CompanionDetailsPath(const std::string& detailsPath);

void ProcessMTBIRecording(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> outputFile,
                          const double swayWindowDuration, const std::shared_ptr<H5::H5File> detailsFile,
                          bool isHorizontalMovement, bool doTurnDetection,
                          const MTBISettings& settings = MTBISettings());

}  // namespace qumo::realtime::mtbi
