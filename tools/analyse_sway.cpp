// Runs the sway analyser on a recording, for developers: the legacy and the
// angle-based sway metrics of every trunk sensor go to the output file, the
// intermediate signals to the details file. --start and --end (seconds from
// the first sample) narrow the analysis to the quiet-standing part of the
// recording, as the test classes do with the trial's delays.
//
//   analyse_sway --input sway.h5 --output out.h5 --details details.h5 --start 2 --end 32
#include <tclap/CmdLine.h>

#include <iostream>
#include <string>

#include "analysis_tool.h"
#include "balance/sway_analyzer.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Sway analysis of a quiet-standing recording", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::ValueArg<double> start("", "start", "Start of the analysis, s from the first sample", false, 0.0, "s", cmd);
    TCLAP::ValueArg<double> end("", "end", "End of the analysis, s from the first sample (default: the last sample)",
                                false, -1.0, "s", cmd);
    cmd.parse(argc, argv);

    const auto opened = qumo::tools::OpenAnalysis(input.getValue(), output.getValue(), details.getValue());
    qumo::monitors::MonitorSet& monitorSet = *opened;
    const double duration = monitorSet.GetDuration();
    const double last = end.getValue() < 0.0 ? duration : end.getValue();
    if (!(start.getValue() >= 0.0) || !(last > start.getValue()) || !(last <= duration)) {
      std::cerr << "error: --start and --end must satisfy 0 <= start < end <= " << duration << " s\n";
      return 1;
    }
    const double firstDay = monitorSet.GetInitialEpochDay();
    monitorSet.startDelay = start.getValue();
    monitorSet.endDelay = duration - last;
    if (start.getValue() > 0.0) {
      monitorSet.SetSegmentEpochDayStart(firstDay + start.getValue() / qumo::kSecondsPerDay);
    }
    if (last < duration) {
      monitorSet.SetSegmentEpochDayEnd(firstDay + last / qumo::kSecondsPerDay);
    }
    qumo::SwayAnalyzer analyzer(monitorSet);
    analyzer.Analyze();
    std::cout << "Analysed " << analyzer.swayLocations.size() << " trunk sensor(s) over " << monitorSet.GetDuration()
              << " s; wrote " << output.getValue() << "\n";
    return 0;
  });
}
