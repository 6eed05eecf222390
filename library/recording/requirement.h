// What an analyser needs from one body location of a recording: which
// signals, which sample rate, radio synchronisation, a plausible start time,
// and whether the location may be missing. An analyser builds each entry in
// one expression from Requirement::At:
//
//   Requirement::At(LeftAnkle).Inertial().WithOrientation().StartTimeChecked().ExactRate(128.0)
#pragma once

#include "recording/location.h"

namespace qumo::monitors {

struct Requirement {
  // A failing entry is skipped instead of stopping the analysis.
  bool optional = false;
  Location location = Unknown;
  bool accelerometer = false;
  bool gyroscope = false;
  bool magnetometer = false;
  bool orientation = false;
  // Radio on, in the same wireless group and mesh channel as the other units.
  bool radio = false;
  bool startTimeCheck = false;
  // The sample rate must equal `sampleRate` (Hz).
  bool exactSampleRate = false;
  double sampleRate = 0.0;
  // The sample rate must lie within [minSampleRate, maxSampleRate] (Hz).
  bool sampleRateRange = false;
  double minSampleRate = 0.0;
  double maxSampleRate = 0.0;

  // Nothing required yet at `location`.
  static Requirement At(Location location) {
    Requirement requirement;
    requirement.location = location;
    return requirement;
  }
  // Accelerometer and gyroscope.
  Requirement Inertial() const { return Set(&Requirement::accelerometer).Set(&Requirement::gyroscope); }
  Requirement WithMagnetometer(bool needed = true) const { return Set(&Requirement::magnetometer, needed); }
  Requirement WithOrientation() const { return Set(&Requirement::orientation); }
  Requirement WithRadio(bool needed = true) const { return Set(&Requirement::radio, needed); }
  Requirement StartTimeChecked() const { return Set(&Requirement::startTimeCheck); }
  Requirement Optional() const { return Set(&Requirement::optional); }
  Requirement ExactRate(double hz) const {
    Requirement copy = Set(&Requirement::exactSampleRate);
    copy.sampleRate = hz;
    return copy;
  }
  Requirement RateWithin(double lowestHz, double highestHz) const {
    Requirement copy = Set(&Requirement::sampleRateRange);
    copy.minSampleRate = lowestHz;
    copy.maxSampleRate = highestHz;
    return copy;
  }

 private:
  Requirement Set(bool Requirement::*field, bool value = true) const {
    Requirement copy = *this;
    copy.*field = value;
    return copy;
  }
};

}  // namespace qumo::monitors
