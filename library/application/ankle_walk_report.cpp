#include "application/ankle_walk_report.h"

#include "ankle_gait/ankle_track.h"
#include "application/test_frame.h"
#include "foundation/log.h"
#include "recording/monitor_set.h"

namespace qumo {

void AnkleWalkReport::Analyze() {
  TestFrame frame(*this, "qumo::AnkleWalkReport::Analyze()");
  frame.Stage([&] { AnkleTrack(frame.Recording()).Analyze(); });
  if (frame.Pending().code != NO_MESSAGE) {
    QUMO_LOG_ERROR << "Something went wrong with the gait analysis for ankles. Continuing on.";
  }
  // After the analysis: its requirement check decides which arrays are
  // copied, and a failed check has stored its list all the same.
  frame.Recording().WriteSensorData();
  frame.Finish();
}

}  // namespace qumo
