// The finger tapping test end to end on a 60 s recording of both wrists
// (tapping at 3 and 2 Hz), without and with a details file, and the
// location detector over six sensors of a 10-minute recording.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "application/general_movement_tests.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"
#include "upper_limb/location_detector.h"

namespace {

// Writes one simulated recording in which all the given sites move for the same time, each at its
// own frequency, and returns its path. The file lies in the caller's folder, so that folder has to
// outlive every use of the path.
std::string WriteLimbs(const qumo::testing::TempDirectory& folder, const std::vector<qumo::testing::SensorSite>& sites,
                       double motionDuration) {
  qumo::testing::LimbMovementSettings settings;
  settings.motionDuration = motionDuration;
  double frequency = 3.0;
  for (const qumo::testing::SensorSite site : sites) {
    qumo::testing::LimbMovement movement;
    movement.site = site;
    movement.translation = 0.01;
    movement.translationFrequency = frequency;
    movement.rotationRate = 0.5;
    settings.sensors.push_back(movement);
    // Frequencies follow the order of the sites: two get 3.0 and 2.75 Hz, six run from 3.0 down to
    // 1.75 Hz. A thirteenth site would get 0 Hz.
    frequency -= 0.25;
  }
  const std::string path = folder.File("limbs.h5");
  qumo::testing::WriteSimulation(qumo::testing::SimulateLimbMovement(settings, 1, true), path,
                                 qumo::testing::TruthPathFor(path));
  return path;
}

// Argument: 1 for a details file.
void FingerTapOfAMinute(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  const std::string input =
      WriteLimbs(folder, {qumo::testing::SensorSite::LeftWrist, qumo::testing::SensorSite::RightWrist}, 54.0);
  std::vector<std::string> words{"FingerTap", "-i", input, "-o", folder.File("output.h5")};
  if (state.range(0) != 0) {
    words.insert(words.end(), {"-d", folder.File("details.h5")});
  }
  int status = -1;
  for (auto _ : state) {
    // Built anew in each pass, so construction and argument handling count towards the measured
    // time.
    qumo::AnalyzeFingerTap test;
    test.SetInputArguments(words);
    status = test.RunApplication();
  }
  qumo::Logging::InitError();
  // A failed run does not stop the benchmark; it shows only in this counter, which stays -1 if no
  // run finished.
  state.counters["status"] = status;
}
BENCHMARK(FingerTapOfAMinute)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void DetectAmongSixSensors(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const std::string input = WriteLimbs(
      folder,
      {qumo::testing::SensorSite::LeftWrist, qumo::testing::SensorSite::RightWrist, qumo::testing::SensorSite::LeftHand,
       qumo::testing::SensorSite::RightHand, qumo::testing::SensorSite::LeftFoot, qumo::testing::SensorSite::RightFoot},
      594.0);
  qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(input, H5F_ACC_RDONLY), nullptr, nullptr);
  int location = -1;
  for (auto _ : state) {
    // The set outlives the passes, so its cached signals are dropped here to make each detection
    // load them again; the clock is running meanwhile.
    set.ClearSensorData();
    qumo::LocationDetector detector(set, 1.0, 1.0);
    location = static_cast<int>(detector.Detect());
  }
  // The detected location's enum value as a number, so that a changed result shows beside the
  // time.
  state.counters["location"] = location;
}
BENCHMARK(DetectAmongSixSensors)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
