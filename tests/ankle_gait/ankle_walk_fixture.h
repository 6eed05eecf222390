// A simulated walk with ankle sensors, written as an input recording with its
// ground truth and analysed by the ankle gait analyser, for the checks of the
// analyser's results against the simulator's truth.
#pragma once

#include <memory>
#include <string>

#include "ankle_gait/ankle_track.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_scenarios.h"
#include "support/temp_directory.h"

namespace qumo::testing {

struct AnkleWalkOptions {
  std::uint64_t seed = 1;
  bool noisy = false;  // accelerometer sigma 0.05 m/s2, gyroscope 0.01 rad/s
  // rad/s per sensor axis, left in the gyroscope after de-biasing.
  arma::vec gyroscopeBias = arma::zeros<arma::vec>(3);
  // The simulated walk repeated end to end this many times, noise and all
  // (the truth is that of the first copy).
  int copies = 1;
  WalkingSettings walking = [] {
    WalkingSettings s;
    s.passes = 3;
    s.stridesPerPass = 12;
    return s;
  }();
  bool details = true;
};

class AnkleWalk {
 public:
  // Simulates and analyses; a failure of the analysis is left to the caller
  // (Analyze is not run when `analyse` is false).
  explicit AnkleWalk(const AnkleWalkOptions& options, bool analyse = true);

  double fs() const { return 128.0; }
  AnkleTrack& track() { return *track_; }
  monitors::MonitorSet& set() { return *set_; }
  const Scenario& scenario() const { return scenario_; }
  const SimulatedRecording& simulation() const { return simulation_; }
  // The simulated sensor at that ankle.
  const SimulatedSensor& Sensor(AnkleTrack::Side side) const;
  // Motion of the sensor of that ankle (earth frame) at the sample indices.
  BodyMotion SensorMotion(AnkleTrack::Side side, const arma::uvec& samples) const;
  // The shank's swing rate at every sample (rad/s, the swing positive): its
  // rate about the shank's lateral axis, the axis the analyser's principal
  // axis estimates, free of the sensors' noise.
  arma::vec TrueSwingRate(AnkleTrack::Side side) const;
  // Twice the true walk distance: the horizontal path of both ankle sensors
  // from one stance to the next (0.15 s after each contact), m.
  double TrueSensorStancePath() const;
  // The walk distance in the output file (m); Close first.
  double WrittenWalkDistance() const;
  std::string OutputPath() const { return folder_.File("output.h5"); }
  std::string DetailsPath() const { return folder_.File("details.h5"); }
  // Releases the analyser and the recording, closing the files.
  void Close();

 private:
  TempDirectory folder_;
  Scenario scenario_;
  SimulatedRecording simulation_;
  std::unique_ptr<monitors::MonitorSet> set_;
  std::unique_ptr<AnkleTrack> track_;
};

}  // namespace qumo::testing
