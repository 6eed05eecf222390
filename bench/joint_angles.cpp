// The joint-angle tracker over a 10-minute recording at 128 Hz with the six
// leg joints (sensors on the pelvis, both thighs, shanks and feet): the joint
// filter and the orientation-stream algorithm, with the peak memory beside
// the size of the signals read.
#include "orientation/joint_angles.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_joints.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace {

using namespace qumo::testing;

// A 40-second joint-motion trial repeated to ten minutes.
std::string WriteLegRecording(const TempDirectory& folder) {
  JointMotionSettings motion;
  motion.sites = {SensorSite::LumbarSpine,  SensorSite::LeftUpperLeg,  SensorSite::RightUpperLeg,
                  SensorSite::LeftLowerLeg, SensorSite::RightLowerLeg, SensorSite::LeftFoot,
                  SensorSite::RightFoot};
  SimulatedRecording trial = Simulate(JointMotionScenario(motion), SimulationSettings{});
  const arma::uword repeats = 15;
  for (SimulatedSensor& s : trial.sensors) {
    s.accelerometer = arma::repmat(s.accelerometer, repeats, 1);
    s.gyroscope = arma::repmat(s.gyroscope, repeats, 1);
    s.magnetometer = arma::repmat(s.magnetometer, repeats, 1);
    s.orientation = arma::repmat(s.orientation, repeats, 1);
    s.timeStamps.clear();
    for (arma::uword j = 0; j < s.accelerometer.n_rows; ++j) {
      s.timeStamps.push_back(1577836800000000ULL + static_cast<std::uint64_t>(static_cast<double>(j) * 1e6 / 128.0));
    }
  }
  const std::string path = folder.File("legs.h5");
  WriteRecording(path, ToRecording(trial));
  return path;
}

void LegJoints(benchmark::State& state, qumo::Kinovar::Algorithm algorithm) {
  qumo::Logging::InitError();
  TempDirectory folder;
  const std::string path = WriteLegRecording(folder);
  // Seven sensors, each N x (3 + 3 + 3 + 4) doubles.
  const double signalsMiB = 7.0 * 600.0 * 128.0 * 13.0 * 8.0 / (1024.0 * 1024.0);
  double peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY),
                                   qumo::hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC), nullptr);
    // Hand the simulation's freed memory back, so the peak below counts what
    // the tracker itself takes.
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    qumo::Kinovar::CalculateJointAngles(set, algorithm, nullptr, nullptr, false, false, "");
    peak = qumo::bench::PeakResidentMiB() - baseline;
  }
  state.counters["peak_MiB"] = peak;
  state.counters["signals_MiB"] = signalsMiB;
}

void LegJointsFilter(benchmark::State& state) { LegJoints(state, qumo::Kinovar::JointFilter); }
void LegJointsOrientations(benchmark::State& state) { LegJoints(state, qumo::Kinovar::SensorOrientations); }

BENCHMARK(LegJointsFilter)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(LegJointsOrientations)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
