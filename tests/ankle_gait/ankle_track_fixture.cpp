/*
 * Writes a two-unit recording to input.h5 in the fixture's temporary folder, opens it again and
 * joins it with the optional files in one MonitorSet, which lives until Close destroys it.
 */
#include "ankle_track_fixture.h"

#include <H5Cpp.h>

#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"

namespace qumo::testing {

AnkleRecording::AnkleRecording(std::size_t samples, bool withOutput, bool withDetails, const arma::mat& gyroscope) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Left Ankle", samples), StillUnit("SI-000002", "Right Ankle", samples)};
  recording.units[1].hardwareId = 4097;
  for (RecordingUnit& unit : recording.units) {
    unit.gyroscope = gyroscope;
  }
  const auto input = WriteAndOpen(folder_, "input.h5", recording);
  // A file not asked for is passed as null and never created in the folder.
  const auto output = withOutput ? CreateFile(folder_, "output.h5") : nullptr;
  const auto details = withDetails ? CreateFile(folder_, "details.h5") : nullptr;
  set_ = std::make_unique<monitors::MonitorSet>(input, output, details);
}

void AnkleRecording::Close() { set_.reset(); }

}  // namespace qumo::testing
