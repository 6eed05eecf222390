// The day reports' foot gait spectrogram, recording statistics and lumbar
// turns.
#pragma once

#include <H5Cpp.h>

#include <memory>
#include <string>
#include <vector>

#include "day_reports/day_report_variant.h"
#include "turning/lumbar_turns.h"

namespace qumo {
class GaitWatch;
}

namespace qumo::dayreport {

// The foot gait spectrogram of the detector's feet over its recording
// model's segment (GaitWatch::WriteGaitSpectrograms to
// "/Algorithms/Spectrograms/Gait"); a segment of 600 s or less is logged
// and skipped.
void SaveGaitSpectrograms(GaitWatch& feet, DayReportVariant variant = DayReportVariant::Passive);

// Checks that every unit shares the first unit's time zone ("PST" and "PDT"
// read as "America/Los_Angeles"; a spelling that differs only so gives a
// warning notification) and sample rate (std::runtime_error otherwise) and
// writes "/Recording/sampleRate", "/Recording/timeZone" (when not empty),
// "/Recording/epochDayStart" and "/Recording/epochDayEnd" of the open
// recording `input` to `details`.
void WriteRecordingStatistics(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                              DayReportVariant variant = DayReportVariant::Passive);

// The lumbar turns of the open recording `input` (qumo::DetectTurns on a
// recording model of it with `output` as its output file, which receives the
// legacy turn results); none without a lumbar unit.
std::vector<LumbarTurn> ProcessLumbarData(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> output,
                                          DayReportVariant variant = DayReportVariant::Passive);

// "PST" and "PDT" as "America/Los_Angeles"; every other text unchanged.
std::string MappedTimeZone(const std::string& zone);

}  // namespace qumo::dayreport
