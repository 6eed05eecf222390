// Accelerometer recordings of daily-life activity for the actigraphy tests:
// a constant gravity vector plus scheduled blocks of sinusoidal motion along
// one axis, and step trains (half-sine pulses along gravity), for wrist and
// lumbar units, of any length and at any rate. Too light for the rigid-body
// simulator's detail, fast enough for days of data.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "support/recording_writer.h"

namespace qumo::testing {

// A sinusoid amplitude * sin(2 pi frequency (t - start)) g on one axis.
struct ActivityBlock {
  double start = 0.0;      // s from the first sample
  double duration = 0.0;   // s
  int axis = 0;            // 0 x, 1 y, 2 z
  double amplitude = 0.0;  // g
  double frequency = 1.0;  // Hz
};

// `pulses` half-sine pulses of 0.5 g along gravity, one every 0.5 s (each
// lasting 0.25 s), heights alternating +10 % and -10 %.
struct StepTrain {
  double start = 0.0;  // s
  int pulses = 0;
};

struct ActivityUnitSchedule {
  std::string label = "Left Wrist";
  // The still unit's gravity, in g, sensor frame.
  arma::vec3 gravity = {0.0, 0.0, 1.0};
  std::vector<ActivityBlock> blocks;
  std::vector<StepTrain> steps;
  // White noise on every axis (standard deviation in m/s2; 0 keeps the exact
  // signal the reference scripts compute), the same value of a sample however
  // the rows are cut into pieces.
  double noise = 0.0;
  std::uint64_t noiseSeed = 0;
};

struct ActivitySettings {
  double duration = 600.0;  // s
  int sampleRate = 30;      // Hz (whole: the recording formats store it so)
  std::string timeZone = "Africa/Abidjan";
  std::int32_t timeZoneOffsetMinutes = 0;
  std::uint64_t startTime = kWriterStartTime;  // microseconds since 1970-01-01 UTC
  std::vector<ActivityUnitSchedule> units = {ActivityUnitSchedule{}};
};

// The unit's accelerometer in m/s2 (n x 3, n = round(duration * rate)) at any
// rate, fractional ones included.
arma::mat SimulateActivity(const ActivityUnitSchedule& unit, double duration, double sampleRate);

// Rows [first, first + count) of SimulateActivity's signal, cut at its end.
arma::mat SimulateActivityRows(const ActivityUnitSchedule& unit, double duration, double sampleRate, arma::uword first,
                               arma::uword count);

// Every unit of `settings`, ready for WriteRecording.
Recording ActivityRecording(const ActivitySettings& settings);

// The file WriteRecording(path, ActivityRecording(settings)) writes, each
// unit simulated `pieceSeconds` at a time.
void WriteActivityRecording(const std::string& path, const ActivitySettings& settings, double pieceSeconds = 3600.0);

// `hours` of a left wrist repeating the activity day's schedule and a lumbar
// unit (x down) that follows its blocks at half their amplitude and all of its
// step trains, at `sampleRate` Hz, from the activity day's start, both with a
// worn sensor's noise: an hour of one block otherwise reads as an
// accelerometer cut off at the block's amplitude.
ActivitySettings WristAndLumbarWeek(double hours, int sampleRate = 30);

// The named schedule "activity-day": a left and a right wrist in
// Europe/Berlin from 2020-03-28 21:30 to 2020-03-30 07:15 local time, across
// the change to daylight saving, at `sampleRate` Hz. An evening of intensity
// blocks and step trains; a night of zero counts broken by short bursts,
// asleep for more than 160 minutes; a day of walking and intensity blocks at
// amplitudes around the cut points, with a 100-minute still block (not worn);
// a second night; and a quarter of an hour of morning activity. The right
// wrist moves as the left one at 90 % of each block's amplitude.
ActivitySettings ActivityDaySettings(int sampleRate = 30);

// The schedule as truth, in a new file (replaced when it exists):
// "/Activity/Blocks" (one row per block: unit index, start s, duration s,
// axis, amplitude g, frequency Hz) and "/Activity/StepTrains" (unit index,
// start s, pulses, and the steps the detector finds in the train alone,
// pulses - 7; with peaks of other movement around it, up to five more).
void WriteActivityTruth(const std::string& truthPath, const ActivitySettings& settings);

}  // namespace qumo::testing
