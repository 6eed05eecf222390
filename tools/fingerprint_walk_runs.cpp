// Writes the output and details files of the walk test (foot gait, ankle
// gait, joint angles and ranges of motion in one chain) on simulated walks,
// noise-free and noisy, seeds 1 to 3, into one folder. Two builds' folders
// compared file by file (tools/compare_hdf5_files.py, ignoring the run's
// times) show whether a change of the analysers kept every metric, event and
// details data set bit for bit.
//
//   fingerprint_walk_runs --output before/
//   (change, rebuild)
//   fingerprint_walk_runs --output after/
//   for f in before/*_out.h5 before/*_details.h5; do
//     python3 tools/compare_hdf5_files.py $f after/$(basename $f) --ignore 'Time|Date|Processing'
//   done
//
// --model UKF runs the joint angles with the joint filter instead of the
// sensor orientations (the walk test's -m).
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "application/analyze_walk.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace {

constexpr double kWalkSampleRate = 128.0;  // Hz

// Three passes of five strides with two turns, every trunk sensor, swinging
// wrists and a postural adjustment before the first step.
qumo::testing::Scenario FingerprintWalk(std::uint64_t seed) {
  qumo::testing::WalkingSettings walking;
  walking.passes = 3;
  walking.stridesPerPass = 5;
  walking.sternum = true;
  walking.forehead = true;
  walking.trunkPitch = 3.0;
  walking.wrists = true;
  walking.apaShift = 0.03;
  walking.seed = seed;
  return qumo::testing::WalkingScenario(walking);
}

// One walk test run with joint angles from `model`; returns its status.
int RunWalkTest(const std::string& stem, const std::string& model) {
  qumo::AnalyzeWalk test;
  test.SetInputArguments(std::vector<std::string>{"fingerprint_walk_runs", "-i", stem + ".h5", "-o", stem + "_out.h5",
                                                  "-d", stem + "_details.h5", "-l", stem + ".log", "-L", "info", "-k",
                                                  "-m", model});
  return test.RunApplication();
}

}  // namespace

int main(int argc, char** argv) {
  H5::Exception::dontPrint();
  try {
    TCLAP::CmdLine cmd("Walk-test results on simulated walks, for comparing two builds", ' ', "1.0");
    TCLAP::ValueArg<std::string> output("o", "output", "Existing folder to write into", true, "", "folder", cmd);
    TCLAP::ValueArg<std::string> model("m", "model", "Joint-angle model: 'orientation' (default) or 'UKF'", false,
                                       "orientation", "model", cmd);
    cmd.parse(argc, argv);
    if (!std::filesystem::is_directory(output.getValue())) {
      std::cerr << "No folder " << output.getValue() << "\n";
      return 1;
    }
    int failures = 0;
    for (const bool noisy : {false, true}) {
      for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        qumo::testing::SimulationSettings settings;
        settings.sampling.sampleRate = kWalkSampleRate;
        settings.seed = seed;
        if (noisy) {
          settings.errors = qumo::testing::WalkNoise();
        }
        const std::string stem =
            (std::filesystem::path(output.getValue()) / ((noisy ? "noisy_seed" : "clean_seed") + std::to_string(seed)))
                .string();
        qumo::testing::WriteSimulation(qumo::testing::Simulate(FingerprintWalk(seed), settings), stem + ".h5",
                                       stem + "_truth.h5");
        const int status = RunWalkTest(stem, model.getValue());
        std::cout << stem << ": status " << status << "\n";
        failures += status != 0;
      }
    }
    return failures == 0 ? 0 : 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
