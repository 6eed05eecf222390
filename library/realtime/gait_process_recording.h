// qumo::realtime::gait::ProcessRecording: replays a whole recorded walk
// through the real-time gait engine exactly as a live caller would, at
// 128 Hz, and writes the step metrics it hands out to the recording's output
// file. The walk and head-movement tests use it for their real-time branch.
#pragma once

#include <string>

#include "realtime/gait_engine_settings.h"

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::realtime::gait {

// Runs the engine over the current analysis segment of `monitorSet`. Both feet
// are required at exactly 128 Hz (with orientation and radio on); both wrists
// give the arm swing and the sternum the trunk range, each only when valid
// (a missing one is logged at warning level). `templateFile` names a
// step-template file to start from ("" for none); one that does not load is
// a warning in both files and the run goes on without it.
//
// Writes to the output file, under "/Measures/Gait/Lower Limb/", the N x 3
// data sets (value in the engine's unit, time in seconds since the first
// sample, validity code) "footClearanceL/R", "armSwingL/R",
// "stepDurationL/R", "strideLengthL/R" and "trunkRomL/R", one row per entry,
// and the column "turn"; a metric without entries is an empty data set.
//
// With a details file named D, the engine's own details go to the companion
// file D + ".realtime" (re-created for each run; an existing one is replaced,
// with an info line), with the learned step template in its group
// "/TemplateInfo", and seven empty data sets are written at D's root. Without
// a details file no template is saved.
//
// `settings` tune the engine. One out of range, or one that gives no count
// of samples at 128 Hz, is refused by name with INVALID_ARGUMENT before any
// file is touched.
//
// Throws the coded message of a foot that fails its requirements;
// INVALID_ARGUMENT when the companion would be the input, output, details or
// template file, or names something other than a regular file (nothing is
// deleted then); INVALID_OBJECT when the engine refuses its set-up or the
// loaded signals differ in length. Samples the engine cannot process are
// counted and reported as one warning in both files.
void ProcessRecording(monitors::MonitorSet& monitorSet, std::string templateFile,
                      const GaitEngineSettings& settings = GaitEngineSettings());

// The companion details file of the details file at `detailsPath`: the path
// with ".realtime" appended (to the whole name, extension included).
std::string CompanionDetailsPath(const std::string& detailsPath);

}  // namespace qumo::realtime::gait
