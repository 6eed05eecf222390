// Runs the foot gait and the passive lumbar gait over the real recordings of
// ../shared/realdata and prints, per recording (named by who did what in it),
// their figures against the reference files beside the recordings, with the
// targets they should meet, then every file of the folder it left out and
// why. Exit status 0 when every checked target is met (the targets not yet
// met are printed as NOT MET but do not fail), 1 otherwise or on an error.
//
//   check_real_recordings [--data ../shared/realdata] [--only foot|lumbar]
#include <tclap/CmdLine.h>

#include <iostream>
#include <string>
#include <vector>

#include "analysis_tool.h"
#include "foundation/logging.h"
#include "support/real_data_folder.h"
#include "support/real_recording_figures.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Figures of the analyses on the real recordings against their references", ' ', "1.0");
    TCLAP::ValueArg<std::string> data("", "data", "Folder of the real recordings and their reference files", false,
                                      qumo::testing::RealDataDirectory(), "folder", cmd);
    TCLAP::ValueArg<std::string> only("", "only", "Run one analysis: foot or lumbar", false, "", "analysis", cmd);
    cmd.parse(argc, argv);
    qumo::Logging::InitError();
    const std::string& folder = data.getValue();
    if (!qumo::testing::RealDataPresent(folder)) {
      std::cerr << "error: no folder " << folder << "\n";
      return 1;
    }
    std::vector<qumo::testing::RealFigure> figures;
    if (only.getValue() == "foot") {
      figures = qumo::testing::FootGaitFigures(folder);
    } else if (only.getValue() == "lumbar") {
      figures = qumo::testing::LumbarGaitFigures(folder);
    } else if (only.getValue().empty()) {
      figures = qumo::testing::RealRecordingFigures(folder);
    } else {
      std::cerr << "error: --only takes foot or lumbar\n";
      return 1;
    }
    bool checkedMet = true;
    std::string recording;
    for (const qumo::testing::RealFigure& figure : figures) {
      if (figure.recording != recording) {
        recording = figure.recording;
        std::cout << "\n" << figure.title << " (" << recording << ")\n";
      }
      std::cout << "  " << qumo::testing::FigureLine(figure) << "\n";
      checkedMet = checkedMet && (!figure.checked || qumo::testing::MeetsTarget(figure));
    }
    const std::vector<qumo::testing::SkippedFile> skipped = qumo::testing::SortRealDataFolder(folder).skipped;
    std::cout << "\nFiles skipped: " << skipped.size() << "\n";
    for (const qumo::testing::SkippedFile& file : skipped) {
      std::cout << "  " << file.file << ": " << file.reason << "\n";
    }
    return checkedMet ? 0 : 1;
  });
}
