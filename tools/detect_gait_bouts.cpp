// Runs the daily-life gait bout detector on a recording, for developers: the
// bouts of the two foot sensors (or, with --ankles, the two ankle sensors)
// are found and analysed by the gait pipeline, and the merged gait metrics,
// the daily-life summaries and the bout event go to the output file, the
// intermediate signals to the details file. --stillness adds stillness (feet
// only) and wear time, --spectrograms the gait spectrograms of recordings
// longer than five minutes.
//
//   detect_gait_bouts --input day.h5 --output out.h5 --details details.h5 --stillness --spectrograms
#include <tclap/CmdLine.h>

#include <iostream>
#include <memory>
#include <string>

#include "analysis_tool.h"
#include "ankle_gait/gait_watch.h"
#include "recording/monitor_set.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Daily-life gait bouts of a recording of two foot or ankle sensors", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::SwitchArg ankles("", "ankles", "Use the two ankle sensors instead of the feet", cmd);
    TCLAP::SwitchArg stillness("", "stillness", "Estimate stillness (feet) and wear time first", cmd);
    TCLAP::SwitchArg spectrograms("", "spectrograms", "Write the gait spectrograms (recordings over 300 s)", cmd);
    cmd.parse(argc, argv);

    const auto opened = qumo::tools::OpenAnalysis(input.getValue(), output.getValue(), details.getValue());
    qumo::monitors::MonitorSet& monitorSet = *opened;
    std::unique_ptr<qumo::GaitWatch> watch;
    if (ankles.getValue()) {
      watch = std::make_unique<qumo::GaitWatchAnkles>(monitorSet);
    } else {
      watch = std::make_unique<qumo::GaitWatchFeet>(monitorSet);
    }
    if (stillness.getValue()) {
      if (!ankles.getValue()) {
        watch->EstimateStillness();
      }
      watch->EstimateWeartime();
    }
    watch->DetectGait();
    if (spectrograms.getValue() && monitorSet.GetDuration() > 300.0) {
      watch->WriteGaitSpectrograms(
          {watch->locations[0], watch->locations[1]},
          ankles.getValue() ? "/Algorithms/Spectrograms/AnkleGait" : "/Algorithms/Spectrograms/Gait");
    }
    watch->WriteHaldenOutput();
    std::cout << "Analysed " << watch->potentialBouts.size() << " potential bout(s), "
              << watch->validBoutEpochDays.n_rows << " valid, over " << monitorSet.GetDuration() << " s; wrote "
              << output.getValue() << "\n";
    return 0;
  });
}
