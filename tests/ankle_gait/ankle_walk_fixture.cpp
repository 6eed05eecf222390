/*
 * Simulates a walk, writes it as an HDF5 recording in a temporary folder and, unless told not to,
 * runs the analyser on it. The truth queries evaluate the scenario's motion, which is built before
 * sensor errors and repeats are applied, while Sensor gives the simulated record that has both.
 * They need only what is held in memory and so still work after Close, whereas the written
 * distance is read back from the output file.
 */
#include "ankle_walk_fixture.h"

#include <H5Cpp.h>

#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "numeric/quaternion.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/repeated_recording.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

AnkleWalk::AnkleWalk(const AnkleWalkOptions& options, bool analyse) {
  WalkingSettings walking = options.walking;
  // The seed of the options replaces the one in the walking settings, so one number fixes both
  // gait and sensor errors.
  walking.seed = options.seed;
  scenario_ = AnkleWalkingScenario(walking);
  SimulationSettings settings;
  settings.seed = options.seed;
  if (options.noisy) {
    settings.errors = WalkNoise();
  }
  // Set after the noise, whose assignment replaces the whole error set and would wipe out the
  // bias.
  settings.errors.gyroscopeBias = options.gyroscopeBias;
  simulation_ = RepeatedRecording(Simulate(scenario_, settings), options.copies);
  const std::string input = folder_.File("walk.h5");
  WriteSimulation(simulation_, input, TruthPathFor(input));
  set_ = std::make_unique<monitors::MonitorSet>(
      hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(OutputPath(), H5F_ACC_TRUNC),
      options.details ? hdf::H5OpenFile(DetailsPath(), H5F_ACC_TRUNC) : nullptr);
  track_ = std::make_unique<AnkleTrack>(*set_);
  if (analyse) {
    track_->Analyze();
  }
}

const SimulatedSensor& AnkleWalk::Sensor(AnkleTrack::Side side) const {
  const SensorSite site = side == AnkleTrack::Left ? SensorSite::LeftAnkle : SensorSite::RightAnkle;
  for (const SimulatedSensor& sensor : simulation_.sensors) {
    if (sensor.site == site) {
      return sensor;
    }
  }
  throw std::logic_error("no such ankle sensor");
}

BodyMotion AnkleWalk::SensorMotion(AnkleTrack::Side side, const arma::uvec& samples) const {
  const SensorSite site = side == AnkleTrack::Left ? SensorSite::LeftAnkle : SensorSite::RightAnkle;
  for (const SensorTrack& track : scenario_.sensors) {
    if (track.site == site) {
      return track.motion(arma::conv_to<arma::vec>::from(samples) / fs());
    }
  }
  throw std::logic_error("no such ankle sensor");
}

arma::vec AnkleWalk::TrueSwingRate(AnkleTrack::Side side) const {
  const BodyMotion m = SensorMotion(side, arma::regspace<arma::uvec>(0, Sensor(side).gyroscope.n_rows - 1));
  // The segment frame's y axis points to the subject's left, and the shank
  // inclines forward (knee first) about it: the swing turns it backward.
  const arma::mat bodyRate = RotateVectors(m.angularRate, QuaternionInverse(m.orientation));
  return -bodyRate.col(1);
}

void AnkleWalk::Close() {
  // The analyser was built on the monitor set, so it goes first.
  track_.reset();
  set_.reset();
}

double AnkleWalk::TrueSensorStancePath() const {
  double path = 0.0;
  for (const AnkleTrack::Side side : {AnkleTrack::Left, AnkleTrack::Right}) {
    const Foot foot = side == AnkleTrack::Left ? Foot::Left : Foot::Right;
    // Each path starts at sample 128, 1 s into the walk, before the stances that follow the
    // contacts. A contact at 2.0 s gives 2.15 * 128 = 275.2, cut to sample 275.
    std::vector<arma::uword> stances{arma::uword(fs())};
    for (const StepTruth& step : scenario_.truth.steps) {
      if (step.foot == foot) stances.push_back(arma::uword((step.initialContact + 0.15) * fs()));
    }
    const BodyMotion m = SensorMotion(side, arma::uvec(stances));
    for (arma::uword k = 1; k < m.position.n_rows; ++k) {
      path += arma::norm(m.position.row(k).head(2) - m.position.row(k - 1).head(2));
    }
  }
  return path;
}

double AnkleWalk::WrittenWalkDistance() const {
  const H5::H5File output = OpenForReading(OutputPath());
  const Metric distance{Metric::Code(204), Metric::Location(2)};
  // An empty data set throws here instead of passing as a distance of zero.
  return DataSetDoubles(output, distance.path + "/values").at(0);
}

}  // namespace qumo::testing
