/*
 * Turns simulated recordings, stored per sensor with one matrix row per instant, into the
 * per-instant sample vectors that real-time engines take, and collects an engine's newly accepted
 * steps from its left and right histories.
 */
#include "support/realtime_samples.h"

#include <stdexcept>

#include "realtime/gait_engine_implementation.h"

namespace qumo::testing {

RealtimeCalls RealtimeSamples(const SimulatedRecording& recording, const std::vector<SensorSite>& sites) {
  std::vector<const SimulatedSensor*> sensors;
  for (SensorSite site : sites) {
    const SimulatedSensor* found = nullptr;
    // The search runs to the end, so of two sensors at one site the later one is taken.
    for (const SimulatedSensor& sensor : recording.sensors) {
      if (sensor.site == site) {
        found = &sensor;
      }
    }
    if (found == nullptr) {
      throw std::invalid_argument("no sensor at " + SensorSiteLabel(site));
    }
    sensors.push_back(found);
  }
  // The first chosen sensor sets the number of instants, so the others need at least as many rows.
  // No sites give no calls.
  const arma::uword n = sensors.empty() ? 0 : sensors.front()->accelerometer.n_rows;
  RealtimeCalls calls(n, std::vector<realtime::Sample>(sensors.size()));
  for (arma::uword i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < sensors.size(); ++s) {
      realtime::Sample& sample = calls[i][s];
      sample.monitorId = static_cast<std::int32_t>(s);
      for (int a = 0; a < 3; ++a) {
        sample.accelerometer[a] = sensors[s]->accelerometer(i, a);
        sample.gyroscope[a] = sensors[s]->gyroscope(i, a);
        sample.magnetometer[a] = sensors[s]->magnetometer(i, a);
      }
      for (int a = 0; a < 4; ++a) {
        sample.orientation[a] = sensors[s]->orientation(i, a);
      }
    }
  }
  return calls;
}

std::vector<realtime::Sample> StillSamples(int count) {
  std::vector<realtime::Sample> samples(count);
  for (int s = 0; s < count; ++s) {
    samples[s].monitorId = s;
    samples[s].accelerometer = {0.0, 0.0, kRecordingGravity};
    samples[s].orientation = {1.0, 0.0, 0.0, 0.0};
  }
  return samples;
}

std::vector<realtime::gait::Step> NewSteps(const realtime::gait::GaitTrackImplementation& engine, int& seen) {
  std::vector<realtime::gait::Step> steps;
  // Looking for one number at a time in both histories puts the steps of both feet in number
  // order: with `seen` 3 and a step count of 5, step 3 comes first, then 4, whichever foot made
  // them.
  for (; seen < engine.stepCount; ++seen) {
    for (const auto* history : {&engine.unpairedStepsL, &engine.unpairedStepsR}) {
      for (std::size_t i = 0; i < history->size(); ++i) {
        if (history->At(i).stepNumber == seen) {
          steps.push_back(history->At(i));
        }
      }
    }
  }
  return steps;
}

}  // namespace qumo::testing
