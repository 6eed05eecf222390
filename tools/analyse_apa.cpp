// Runs the anticipatory postural adjustment analyser on a walk-start
// recording, for developers: metrics 265 to 269 go to the output file, the
// intermediate signals to the details file under "/Algorithms/APA". Without
// --first-turn-start the whole recording is searched, as for a walk without
// a turn.
//
//   analyse_apa --input walk_start.h5 --output out.h5 --details details.h5 --first-turn-start 2600
#include <tclap/CmdLine.h>

#include <iostream>
#include <string>

#include "analysis_tool.h"
#include "balance/anticipatory_postural_adjustment.h"
#include "recording/monitor_set.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Anticipatory postural adjustment of a walk-start recording", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::ValueArg<int> firstTurnStart("", "first-turn-start",
                                        "Sample at which the first turn begins (default: none, the last sample)", false,
                                        -1, "sample", cmd);
    cmd.parse(argc, argv);

    const auto opened = qumo::tools::OpenAnalysis(input.getValue(), output.getValue(), details.getValue());
    qumo::monitors::MonitorSet& monitorSet = *opened;
    if (firstTurnStart.getValue() < -1 || firstTurnStart.getValue() >= static_cast<int>(monitorSet.GetNoSamples())) {
      std::cerr << "error: --first-turn-start must be -1 (no turn) or a sample from 0 to "
                << monitorSet.GetNoSamples() - 1 << "\n";
      return 1;
    }
    qumo::AnticipatoryPosturalAdjustment apa(monitorSet);
    apa.SetFirstTurnStart(firstTurnStart.getValue());
    apa.Analyze();
    const auto& leading = apa.leftFootLeads ? apa.leftFirstStep : apa.rightFirstStep;
    std::cout << (apa.leftFootLeads ? "Left" : "Right") << " foot leads from sample " << leading.start << "; ";
    if (apa.apa) {
      std::cout << "adjustment from sample " << apa.apa->start << " to " << apa.apa->end;
    } else {
      std::cout << "no adjustment selected";
    }
    std::cout << "; wrote " << apa.apaMetrics.size() << " metrics to " << output.getValue() << "\n";
    return 0;
  });
}
