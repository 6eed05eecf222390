// Spectral tremor of the wrists over a day: spectrograms of each wrist's
// rotational velocity and earth-frame acceleration (cached in the details
// file), a gait test (a harmonic series of the arm swing) and a tremor test
// (a narrow bump in the tremor band) per 30 s window, and the tremor bouts.
#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <memory>
#include <string>

#include "day_reports/day_report_variant.h"

namespace qumo::dayreport {

// Fixed detection parameters, written as attributes of each detection group.
struct DayTremorSettings {
  std::uint32_t nHarmonics = 4;
  double powerFloor = 0.1;
  double frequencyFloor = 0.5;  // Hz
  double tremorThreshold = 0.1;
  double baseRange = 1.0;                // Hz
  double bumpWidth = 1.0;                // Hz
  double tremorFrequencyMinimum = 4.0;   // Hz
  double tremorFrequencyMaximum = 12.0;  // Hz
  double harmonicThreshold = 0.1;
  double harmonicFrequencyFloor = 0.5;    // Hz
  double harmonicFrequencyCeiling = 2.0;  // Hz
  double bandHalfWidth = 1.5;             // Hz around a summary estimate
  double targetSampleRate = 30.0;         // Hz
  double segmentDuration = 30.0;          // s
  double autocorrelationDuration = 5.0;   // s
  double estimateRate = 0.1;              // per s
  int nFrequencies = 512;
  double shortestRecording = 600.0;  // s
};

// Analyses Left Wrist, then Right Wrist (an absent wrist is skipped) of the
// open recording `input` under "/Algorithms/Spectrograms/Wrists/<wrist>" of
// `details`: the densities are
// estimated once ("finishedDensityEstimation") and read back on later calls;
// detection goes to "TremorDetection/Stage 1", or "Stage 2" with a band of
// +-1.5 Hz (within 4 to 12 Hz) around the summary file's
// "/Algorithms/Tremor/<wrist>/tremorFrequency" when `summaryFile` is named.
// Every wrist's bouts, by start, also go to "/Intervals/Tremor/epochDays".
// A wrist with less than ten minutes of data is logged and skipped.
// Failures of the files and the numeric routines propagate.
void DetectTremor(std::shared_ptr<H5::H5File> input, std::shared_ptr<H5::H5File> details,
                  const std::string& summaryFile, DayReportVariant variant = DayReportVariant::Passive,
                  const DayTremorSettings& settings = DayTremorSettings());

// Logs the first window and the window count of each wrist's summed
// rotational-velocity spectrogram over the first two hours; writes nothing.
void AnalyzeSpectralTremor(std::shared_ptr<H5::H5File> input, DayReportVariant variant = DayReportVariant::Passive);

}  // namespace qumo::dayreport
