// The day reports' own view of the input recording, read through the handle
// that the run opened read-only once, beside the recording model that it
// builds on the same handle: presence tests, one unit's stored gyroscope,
// gyroscope de-biasing of every unit and the stillness estimate. Units are
// taken in body-location order (the recording model's order); a unit's index
// is its position in that order. Body sites are the units' location codes.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "day_reports/day_report_variant.h"
#include "recording/monitor.h"

namespace qumo::dayreport {

// The located units of the open recording `input`; the handle stays open
// while the object lives. Failures to load propagate.
struct RecordingUnits {
  explicit RecordingUnits(std::shared_ptr<H5::H5File> input);
  // The unit at `index` in location order; INVALID_ARGUMENT when there is none.
  const monitors::Monitor& At(int index) const;
  // Aligns the units' clocks as the recording model does
  // (time::FindMonitorTimeStarts, whose failures propagate): each unit's
  // firstSample and lastSample become its rows of the common span, which
  // `commonSamples` counts (0 without units).
  void AlignClocks();
  // Refuses from `functionName`, with the recording model's requirement-check
  // message (monitors::FindSignalFailure), a unit that cannot give its stored
  // signal `type` over the common span: NEEDED_SENSOR_MISSING when it does
  // not have it enabled, INVALID_FILE naming the unit and both sizes when its
  // data set lacks rows of the span or has another number of columns. Needs
  // AlignClocks first.
  void CheckSignal(const monitors::Monitor& unit, monitors::SensorType type, const std::string& functionName) const;
  std::shared_ptr<H5::H5File> file;
  std::map<monitors::Location, monitors::Monitor> units;
  arma::uword commonSamples = 0;
};

// Whether the recording holds units with the left and right foot codes.
bool AreFootSensorsInFile(std::shared_ptr<H5::H5File> input, DayReportVariant variant = DayReportVariant::Passive);
// Whether the recording holds a unit with the lumbar code.
bool IsLumbarSensorInFile(std::shared_ptr<H5::H5File> input, DayReportVariant variant = DayReportVariant::Passive);
// The whole stored gyroscope data set of the unit at `monitorIndex` (rad/s,
// N x 3), without bias removal. A gyroscope that does not cover the units'
// common span or has another number of columns is refused as
// RecordingUnits::CheckSignal refuses it.
arma::mat ReadData(std::shared_ptr<H5::H5File> input, int monitorIndex);
// Every unit's gyroscope over the recording's common span with its bias
// removed by the recording model (MonitorSet::DebiasGyroscopes), in unit
// order; the diagnostics go to `details` under "/Monitors/DebiasGyroscopes/"
// + the location's name. Each unit's gyroscope, and with a details file its
// accelerometer (the still periods' magnitudes), is checked first as
// RecordingUnits::CheckSignal checks it.
std::vector<arma::mat> RemoveGyroscopeBias(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                                           DayReportVariant variant = DayReportVariant::Passive);

// Settings of the stillness estimate.
struct StillnessSettings {
  double shortestSpan = 20.0;      // s of common span a unit needs to take part
  double highPass = 2.0;           // Hz, low-pass subtracted from the gyroscope
  double smoothing = 0.2;          // Hz, low-pass of the squared residual
  double threshold = 0.02;         // rad/s, still at or below
  double shortestSegment = 2.0;    // s, a still segment must last longer
  double detailsSeconds = 3600.0;  // s of activity and epoch days written
};

// The recording's still segments: the mean gyroscope activity of the units
// that take part, at most `threshold`, for longer than `shortestSegment`.
// With a details file, writes "/Algorithms/Stillness/..." and
// "/Intervals/Stillness/epochDays". Units with no location code, no
// gyroscope or a common span under `shortestSpan` take no part; without any,
// nothing is written. A unit shorter than the 0.2 Hz kernel fails with
// KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW; the gyroscope of a unit that takes
// part is checked before it is read, as RecordingUnits::CheckSignal checks it.
void EstimateStillness(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                       DayReportVariant variant = DayReportVariant::Passive,
                       const StillnessSettings& settings = StillnessSettings());

}  // namespace qumo::dayreport
