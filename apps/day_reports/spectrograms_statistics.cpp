/*
 * Writes the gait spectrogram, the recording's rate, time zone and time range, and finds the
 * lumbar turns. The three steps share no state: the spectrogram works on a detector that the
 * caller has built, while the other two load the recording from the open handle themselves. Each
 * logs its entry and its normal end; failures leave as exceptions, after being logged where they
 * are caught here. The statistics check that the units agree before they align clocks, and write
 * their attributes only after both have succeeded.
 */
#include "day_reports/spectrograms_statistics.h"

#include <cstdio>
#include <stdexcept>

#include "ankle_gait/gait_watch.h"
#include "day_reports/recording_helpers.h"
#include "foundation/log.h"
#include "foundation/units.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_notifications.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"
#include "recording/time_alignment.h"

namespace qumo::dayreport {

namespace {

// s of foot data the spectrogram needs: 3600 samples at a sixth of the rate.
constexpr double kShortestSpectrogram = 600.0;
// A shorter recording is only warned about; its statistics are written all the same.
constexpr double kShortRecording = 60.0;  // s

}  // namespace

void SaveGaitSpectrograms(GaitWatch& feet, DayReportVariant variant) {
  static const std::string kName = "SaveGaitSpectrograms(...)";
  QUMO_LOG_INFO << "Entering " << kName;
  const monitors::MonitorSet& recording = feet.monitorSet;
  const double fs = recording.sampleRate;
  const double samples = recording.GetNoSamples();
  // The limit grows with the rate: at 120 Hz it is 20 * 3600 = 72000 samples, so 71999 are skipped
  // and 72000 are written.
  if (samples < fs / 6.0 * 3600.0) {
    QUMO_LOG_DEBUG << "Data for monitor was less than the minimum " << fs / 6.0 * 3600.0;
  } else {
    feet.WriteGaitSpectrograms({monitors::LeftFoot, monitors::RightFoot}, "/Algorithms/Spectrograms/Gait");
  }
  QUMO_LOG_INFO << LeavingLine(variant, kName);
}

std::string MappedTimeZone(const std::string& zone) {
  // Only these two exact spellings are mapped; an empty zone stays empty, which
  // WriteRecordingStatistics relies on to leave the attribute out.
  return zone == "PST" || zone == "PDT" ? std::string("America/Los_Angeles") : zone;
}

void WriteRecordingStatistics(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                              DayReportVariant variant) {
  QUMO_LOG_DEBUG << "Entered WriteRecordingStatistics()";
  RecordingUnits recording(input);
  // Must come before begin() is dereferenced below, which is undefined on an empty map.
  if (recording.units.empty()) {
    throw std::runtime_error("The recording holds no sensor unit.");
  }
  // Refers to the unit inside the map, so the row range that AlignClocks sets later is visible
  // through it.
  const monitors::Monitor& first = recording.units.begin()->second;
  const double f0 = first.sampleRate;
  const std::string z0 = MappedTimeZone(first.timeZone);
  for (const auto& [location, unit] : recording.units) {
    // Compares the raw spellings, whereas the next test compares the mapped ones. PST beside PDT
    // only leaves a warning; PST beside UTC leaves the warning and then throws.
    if (unit.timeZone != first.timeZone) {
      hdf::H5WarningNotification(details, "Not all monitors had the same time zone specified.");
      QUMO_LOG_WARNING << "WriteRecordingStatistics - Time zone strings are not the same for all monitors. Check the "
                          "sensor data files.";
    }
    if (MappedTimeZone(unit.timeZone) != z0) {
      QUMO_LOG_ERROR << "WriteRecordingStatistics - Time zone strings are not the same for all monitors. Check the "
                        "sensor data files.";
      throw std::runtime_error(
          "Not all of the monitors in the file have the same time zone. This is currently required to process the "
          "data.");
    }
    // An exact comparison without tolerance: 128.0 and 128.001 count as different rates. The
    // single sampleRate attribute written below holds for every unit because of it.
    if (unit.sampleRate != f0) {
      QUMO_LOG_ERROR << "WriteRecordingStatistics - Sample rates are not the same for all monitors. Check the sensor "
                        "data files.";
      throw std::runtime_error(
          "Not all of the monitors in the file have the same sample rate. This is currently required to process the "
          "data.");
    }
  }
  try {
    recording.AlignClocks();
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "WriteRecordingStatistics - FindMonitorTimeStarts Caught a std::logic_error. Probably thrown by "
                      "Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::printf("Caught a logic error: '%s' Best to investigate. \n", error.what());
    // This handler and the next throw a new exception of the plain standard type, keeping the text
    // but not any derived type.
    throw std::logic_error(error.what());
  } catch (const std::runtime_error& error) {
    QUMO_LOG_ERROR << "WriteRecordingStatistics - FindMonitorTimeStarts Caught a std::runtime_error. Probably thrown "
                      "by FindMonitorTimeStarts.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    throw std::runtime_error(error.what());
  }
  // The coded refusals of the time starts (a qumo::Message) propagate as they are.
  if (recording.commonSamples == 0) {
    QUMO_LOG_DEBUG << "Could not find usable time stamps for the file " << input->getFileName();
    throw std::runtime_error("Could not find valid time starts. Caught and thrown by WriteRecordingStatistics.");
  }
  // Asks for a range of one row, so element 0 is the time of that very sample. The first unit
  // stands for the recording, its clock having been aligned with the others.
  const double epochDayStart = time::GetEpochDays(first, first.firstSample, first.firstSample)[0];
  const double epochDayEnd = time::GetEpochDays(first, first.lastSample, first.lastSample)[0];
  hdf::WriteH5Attribute(details, "/Recording/sampleRate", f0);
  if (!z0.empty()) {
    hdf::WriteH5Attribute(details, "/Recording/timeZone", z0, true);
  }
  hdf::WriteH5Attribute(details, "/Recording/epochDayStart", epochDayStart);
  hdf::WriteH5Attribute(details, "/Recording/epochDayEnd", epochDayEnd);
  // Measured from the first sample to the last, so it is one sample interval shorter than the
  // sample count divided by the rate. A difference of 0.0005 days is 43.2 s and gives the warning.
  const double duration = (epochDayEnd - epochDayStart) * kSecondsPerDay;
  if (duration < kShortRecording) {
    QUMO_LOG_WARNING << "Recording duration is very short and probably should not be processed.";
    QUMO_LOG_WARNING << "Recording duration = " << duration << " seconds";
  }
  QUMO_LOG_INFO << LeavingLine(variant, "WriteRecordingStatistics()");
}

std::vector<LumbarTurn> ProcessLumbarData(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> output,
                                          DayReportVariant variant) {
  static const std::string kName = "ProcessLumbarData()";
  QUMO_LOG_INFO << "Entering " << kName;
  // A recording without a lumbar unit is a normal case: the caller gets an empty list and nothing
  // is written to the output.
  if (!IsLumbarSensorInFile(input, variant)) {
    QUMO_LOG_WARNING << "No lumbar data found. No lumbar turn measures will be available.";
    QUMO_LOG_INFO << LeavingLine(variant, kName);
    return {};
  }
  // Declared outside the try block so that the turns outlive the recording model, which is
  // destroyed at the block's end.
  std::vector<LumbarTurn> turns;
  try {
    // DetectTurns writes the legacy turn results to the model's output file.
    monitors::MonitorSet recording(input, output, nullptr, false);
    turns = DetectTurns(recording);
    QUMO_LOG_DEBUG << "Looks like lumbar turn detection worked.";
    QUMO_LOG_DEBUG << "Wrote turn metrics (without gait analysis), in case gait analysis fails.";
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "ProcessLumbarData - DetectTurns Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    QUMO_LOG_ERROR << "Rethrowing exception";
    // Rethrows the caught object itself, so its derived type survives, unlike in
    // WriteRecordingStatistics.
    throw;
  } catch (const std::runtime_error& error) {
    QUMO_LOG_ERROR << "ProcessLumbarData - DetectTurns Caught a std::runtime_error.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    QUMO_LOG_ERROR << "Rethrowing exception";
    throw;
  }
  QUMO_LOG_INFO << LeavingLine(variant, kName);
  return turns;
}

}  // namespace qumo::dayreport
