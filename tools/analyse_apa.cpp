// Runs the anticipatory postural adjustment analyser on a walk-start
// recording, for developers: metrics 265 to 269 go to the output file, the
// intermediate signals to the details file under "/Algorithms/APA". Without
// --first-turn-start the whole recording is searched, as for a walk without
// a turn.
//
//   analyse_apa --input walk_start.h5 --output out.h5 --details details.h5 --first-turn-start 2600
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "balance/anticipatory_postural_adjustment.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

int main(int argc, char** argv) {
  try {
    TCLAP::CmdLine cmd("Anticipatory postural adjustment of a walk-start recording", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::ValueArg<int> firstTurnStart("", "first-turn-start",
                                        "Sample at which the first turn begins (default: none, the last sample)", false,
                                        -1, "sample", cmd);
    cmd.parse(argc, argv);

    qumo::Logging::InitError();
    const auto inputFile = qumo::hdf::H5OpenFile(input.getValue(), H5F_ACC_RDONLY);
    const auto outputFile = qumo::hdf::H5OpenFile(output.getValue(), H5F_ACC_TRUNC);
    std::shared_ptr<H5::H5File> detailsFile;
    if (!details.getValue().empty()) {
      detailsFile = qumo::hdf::H5OpenFile(details.getValue(), H5F_ACC_TRUNC);
    }
    qumo::monitors::MonitorSet monitorSet(inputFile, outputFile, detailsFile);
    if (firstTurnStart.getValue() < -1 || firstTurnStart.getValue() >= static_cast<int>(monitorSet.GetNoSamples())) {
      std::cerr << "error: --first-turn-start must lie between 0 and " << monitorSet.GetNoSamples() - 1 << "\n";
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
