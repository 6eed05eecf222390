/*
 * Loads a recording's units, aligns their clocks and checks a stored signal before reading it.
 * RecordingUnits works in a fixed order: construction loads the metadata, AlignClocks sets
 * commonSamples and each unit's row range, and CheckSignal then judges a data set against that
 * count. RemoveGyroscopeBias takes the span from the MonitorSet it builds instead, but refuses
 * signals through the same helper. The stillness estimate averages activity over the units that
 * take part, cuts the average into still segments and writes them only when given a details file.
 */
#include "day_reports/recording_helpers.h"

#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "ankle_gait/gait_watch.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_readers.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"
#include "recording/recording_metadata.h"
#include "recording/time_alignment.h"

namespace qumo::dayreport {

namespace {

// Index of the unit carrying `code`, -1 when none does.
int IndexOfCode(const RecordingUnits& recording, const std::string& code) {
  // Counts in the map's own order, the order in which RecordingUnits::At steps, so the result can
  // be passed to At. If two units carry the code, the first one wins.
  int index = 0;
  for (const auto& [location, unit] : recording.units) {
    if (unit.locationCode == code) {
      return index;
    }
    ++index;
  }
  return -1;
}

// Raises the recording model's requirement-check failure of the unit's
// stored signal, if it has one.
void RefuseUnservedSignal(const monitors::Monitor& unit, monitors::Location location, monitors::SensorType type,
                          arma::uword commonSamples, const std::string& functionName) {
  if (const auto failure = monitors::FindSignalFailure(unit, location, type, commonSamples)) {
    Raise(functionName, failure->code, failure->reason);
  }
}

}  // namespace

RecordingUnits::RecordingUnits(std::shared_ptr<H5::H5File> input) : file(std::move(input)) {
  hdf::ReadRecordingMetadata(file, units);
}

const monitors::Monitor& RecordingUnits::At(int index) const {
  // Also refuses the -1 that IndexOfCode returns for a missing unit; std::next past the end of the
  // map would be undefined.
  if (index < 0 || static_cast<std::size_t>(index) >= units.size()) {
    Raise("qumo::dayreport::RecordingUnits::At", INVALID_ARGUMENT,
          "The recording has no unit of index " + std::to_string(index) + ".");
  }
  return std::next(units.begin(), index)->second;
}

void RecordingUnits::AlignClocks() {
  const time::MonitorTimeStarts starts = time::FindMonitorTimeStarts(units, nullptr);
  // The count is clamped before the cast because arma::uword is unsigned: a negative count would
  // turn into a huge one.
  commonSamples = starts.nCommonSamples > 0 ? static_cast<arma::uword>(starts.nCommonSamples) : 0;
  for (auto& [location, unit] : units) {
    const auto start = starts.startIndices.find(location);
    unit.firstSample = start != starts.startIndices.end() ? start->second : 0;
    // lastSample is inclusive: a first row of 5 and 100 common samples give 104. With no common
    // samples it falls one before firstSample, so callers test commonSamples before they use the
    // range.
    unit.lastSample = unit.firstSample + starts.nCommonSamples - 1;
  }
}

void RecordingUnits::CheckSignal(const monitors::Monitor& unit, monitors::SensorType type,
                                 const std::string& functionName) const {
  RefuseUnservedSignal(unit, unit.location, type, commonSamples, functionName);
}

bool AreFootSensorsInFile(std::shared_ptr<H5::H5File> input, DayReportVariant variant) {
  QUMO_LOG_INFO << "Entering AreFootSensorsInFile";
  const RecordingUnits recording(std::move(input));
  const int left = IndexOfCode(recording, LabelMap::LEFT_FOOT_CODE);
  const int right = IndexOfCode(recording, LabelMap::RIGHT_FOOT_CODE);
  // Both feet are required; one foot alone counts as absent.
  if (left < 0 || right < 0) {
    return false;
  }
  QUMO_LOG_DEBUG << "iMonitorLeft  = " << left;
  QUMO_LOG_DEBUG << "iMonitorRight = " << right;
  QUMO_LOG_INFO << LeavingLine(variant, "AreFootSensorsInFile");
  return true;
}

bool IsLumbarSensorInFile(std::shared_ptr<H5::H5File> input, DayReportVariant variant) {
  QUMO_LOG_INFO << "Entering IsLumbarInFile";
  const RecordingUnits recording(std::move(input));
  const int lumbar = IndexOfCode(recording, LabelMap::LUMBAR_CODE);
  if (lumbar < 0) {
    return false;
  }
  QUMO_LOG_DEBUG << "iLumbar = " << lumbar;
  QUMO_LOG_INFO << LeavingLine(variant, "IsLumbarInFile");
  return true;
}

arma::mat ReadData(std::shared_ptr<H5::H5File> input, int monitorIndex) {
  RecordingUnits recording(std::move(input));
  const monitors::Monitor& unit = recording.At(monitorIndex);
  // Aligning changes the units in place, so the reference taken above stays valid and sees the new
  // row range. It has to precede CheckSignal, which would otherwise compare against a
  // commonSamples of 0.
  recording.AlignClocks();
  recording.CheckSignal(unit, monitors::Gyroscope, "qumo::dayreport::ReadData");
  return hdf::ReadH5Matrix(unit.sensors.at(monitors::Gyroscope).dataSet, -1, -1, nullptr);
}

std::vector<arma::mat> RemoveGyroscopeBias(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                                           DayReportVariant variant) {
  static const std::string kName = "RemoveGyroscopeBias(const std::string &filename,const std::string &filenameSave)";
  QUMO_LOG_INFO << "Entering " << kName;
  // The recording model's own de-biasing, on a model that writes no metadata.
  monitors::MonitorSet recording(std::move(input), nullptr, details, false);
  std::vector<arma::mat> gyroscopes;
  for (const monitors::Location location : recording.GetLocations()) {
    // The de-biasing reads the gyroscope and, for the details, the
    // accelerometer without the requirement check of an analyser.
    for (const monitors::SensorType type : {monitors::Gyroscope, monitors::Accelerometer}) {
      // Without a details file the accelerometer is not needed, so a unit lacking it is not
      // refused.
      if (type == monitors::Accelerometer && !details) {
        continue;
      }
      RefuseUnservedSignal(recording.monitors.at(location), location, type, recording.epochDays.n_elem, kName);
    }
    // Runs after the checks, so a unit with an unusable signal is refused before any work on it.
    // The data copied below are read only once this call has removed the bias.
    recording.DebiasGyroscopes(location);
    gyroscopes.push_back(recording.monitors.at(location).sensors.at(monitors::Gyroscope).data);
  }
  QUMO_LOG_INFO << LeavingLine(variant, kName);
  return gyroscopes;
}

void EstimateStillness(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details, DayReportVariant variant,
                       const StillnessSettings& settings) {
  static const std::string kName = "EstimateStillness(...)";
  QUMO_LOG_INFO << "Entering " << kName;
  RecordingUnits recording(std::move(input));
  try {
    recording.AlignClocks();
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR
        << "ProcessGaitData - FindMonitorTimeStarts Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::printf("Caught a logic error: '%s' Best to investigate. \n", error.what());
    // Throws a plain std::logic_error with the same text, so a caller cannot catch the more
    // derived type that was thrown.
    throw std::logic_error(error.what());
  }
  // The first unit's rate stands for all when samples are turned into seconds below. The 0.0 for a
  // recording without units is never divided by, because the function returns first when no unit
  // was used.
  const double fs = recording.units.empty() ? 0.0 : recording.units.begin()->second.sampleRate;
  const arma::uword n = recording.commonSamples;
  arma::vec activity;
  arma::vec epochDays;
  int used = 0;
  for (const auto& [location, unit] : recording.units) {
    // Skipping on n == 0 also keeps the inclusive row range below from ending before it starts.
    if (unit.locationCode.empty() || n == 0) {
      continue;
    }
    // At 128 Hz the default 20 s needs 2560 common samples; exactly 2560 is enough, 2559 is not.
    if (static_cast<double>(n) / unit.sampleRate < settings.shortestSpan) {
      continue;
    }
    const auto first = static_cast<arma::uword>(unit.firstSample);
    const auto last = static_cast<arma::uword>(unit.lastSample);
    const auto gyroscope = unit.sensors.find(monitors::Gyroscope);
    if (gyroscope == unit.sensors.end()) {
      continue;
    }
    // The span's rows are taken from the whole stored signal below.
    recording.CheckSignal(unit, monitors::Gyroscope, kName);
    // The whole stored signal is filtered and cut to the span afterwards, so stored samples
    // outside the span still feed the filters at its edges.
    const arma::mat stored = hdf::ReadH5Matrix(gyroscope->second.dataSet, -1, -1, nullptr);
    const arma::vec magnitude =
        GyroscopeActivityMagnitude(stored, unit.sampleRate, settings.highPass, settings.smoothing);
    // Accumulation and epoch days start with the first unit taken, so that a
    // unit left out ahead of it does not leave them empty.
    if (used == 0) {
      activity = magnitude.rows(first, last);
      epochDays = time::GetEpochDays(unit, static_cast<int>(first), static_cast<int>(last));
    } else {
      // Each unit's range holds n rows, so the sums line up sample by sample although the units'
      // first rows may differ.
      activity += magnitude.rows(first, last);
    }
    ++used;
  }
  // Returning here keeps the division by used, and n - 1 further down, from meeting a zero.
  if (used == 0) {
    QUMO_LOG_DEBUG << "Could not estimate stillness from this recording, probably because the recording was not long "
                      "enough in duration. ";
    QUMO_LOG_INFO << LeavingLine(variant, kName);
    return;
  }
  activity /= static_cast<double>(used);

  // Only the still samples count: a segment that ends on a moving sample
  // does not count that sample.
  std::vector<std::pair<arma::uword, arma::uword>> segments;
  double stillSamples = 0.0;
  bool open = false;
  arma::uword segmentStart = 0;
  for (arma::uword j = 0; j < n; ++j) {
    // Activity equal to the threshold is still. A NaN compares false and so counts as moving.
    const bool still = activity[j] <= settings.threshold;
    if (still && !open) {
      open = true;
      segmentStart = j;
    }
    // A segment closes at the first moving sample, or at the last sample of the span if it is
    // still open there.
    if (open && (!still || j + 1 == n)) {
      open = false;
      // j - 1 cannot wrap below zero: a segment closed by a moving sample was opened at an earlier
      // j.
      const arma::uword lastStill = still ? j : j - 1;
      // Length is the time between the first and last still sample and must exceed the limit. At
      // 100 Hz with 2 s, samples 10 to 210 span exactly 2.00 s and are dropped, while 10 to 211
      // span 2.01 s and are kept, adding 202 to stillSamples.
      if (static_cast<double>(lastStill - segmentStart) / fs > settings.shortestSegment) {
        segments.emplace_back(segmentStart, lastStill);
        stillSamples += static_cast<double>(lastStill - segmentStart + 1);
      }
    }
  }
  if (details) {
    // Each row holds a segment's first and last still time in epoch days. Without segments this is
    // a 0 x 2 matrix, which is still handed to the writers.
    arma::mat segmentDays(segments.size(), 2);
    for (std::size_t k = 0; k < segments.size(); ++k) {
      segmentDays(k, 0) = epochDays[segments[k].first];
      segmentDays(k, 1) = epochDays[segments[k].second];
    }
    // An inclusive index, capped at the end of the span: at 128 Hz and 3600 s it is 460800, so up
    // to 460801 samples are written. The cap shortens only activity and epoch days; the segments
    // and the still share cover the whole span.
    const arma::uword lastWritten =
        std::min<arma::uword>(n - 1, static_cast<arma::uword>(fs * settings.detailsSeconds));
    hdf::WriteH5DataSet(details, "/Algorithms/Stillness/activityMagnitude", arma::vec(activity.rows(0, lastWritten)));
    hdf::WriteH5DataSet(details, "/Algorithms/Stillness/epochDays", arma::vec(epochDays.rows(0, lastWritten)));
    hdf::WriteH5DataSet(details, "/Algorithms/Stillness/edStillSegments", segmentDays);
    hdf::WriteH5Attribute(details, "/Algorithms/Stillness/sampleRate", fs);
    hdf::WriteH5Attribute(details, "/Algorithms/Stillness/threshold", settings.threshold);
    // Stored as a fraction of the common span, not multiplied by 100: 50 still samples of 200 give
    // 0.25. Samples in segments too short to keep are not counted.
    hdf::WriteH5Attribute(details, "/Algorithms/Stillness/percentStill", stillSamples / static_cast<double>(n));
    hdf::WriteH5DataSet(details, "/Intervals/Stillness/epochDays", segmentDays);
  }
  QUMO_LOG_INFO << LeavingLine(variant, kName);
}

}  // namespace qumo::dayreport
