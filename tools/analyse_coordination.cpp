// Runs the arm coordination analysis on a simulated walk, for developers,
// with the steps of its ground truth (each left contact with the right one
// after it) in place of the foot gait analysis' valid linked steps. Results
// go to the details file; the mean variance explained of each signal and side
// is printed per location.
//
//   analyse_coordination --input r.h5 --details d.h5 --steps truth.h5 [--locations LEFT_WRIST,RIGHT_WRIST]
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis_tool.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "location_list.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_truth.h"
#include "support/truth_step_epoch_days.h"
#include "turning/coordination_analysis.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Arm coordination analysis of a simulated walk", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> steps("s", "steps", "Ground-truth file of the recording", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> locationCodes("x", "locations", "Locations to analyse (default: wrists and hands)",
                                               false, "", "codes", cmd);
    cmd.parse(argc, argv);

    qumo::Logging::InitError();
    const auto inputFile = qumo::hdf::H5OpenFile(input.getValue(), H5F_ACC_RDONLY);
    const auto detailsFile = qumo::hdf::H5OpenFile(details.getValue(), H5F_ACC_TRUNC);
    qumo::monitors::MonitorSet monitorSet(inputFile, nullptr, detailsFile);
    std::vector<qumo::monitors::Location> locations = qumo::tools::ParseLocationList(locationCodes.getValue());
    if (locations.empty()) {
      for (const qumo::monitors::Location limb : {qumo::monitors::LeftWrist, qumo::monitors::RightWrist,
                                                  qumo::monitors::LeftHand, qumo::monitors::RightHand}) {
        if (monitorSet.IncludesMonitorLocation(limb)) locations.push_back(limb);
      }
    }
    qumo::CoordinationAnalysis analysis(monitorSet);
    analysis.stepEpochDays = qumo::testing::TruthStepEpochDays(qumo::testing::ReadGroundTruth(steps.getValue()),
                                                               monitorSet.GetEpochDays()(0));
    std::cout << analysis.stepEpochDays.n_rows << " strides from the truth\n";
    for (const qumo::monitors::Location location : locations) {
      analysis.analysisLocation = location;
      analysis.Analyze();
      std::cout << qumo::monitors::GetLocationString(location) << "\n";
      for (const qumo::Metric& metric : analysis.metrics) {
        std::cout << "  " << metric.name << ": mean";
        for (arma::uword side = 0; side < metric.values.n_cols; ++side) {
          std::cout << " " << arma::mean(metric.values.col(side));
        }
        std::cout << " (" << metric.values.n_rows << " strides)\n";
      }
    }
    return 0;
  });
}
