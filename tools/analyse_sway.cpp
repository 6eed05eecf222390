// Runs the sway analyser on a recording, for developers: the legacy and the
// angle-based sway metrics of every trunk sensor go to the output file, the
// intermediate signals to the details file. --start and --end (seconds from
// the first sample) narrow the analysis to the quiet-standing part of the
// recording, as the test classes do with the trial's delays.
//
//   analyse_sway --input sway.h5 --output out.h5 --details details.h5 --start 2 --end 32
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "balance/sway_analyzer.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

int main(int argc, char** argv) {
  try {
    TCLAP::CmdLine cmd("Sway analysis of a quiet-standing recording", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::ValueArg<double> start("", "start", "Start of the analysis, s from the first sample", false, 0.0, "s", cmd);
    TCLAP::ValueArg<double> end("", "end", "End of the analysis, s from the first sample (default: the last sample)",
                                false, -1.0, "s", cmd);
    cmd.parse(argc, argv);

    qumo::Logging::InitError();
    const auto inputFile = qumo::hdf::H5OpenFile(input.getValue(), H5F_ACC_RDONLY);
    const auto outputFile = qumo::hdf::H5OpenFile(output.getValue(), H5F_ACC_TRUNC);
    std::shared_ptr<H5::H5File> detailsFile;
    if (!details.getValue().empty()) {
      detailsFile = qumo::hdf::H5OpenFile(details.getValue(), H5F_ACC_TRUNC);
    }
    qumo::monitors::MonitorSet monitorSet(inputFile, outputFile, detailsFile);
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
  } catch (const TCLAP::ArgException& e) {
    std::cerr << "error: " << e.error() << " for " << e.argId() << "\n";
    return 1;
  } catch (const qumo::Message& message) {
    std::cerr << "error: " << message.name << ": " << message.specificMessage << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
